/* Control.Monad.Trans.Writer.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(WriterStrictMonad, "transformers:Control.Monad.Trans.Writer.Strict.Monad@WriterT", "pp", 2);
QM_EXPORT(WriterStrictMapWriterT, "transformers:Control.Monad.Trans.Writer.Strict.mapWriterT", "pp", 2);
QM_EXPORT(WriterStrictTell, "transformers:Control.Monad.Trans.Writer.Strict.tell", "pp", 2);
QM_EXPORT(WriterStrictListen, "transformers:Control.Monad.Trans.Writer.Strict.listen", "pp", 2);
QM_EXPORT(WriterStrictPass, "transformers:Control.Monad.Trans.Writer.Strict.pass", "pp", 2);
