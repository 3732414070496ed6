/* Control.Monad.Trans.State.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(StateLazyMonad, "transformers:Control.Monad.Trans.State.Lazy.Monad@StateT", "p", 1);
QM_EXPORT(StateLazyState, "transformers:Control.Monad.Trans.State.Lazy.state", "ppp", 3);
QM_EXPORT(StateLazyPut, "transformers:Control.Monad.Trans.State.Lazy.put", "ppp", 3);
QM_EXPORT(StateLazyMapStateT, "transformers:Control.Monad.Trans.State.Lazy.mapStateT", "ppp", 3);
