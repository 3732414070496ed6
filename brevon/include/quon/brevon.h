/*
 * quon/brevon.h -- brevon's class records (package "brevon-2.3.1-aaec").
 *
 * C:MonadState (Control.Monad.State.Class): the Monad record of the
 * carrier, get, put, state.  Instances are built by the MonadState@<carrier>
 * functions from the records of their constraints, fresh on every call.
 *
 * The exports of each module are the rows of its table (Class.syms); the
 * generated headers included here declare them.  The enums give the field
 * indices of the records, which the constructor rows also count.
 */
#ifndef QUON_BREVON_H
#define QUON_BREVON_H

#include "quon/transformers.h"
#include "Control/Monad/Accum.syms.h"
#include "Control/Monad/Cont/Class.syms.h"
#include "Control/Monad/Error/Class.syms.h"
#include "Control/Monad/RWS/Class.syms.h"
#include "Control/Monad/Reader/Class.syms.h"
#include "Control/Monad/Select.syms.h"
#include "Control/Monad/State/Class.syms.h"
#include "Control/Monad/Writer/Class.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum bv_state_field { BV_STATE_MONAD, BV_STATE_GET, BV_STATE_PUT, BV_STATE_STATE, BV_STATE_FIELDS };

/* C:MonadReader (Control.Monad.Reader.Class): the Monad record, ask, local,
 * reader.  MonadReader@-> is the static record of functions. */
enum bv_reader_field { BV_READER_MONAD, BV_READER_ASK, BV_READER_LOCAL, BV_READER_READER,
                       BV_READER_FIELDS };

/* C:MonadWriter (Control.Monad.Writer.Class): the Monoid record of the
 * output, the Monad record, writer, tell, listen, pass. */
enum bv_writer_field { BV_WRITER_MONOID, BV_WRITER_MONAD, BV_WRITER_WRITER, BV_WRITER_TELL,
                       BV_WRITER_LISTEN, BV_WRITER_PASS, BV_WRITER_FIELDS };

/* C:MonadError (Control.Monad.Error.Class): the Monad record, throwError,
 * catchError.  MonadError@Maybe and MonadError@Either are static. */
enum bv_error_field { BV_ERROR_MONAD, BV_ERROR_THROW, BV_ERROR_CATCH, BV_ERROR_FIELDS };

/* C:MonadRWS (Control.Monad.RWS.Class): the Monoid record of the output,
 * then the MonadReader, MonadWriter and MonadState records; no methods. */
enum bv_rws_field { BV_RWS_MONOID, BV_RWS_READER, BV_RWS_WRITER, BV_RWS_STATE, BV_RWS_FIELDS };

/* C:MonadCont (Control.Monad.Cont.Class): the Monad record, callCC.
 * MonadCont@ContT is static. */
enum bv_cont_field { BV_CONT_MONAD, BV_CONT_CALLCC, BV_CONT_FIELDS };

/* C:MonadAccum (Control.Monad.Accum): the Monoid record of the accumulated
 * value, the Monad record, look, add, accum.  MonadAccum@AccumT (AccumT w
 * over Identity) takes the Monoid record; LiftingAccum t m is the actions
 * of t m themselves, its instances built from t m's records. */
enum bv_accum_field { BV_ACCUM_MONOID, BV_ACCUM_MONAD, BV_ACCUM_LOOK, BV_ACCUM_ADD, BV_ACCUM_ACCUM,
                      BV_ACCUM_FIELDS };

/* C:MonadSelect (Control.Monad.Select): the Monad record, select.
 * MonadSelect@SelectT (SelectT r over Identity) is static, its Monad field
 * a constant computed on first use; LiftingSelect as LiftingAccum. */
enum bv_select_field { BV_SELECT_MONAD, BV_SELECT_SELECT, BV_SELECT_FIELDS };

#ifdef __cplusplus
}
#endif

#endif
