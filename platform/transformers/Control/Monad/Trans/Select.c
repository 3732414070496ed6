/* Control.Monad.Trans.Select: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(SelectMonad, "transformers:Control.Monad.Trans.Select.Monad@SelectT", "p", 1);
