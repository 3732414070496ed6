/* Control.Monad.Trans.Reader: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(ReaderMonad, "transformers:Control.Monad.Trans.Reader.Monad@ReaderT", "p", 1);
