/* Control.Monad.Trans.Except: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(ExceptMonad, "transformers:Control.Monad.Trans.Except.Monad@ExceptT", "p", 1);
QM_EXPORT(ExceptMapExceptT, "transformers:Control.Monad.Trans.Except.mapExceptT", "pp", 2);
QM_EXPORT(ExceptCatchE, "transformers:Control.Monad.Trans.Except.catchE", "ppp", 3);
