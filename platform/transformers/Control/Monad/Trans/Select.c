/* Control.Monad.Trans.Select: exports (quon/transformers.h). */
#include "quon/transformers.h"
