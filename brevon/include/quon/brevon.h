/*
 * quon/brevon.h -- brevon's class records (package "brevon-2.3.1-aaec").
 *
 * C:MonadState (Control.Monad.State.Class): the Monad record of the
 * carrier, get, put, state.  Instances are built by the MonadState@<carrier>
 * functions from the records of their constraints, fresh on every call.
 */
#ifndef QUON_BREVON_H
#define QUON_BREVON_H

#include "quon/transformers.h"
#include "Control/Monad/Cont/Class.syms.h"
#include "Control/Monad/Error/Class.syms.h"
#include "Control/Monad/RWS/Class.syms.h"
#include "Control/Monad/Reader/Class.syms.h"
#include "Control/Monad/State/Class.syms.h"
#include "Control/Monad/Writer/Class.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum bv_state_field { BV_STATE_MONAD, BV_STATE_GET, BV_STATE_PUT, BV_STATE_STATE, BV_STATE_FIELDS };
extern const rt_info MonadStateRecord_con;
/* Exports of Control.Monad.State.Class: descriptor, static value, code. */
#define BV_DECLARE(local) RT_ENTRY(local##_fn); extern const rt_info local##_info; extern rt_obj local##_val;
BV_DECLARE(MonadStateCon) BV_DECLARE(MonadStateSuper) BV_DECLARE(get) BV_DECLARE(put)
BV_DECLARE(state) BV_DECLARE(defaultGet) BV_DECLARE(defaultPut) BV_DECLARE(defaultState)
BV_DECLARE(modify) BV_DECLARE(modifyStrict) BV_DECLARE(gets) BV_DECLARE(MonadStateLazyStateT)
BV_DECLARE(MonadStateStrictStateT) BV_DECLARE(MonadStateLazyRWST)
BV_DECLARE(MonadStateStrictRWST) BV_DECLARE(MonadStateCPSRWST) BV_DECLARE(getStateT)
BV_DECLARE(putLazyStateT) BV_DECLARE(stateLazyStateT) BV_DECLARE(getStateT2)
BV_DECLARE(putStrictStateT) BV_DECLARE(stateStrictStateT) BV_DECLARE(getRWST)
BV_DECLARE(putRWST) BV_DECLARE(stateLazyRWST) BV_DECLARE(getRWST2) BV_DECLARE(putRWST2)
BV_DECLARE(stateStrictRWST) BV_DECLARE(getCPSRWST) BV_DECLARE(putCPSRWST)
BV_DECLARE(stateCPSRWST) BV_DECLARE(MonadStateContT) BV_DECLARE(superContT)
BV_DECLARE(getContT) BV_DECLARE(putContT) BV_DECLARE(stateContT) BV_DECLARE(MonadStateExceptT)
BV_DECLARE(superExceptT) BV_DECLARE(getExceptT) BV_DECLARE(putExceptT)
BV_DECLARE(stateExceptT) BV_DECLARE(MonadStateIdentityT) BV_DECLARE(superIdentityT)
BV_DECLARE(getIdentityT) BV_DECLARE(putIdentityT) BV_DECLARE(stateIdentityT)
BV_DECLARE(MonadStateMaybeT) BV_DECLARE(superMaybeT) BV_DECLARE(getMaybeT)
BV_DECLARE(putMaybeT) BV_DECLARE(stateMaybeT) BV_DECLARE(MonadStateReaderT)
BV_DECLARE(superReaderT) BV_DECLARE(getReaderT) BV_DECLARE(putReaderT)
BV_DECLARE(stateReaderT) BV_DECLARE(MonadStateSelectT) BV_DECLARE(superSelectT)
BV_DECLARE(getSelectT) BV_DECLARE(putSelectT) BV_DECLARE(stateSelectT)
BV_DECLARE(MonadStateLazyWriterT) BV_DECLARE(superLazyWriterT) BV_DECLARE(getLazyWriterT)
BV_DECLARE(putLazyWriterT) BV_DECLARE(stateLazyWriterT) BV_DECLARE(MonadStateStrictWriterT)
BV_DECLARE(superStrictWriterT) BV_DECLARE(getStrictWriterT) BV_DECLARE(putStrictWriterT)
BV_DECLARE(stateStrictWriterT) BV_DECLARE(MonadStateCPSWriterT) BV_DECLARE(superCPSWriterT)
BV_DECLARE(getCPSWriterT) BV_DECLARE(putCPSWriterT) BV_DECLARE(stateCPSWriterT)
BV_DECLARE(MonadStateAccumT) BV_DECLARE(superAccumT) BV_DECLARE(getAccumT)
BV_DECLARE(putAccumT) BV_DECLARE(stateAccumT)


/* C:MonadReader (Control.Monad.Reader.Class): the Monad record, ask, local,
 * reader.  MonadReader@-> is the static record of functions. */
enum bv_reader_field { BV_READER_MONAD, BV_READER_ASK, BV_READER_LOCAL, BV_READER_READER,
                       BV_READER_FIELDS };
extern const rt_info MonadReaderRecord_con;
extern rt_obj MonadReaderFunction_val;
BV_DECLARE(MonadReaderCon) BV_DECLARE(MonadReaderSuper) BV_DECLARE(ask) BV_DECLARE(local)
BV_DECLARE(reader) BV_DECLARE(defaultAsk) BV_DECLARE(defaultReader) BV_DECLARE(asks)
BV_DECLARE(MonadReaderReaderT) BV_DECLARE(MonadReaderCPSRWST) BV_DECLARE(MonadReaderLazyRWST)
BV_DECLARE(MonadReaderStrictRWST) BV_DECLARE(askCPSRWST) BV_DECLARE(askLazyRWST)
BV_DECLARE(askStrictRWST) BV_DECLARE(readerLazyRWST) BV_DECLARE(readerStrictRWST)
BV_DECLARE(MonadReaderContT) BV_DECLARE(readerSuperContT) BV_DECLARE(askContT)
BV_DECLARE(localContT) BV_DECLARE(readerContT) BV_DECLARE(MonadReaderExceptT)
BV_DECLARE(readerSuperExceptT) BV_DECLARE(askExceptT) BV_DECLARE(localExceptT)
BV_DECLARE(readerExceptT) BV_DECLARE(MonadReaderIdentityT) BV_DECLARE(readerSuperIdentityT)
BV_DECLARE(askIdentityT) BV_DECLARE(localIdentityT) BV_DECLARE(readerIdentityT)
BV_DECLARE(MonadReaderMaybeT) BV_DECLARE(readerSuperMaybeT) BV_DECLARE(askMaybeT)
BV_DECLARE(localMaybeT) BV_DECLARE(readerMaybeT) BV_DECLARE(MonadReaderLazyStateT)
BV_DECLARE(readerSuperLazyStateT) BV_DECLARE(askLazyStateT) BV_DECLARE(localLazyStateT)
BV_DECLARE(readerLazyStateT) BV_DECLARE(MonadReaderStrictStateT)
BV_DECLARE(readerSuperStrictStateT) BV_DECLARE(askStrictStateT) BV_DECLARE(localStrictStateT)
BV_DECLARE(readerStrictStateT) BV_DECLARE(MonadReaderSelectT) BV_DECLARE(readerSuperSelectT)
BV_DECLARE(askSelectT) BV_DECLARE(localSelectT) BV_DECLARE(readerSelectT)
BV_DECLARE(MonadReaderLazyWriterT) BV_DECLARE(readerSuperLazyWriterT)
BV_DECLARE(askLazyWriterT) BV_DECLARE(localLazyWriterT) BV_DECLARE(readerLazyWriterT)
BV_DECLARE(MonadReaderStrictWriterT) BV_DECLARE(readerSuperStrictWriterT)
BV_DECLARE(askStrictWriterT) BV_DECLARE(localStrictWriterT) BV_DECLARE(readerStrictWriterT)
BV_DECLARE(MonadReaderCPSWriterT) BV_DECLARE(readerSuperCPSWriterT) BV_DECLARE(askCPSWriterT)
BV_DECLARE(localCPSWriterT) BV_DECLARE(readerCPSWriterT) BV_DECLARE(MonadReaderAccumT)
BV_DECLARE(readerSuperAccumT) BV_DECLARE(askAccumT) BV_DECLARE(localAccumT)
BV_DECLARE(readerAccumT)

/* C:MonadWriter (Control.Monad.Writer.Class): the Monoid record of the
 * output, the Monad record, writer, tell, listen, pass. */
enum bv_writer_field { BV_WRITER_MONOID, BV_WRITER_MONAD, BV_WRITER_WRITER, BV_WRITER_TELL,
                       BV_WRITER_LISTEN, BV_WRITER_PASS, BV_WRITER_FIELDS };
extern const rt_info MonadWriterRecord_con;
BV_DECLARE(MonadWriterCon) BV_DECLARE(MonadWriterMonoid) BV_DECLARE(MonadWriterMonad)
BV_DECLARE(writer) BV_DECLARE(tell) BV_DECLARE(listen) BV_DECLARE(pass)
BV_DECLARE(defaultTell) BV_DECLARE(defaultWriter) BV_DECLARE(listens) BV_DECLARE(censor)
BV_DECLARE(MonadWriterPair) BV_DECLARE(writerPair) BV_DECLARE(tellPair) BV_DECLARE(listenPair)
BV_DECLARE(passPair) BV_DECLARE(MonadWriterLazyWriterT) BV_DECLARE(MonadWriterStrictWriterT)
BV_DECLARE(MonadWriterCPSWriterT) BV_DECLARE(MonadWriterLazyRWST)
BV_DECLARE(MonadWriterStrictRWST) BV_DECLARE(MonadWriterCPSRWST) BV_DECLARE(writerLazyWriterT)
BV_DECLARE(writerStrictWriterT) BV_DECLARE(writerCPSWriterT) BV_DECLARE(tellCPSWriterT)
BV_DECLARE(listenCPSWriterT) BV_DECLARE(passCPSWriterT) BV_DECLARE(writerCPSRWST)
BV_DECLARE(tellCPSRWST) BV_DECLARE(listenCPSRWST) BV_DECLARE(passCPSRWST)
BV_DECLARE(MonadWriterExceptT) BV_DECLARE(writerSuperExceptT) BV_DECLARE(writerExceptT)
BV_DECLARE(tellExceptT) BV_DECLARE(listenExceptT) BV_DECLARE(passExceptT)
BV_DECLARE(MonadWriterIdentityT) BV_DECLARE(writerSuperIdentityT) BV_DECLARE(writerIdentityT)
BV_DECLARE(tellIdentityT) BV_DECLARE(listenIdentityT) BV_DECLARE(passIdentityT)
BV_DECLARE(MonadWriterMaybeT) BV_DECLARE(writerSuperMaybeT) BV_DECLARE(writerMaybeT)
BV_DECLARE(tellMaybeT) BV_DECLARE(listenMaybeT) BV_DECLARE(passMaybeT)
BV_DECLARE(MonadWriterReaderT) BV_DECLARE(writerSuperReaderT) BV_DECLARE(writerReaderT)
BV_DECLARE(tellReaderT) BV_DECLARE(listenReaderT) BV_DECLARE(passReaderT)
BV_DECLARE(MonadWriterLazyStateT) BV_DECLARE(writerSuperLazyStateT)
BV_DECLARE(writerLazyStateT) BV_DECLARE(tellLazyStateT) BV_DECLARE(listenLazyStateT)
BV_DECLARE(passLazyStateT) BV_DECLARE(MonadWriterStrictStateT)
BV_DECLARE(writerSuperStrictStateT) BV_DECLARE(writerStrictStateT)
BV_DECLARE(tellStrictStateT) BV_DECLARE(listenStrictStateT) BV_DECLARE(passStrictStateT)
BV_DECLARE(MonadWriterAccumT) BV_DECLARE(writerSuperAccumT) BV_DECLARE(writerAccumT)
BV_DECLARE(tellAccumT) BV_DECLARE(listenAccumT) BV_DECLARE(passAccumT)

/* C:MonadError (Control.Monad.Error.Class): the Monad record, throwError,
 * catchError.  MonadError@Maybe and MonadError@Either are static. */
enum bv_error_field { BV_ERROR_MONAD, BV_ERROR_THROW, BV_ERROR_CATCH, BV_ERROR_FIELDS };
extern const rt_info MonadErrorRecord_con;
extern rt_obj MonadErrorMaybe_val, MonadErrorEither_val;
/* The static call stack ("ioError" at 126:18-126:25 of the module's file,
 * one entry, PushCallStack: tag bits 2) that throwError of the IO instance
 * hands to quon-internal's ioError. */
extern rt_obj throwErrorIOCallStack_val;
BV_DECLARE(MonadErrorCon) BV_DECLARE(MonadErrorSuper) BV_DECLARE(throwError)
BV_DECLARE(catchError) BV_DECLARE(liftEither) BV_DECLARE(tryError) BV_DECLARE(withError)
BV_DECLARE(handleError) BV_DECLARE(mapError) BV_DECLARE(modifyError)
BV_DECLARE(throwErrorMaybe) BV_DECLARE(catchErrorMaybe) BV_DECLARE(throwErrorEither)
BV_DECLARE(catchErrorEither) BV_DECLARE(MonadErrorExceptT) BV_DECLARE(throwErrorExceptT)
BV_DECLARE(MonadErrorIdentityT) BV_DECLARE(errorSuperIdentityT)
BV_DECLARE(throwErrorIdentityT) BV_DECLARE(catchErrorIdentityT) BV_DECLARE(MonadErrorMaybeT)
BV_DECLARE(errorSuperMaybeT) BV_DECLARE(throwErrorMaybeT) BV_DECLARE(catchErrorMaybeT)
BV_DECLARE(MonadErrorReaderT) BV_DECLARE(errorSuperReaderT) BV_DECLARE(throwErrorReaderT)
BV_DECLARE(catchErrorReaderT) BV_DECLARE(MonadErrorLazyStateT)
BV_DECLARE(errorSuperLazyStateT) BV_DECLARE(throwErrorLazyStateT)
BV_DECLARE(catchErrorLazyStateT) BV_DECLARE(MonadErrorStrictStateT)
BV_DECLARE(errorSuperStrictStateT) BV_DECLARE(throwErrorStrictStateT)
BV_DECLARE(catchErrorStrictStateT) BV_DECLARE(MonadErrorLazyWriterT)
BV_DECLARE(errorSuperLazyWriterT) BV_DECLARE(throwErrorLazyWriterT)
BV_DECLARE(catchErrorLazyWriterT) BV_DECLARE(MonadErrorStrictWriterT)
BV_DECLARE(errorSuperStrictWriterT) BV_DECLARE(throwErrorStrictWriterT)
BV_DECLARE(catchErrorStrictWriterT) BV_DECLARE(MonadErrorCPSWriterT)
BV_DECLARE(errorSuperCPSWriterT) BV_DECLARE(throwErrorCPSWriterT)
BV_DECLARE(catchErrorCPSWriterT) BV_DECLARE(MonadErrorLazyRWST) BV_DECLARE(errorSuperLazyRWST)
BV_DECLARE(throwErrorLazyRWST) BV_DECLARE(catchErrorLazyRWST) BV_DECLARE(MonadErrorStrictRWST)
BV_DECLARE(errorSuperStrictRWST) BV_DECLARE(throwErrorStrictRWST)
BV_DECLARE(catchErrorStrictRWST) BV_DECLARE(MonadErrorCPSRWST) BV_DECLARE(errorSuperCPSRWST)
BV_DECLARE(throwErrorCPSRWST) BV_DECLARE(catchErrorCPSRWST) BV_DECLARE(MonadErrorAccumT)
BV_DECLARE(errorSuperAccumT) BV_DECLARE(throwErrorAccumT) BV_DECLARE(catchErrorAccumT)

/* C:MonadRWS (Control.Monad.RWS.Class): the Monoid record of the output,
 * then the MonadReader, MonadWriter and MonadState records; no methods. */
enum bv_rws_field { BV_RWS_MONOID, BV_RWS_READER, BV_RWS_WRITER, BV_RWS_STATE, BV_RWS_FIELDS };
extern const rt_info MonadRWSRecord_con;
BV_DECLARE(MonadRWSCon) BV_DECLARE(MonadRWSField1) BV_DECLARE(MonadRWSField2)
BV_DECLARE(MonadRWSField3) BV_DECLARE(MonadRWSField4) BV_DECLARE(MonadRWSLazyRWST)
BV_DECLARE(MonadRWSStrictRWST) BV_DECLARE(MonadRWSCPSRWST) BV_DECLARE(MonadRWSExceptT)
BV_DECLARE(rwsReaderExceptT) BV_DECLARE(rwsWriterExceptT) BV_DECLARE(rwsStateExceptT)
BV_DECLARE(MonadRWSIdentityT) BV_DECLARE(rwsReaderIdentityT) BV_DECLARE(rwsWriterIdentityT)
BV_DECLARE(rwsStateIdentityT) BV_DECLARE(MonadRWSMaybeT) BV_DECLARE(rwsReaderMaybeT)
BV_DECLARE(rwsWriterMaybeT) BV_DECLARE(rwsStateMaybeT)

/* C:MonadCont (Control.Monad.Cont.Class): the Monad record, callCC.
 * MonadCont@ContT is static. */
enum bv_cont_field { BV_CONT_MONAD, BV_CONT_CALLCC, BV_CONT_FIELDS };
extern const rt_info MonadContRecord_con;
extern rt_obj MonadContContT_val;
BV_DECLARE(MonadContCon) BV_DECLARE(MonadContSuper) BV_DECLARE(callCC) BV_DECLARE(label)
BV_DECLARE(labelUnit) BV_DECLARE(MonadContExceptT) BV_DECLARE(contSuperExceptT)
BV_DECLARE(callCCExceptT) BV_DECLARE(MonadContIdentityT) BV_DECLARE(contSuperIdentityT)
BV_DECLARE(callCCIdentityT) BV_DECLARE(MonadContMaybeT) BV_DECLARE(contSuperMaybeT)
BV_DECLARE(callCCMaybeT) BV_DECLARE(MonadContReaderT) BV_DECLARE(contSuperReaderT)
BV_DECLARE(callCCReaderT) BV_DECLARE(MonadContLazyStateT) BV_DECLARE(contSuperLazyStateT)
BV_DECLARE(callCCLazyStateT) BV_DECLARE(MonadContStrictStateT)
BV_DECLARE(contSuperStrictStateT) BV_DECLARE(callCCStrictStateT)
BV_DECLARE(MonadContLazyWriterT) BV_DECLARE(contSuperLazyWriterT)
BV_DECLARE(callCCLazyWriterT) BV_DECLARE(MonadContStrictWriterT)
BV_DECLARE(contSuperStrictWriterT) BV_DECLARE(callCCStrictWriterT)
BV_DECLARE(MonadContCPSWriterT) BV_DECLARE(contSuperCPSWriterT) BV_DECLARE(callCCCPSWriterT)
BV_DECLARE(MonadContLazyRWST) BV_DECLARE(contSuperLazyRWST) BV_DECLARE(callCCLazyRWST)
BV_DECLARE(MonadContStrictRWST) BV_DECLARE(contSuperStrictRWST) BV_DECLARE(callCCStrictRWST)
BV_DECLARE(MonadContCPSRWST) BV_DECLARE(contSuperCPSRWST) BV_DECLARE(callCCCPSRWST)
BV_DECLARE(MonadContAccumT) BV_DECLARE(contSuperAccumT) BV_DECLARE(callCCAccumT)

#ifdef __cplusplus
}
#endif

#endif
