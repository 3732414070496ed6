/* Control.Monad.Trans.Reader: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(ReaderMonad, "transformers:Control.Monad.Trans.Reader.Monad@ReaderT", "p", 1);
QM_EXPORT(ReaderReader, "transformers:Control.Monad.Trans.Reader.reader", "ppp", 3);
QM_EXPORT(ReaderWithReaderT, "transformers:Control.Monad.Trans.Reader.withReaderT", "ppp", 3);
