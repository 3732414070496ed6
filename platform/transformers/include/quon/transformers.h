/*
 * quon/transformers.h -- the monad transformers (package "transformers"):
 * their Monad instances and the few operations brevon calls.
 *
 * Actions (m the inner monad, records as in quon/internal-monad.h):
 *   StateT (Lazy, Strict)    s -> m (a, s)
 *   WriterT (Lazy, Strict)   m (a, w)
 *   WriterT (CPS)            w -> m (a, w)   the output so far in, combined out
 *   RWST (Lazy, Strict)      r -> s -> m (a, s, w)
 *   RWST (CPS)               r -> s -> w -> m (a, s, w)
 *   ReaderT                  r -> m a
 *   ExceptT                  m (Either e a)
 *   MaybeT                   m (Maybe a)
 *   IdentityT                m a
 *   ContT                    (a -> m r) -> m r
 *   SelectT                  (a -> m r) -> m a
 *   AccumT                   w -> m (a, w)   the accumulated output in, the new out
 *
 * Monad instances: functions of the records named, giving a fresh Monad
 * record (ContT's is static).  The lazy variants match their pairs and
 * triples lazily (components are selector computations); the strict ones
 * and the CPS ones evaluate them when the action runs.  Every operation
 * takes its records first, then its own arguments, then the carrier's.
 *   State.Lazy, State.Strict   Monad@StateT (m); state (m, f, s); put (m, s', s);
 *                              mapStateT (g, act, s) = g (act s)
 *   RWS.Lazy, RWS.Strict       Monad@RWST (w, m); local (f, act, r, s);
 *                              tell, listen, pass, writer (m, x, r, s)
 *   RWS.CPS                    Monad@RWST (m); state (m, f, r, s, w);
 *                              put (m, s', r, s, w); local (f, act, r, s, w);
 *                              asks (m, f, r, s, w)
 *   Writer.Lazy, Writer.Strict Monad@WriterT (w, m); tell, listen, pass (m, x);
 *                              mapWriterT (g, act) = g act
 *   Writer.CPS                 Monad@WriterT (m)
 *   Reader                     Monad@ReaderT (m); reader (m, f, r);
 *                              withReaderT (f, act, r) = act (f r)
 *   Except                     Monad@ExceptT (m); mapExceptT (g, act);
 *                              catchE (m, act, h)
 *   Maybe, Identity, Select    Monad@<T> (m)
 *   Accum                      Monad@AccumT (w, Functor of m, m);
 *                              mapAccumT (g, act, w) = g (act w)
 *   Cont                       Monad@ContT, a static record; callCC (f, c)
 *   Select                     select (f, k) of SelectT over Identity: f k
 *
 * Control.Monad.Trans.Class: C:MonadTrans, two fields (QT_TRANS_*): the
 * superclass, a function of the inner Monad record giving the transformed
 * one (the transformer's Monad instance); lift, a function of the inner
 * Monad record and an inner action giving the lifted action.  lift (T, m,
 * a) and $p1MonadTrans (T, m) apply those fields.  Static records
 * MonadTrans@<T> for IdentityT, ReaderT, MaybeT, ExceptT, both StateT,
 * ContT, SelectT and the CPS WriterT and RWST; each lifts as its
 * transformer does (a >>= Just . return, s |-> a >>= \v -> return (v, s),
 * c |-> a >>= c, ...), the inner action left as passed.
 */
#ifndef QUON_TRANSFORMERS_H
#define QUON_TRANSFORMERS_H

#include "quon/internal-monad.h"
#include "Control/Monad/Trans/Accum.syms.h"
#include "Control/Monad/Trans/Class.syms.h"
#include "Control/Monad/Trans/Cont.syms.h"
#include "Control/Monad/Trans/Except.syms.h"
#include "Control/Monad/Trans/Identity.syms.h"
#include "Control/Monad/Trans/Maybe.syms.h"
#include "Control/Monad/Trans/RWS/CPS.syms.h"
#include "Control/Monad/Trans/RWS/Lazy.syms.h"
#include "Control/Monad/Trans/RWS/Strict.syms.h"
#include "Control/Monad/Trans/Reader.syms.h"
#include "Control/Monad/Trans/Select.syms.h"
#include "Control/Monad/Trans/State/Lazy.syms.h"
#include "Control/Monad/Trans/State/Strict.syms.h"
#include "Control/Monad/Trans/Writer/CPS.syms.h"
#include "Control/Monad/Trans/Writer/Lazy.syms.h"
#include "Control/Monad/Trans/Writer/Strict.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern rt_obj ContMonad_val;
enum qt_trans_field { QT_TRANS_SUPER, QT_TRANS_LIFT, QT_TRANS_FIELDS };

#ifdef __cplusplus
}
#endif

#endif
