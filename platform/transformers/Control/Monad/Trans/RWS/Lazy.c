/* Control.Monad.Trans.RWS.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
