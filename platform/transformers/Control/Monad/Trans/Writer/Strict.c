/* Control.Monad.Trans.Writer.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(WriterStrictMonad, "transformers:Control.Monad.Trans.Writer.Strict.Monad@WriterT", "pp", 2);
QM_EXPORT(WriterStrictMapWriterT, "transformers:Control.Monad.Trans.Writer.Strict.mapWriterT", "pp", 2);
