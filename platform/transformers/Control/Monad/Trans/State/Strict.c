/* Control.Monad.Trans.State.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(StateStrictMonad, "transformers:Control.Monad.Trans.State.Strict.Monad@StateT", "p", 1);
QM_EXPORT(StateStrictState, "transformers:Control.Monad.Trans.State.Strict.state", "ppp", 3);
QM_EXPORT(StateStrictPut, "transformers:Control.Monad.Trans.State.Strict.put", "ppp", 3);
QM_EXPORT(StateStrictMapStateT, "transformers:Control.Monad.Trans.State.Strict.mapStateT", "ppp", 3);
