/* Control.Monad.Trans.Writer.CPS: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(WriterCPSMonad, "transformers:Control.Monad.Trans.Writer.CPS.Monad@WriterT", "p", 1);
