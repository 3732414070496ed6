/* Control.Monad.Trans.Maybe: exports (quon/transformers.h). */
#include "quon/transformers.h"
