/* Control.Monad.Trans.Except: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(ExceptMonad, "transformers:Control.Monad.Trans.Except.Monad@ExceptT", "p", 1);
