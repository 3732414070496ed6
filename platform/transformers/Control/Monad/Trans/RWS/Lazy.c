/* Control.Monad.Trans.RWS.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(RWSLazyMonad, "transformers:Control.Monad.Trans.RWS.Lazy.Monad@RWST", "pp", 2);
QM_EXPORT(RWSLazyLocal, "transformers:Control.Monad.Trans.RWS.Lazy.local", "pppp", 4);
