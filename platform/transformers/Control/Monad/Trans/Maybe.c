/* Control.Monad.Trans.Maybe: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(MaybeMonad, "transformers:Control.Monad.Trans.Maybe.Monad@MaybeT", "p", 1);
