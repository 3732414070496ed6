/* Control.Monad.Trans.Identity: exports (quon/transformers.h). */
#include "quon/transformers.h"
