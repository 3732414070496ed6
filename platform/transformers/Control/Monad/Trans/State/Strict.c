/* Control.Monad.Trans.State.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
