/* Control.Monad.Trans.Writer.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(WriterLazyMonad, "transformers:Control.Monad.Trans.Writer.Lazy.Monad@WriterT", "pp", 2);
QM_EXPORT(WriterLazyMapWriterT, "transformers:Control.Monad.Trans.Writer.Lazy.mapWriterT", "pp", 2);
QM_EXPORT(WriterLazyTell, "transformers:Control.Monad.Trans.Writer.Lazy.tell", "pp", 2);
QM_EXPORT(WriterLazyListen, "transformers:Control.Monad.Trans.Writer.Lazy.listen", "pp", 2);
QM_EXPORT(WriterLazyPass, "transformers:Control.Monad.Trans.Writer.Lazy.pass", "pp", 2);
