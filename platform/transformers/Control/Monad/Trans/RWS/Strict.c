/* Control.Monad.Trans.RWS.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(RWSStrictMonad, "transformers:Control.Monad.Trans.RWS.Strict.Monad@RWST", "pp", 2);
QM_EXPORT(RWSStrictLocal, "transformers:Control.Monad.Trans.RWS.Strict.local", "pppp", 4);
