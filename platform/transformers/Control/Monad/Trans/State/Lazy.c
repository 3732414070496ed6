/* Control.Monad.Trans.State.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
