/* Control.Monad.Trans.Identity: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(IdentityMonad, "transformers:Control.Monad.Trans.Identity.Monad@IdentityT", "p", 1);
