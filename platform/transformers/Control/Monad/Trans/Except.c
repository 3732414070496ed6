/* Control.Monad.Trans.Except: exports (quon/transformers.h). */
#include "quon/transformers.h"
