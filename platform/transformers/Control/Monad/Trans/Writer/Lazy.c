/* Control.Monad.Trans.Writer.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
