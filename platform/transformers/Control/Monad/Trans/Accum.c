/* Control.Monad.Trans.Accum: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(AccumMonad, "transformers:Control.Monad.Trans.Accum.Monad@AccumT", "ppp", 3);
QM_EXPORT(AccumMapAccumT, "transformers:Control.Monad.Trans.Accum.mapAccumT", "ppp", 3);
