/* Control.Monad.Trans.Writer.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(WriterLazyMonad, "transformers:Control.Monad.Trans.Writer.Lazy.Monad@WriterT", "pp", 2);
