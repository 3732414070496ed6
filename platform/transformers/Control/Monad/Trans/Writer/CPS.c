/* Control.Monad.Trans.Writer.CPS: exports (quon/transformers.h). */
#include "quon/transformers.h"
