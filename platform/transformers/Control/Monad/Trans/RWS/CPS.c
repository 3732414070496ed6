/* Control.Monad.Trans.RWS.CPS: exports (quon/transformers.h). */
#include "quon/transformers.h"
