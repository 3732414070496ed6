/* Control.Monad.Trans.Class: the static MonadTrans records
 * (quon/transformers.h); the code is in Class.cpp.  A record's superclass
 * field is the transformer's Monad instance function itself. */
#include "quon/transformers.h"

#define TRANS(local, monad, lift)                                               \
  rt_obj local##_val = {RT_DESC(MonadTransRecord_con), RT_CCS_DONT_CARE,       \
                        {RT_SREF(monad##_val, 1), RT_SREF(lift##_val, 2)}};
TRANS(MonadTransIdentityT, IdentityMonad, liftIdentityT)
TRANS(MonadTransReaderT, ReaderMonad, liftReaderT)
TRANS(MonadTransMaybeT, MaybeMonad, liftMaybeT)
TRANS(MonadTransExceptT, ExceptMonad, liftExceptT)
TRANS(MonadTransLazyStateT, StateLazyMonad, liftStateT)
TRANS(MonadTransStrictStateT, StateStrictMonad, liftStateT)
TRANS(MonadTransContT, transSuperContT, liftContT)
TRANS(MonadTransSelectT, SelectMonad, liftSelectT)
TRANS(MonadTransCPSWriterT, WriterCPSMonad, liftCPSWriterT)
TRANS(MonadTransCPSRWST, RWSCPSMonad, liftCPSRWST)
