/* Control.Monad.Trans.RWS.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
