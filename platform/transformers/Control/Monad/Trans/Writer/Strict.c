/* Control.Monad.Trans.Writer.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
