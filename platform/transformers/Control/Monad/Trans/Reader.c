/* Control.Monad.Trans.Reader: exports (quon/transformers.h). */
#include "quon/transformers.h"
