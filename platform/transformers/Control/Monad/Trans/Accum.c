/* Control.Monad.Trans.Accum: exports (quon/transformers.h). */
#include "quon/transformers.h"
