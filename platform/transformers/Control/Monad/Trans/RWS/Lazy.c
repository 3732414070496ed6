/* Control.Monad.Trans.RWS.Lazy: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(RWSLazyMonad, "transformers:Control.Monad.Trans.RWS.Lazy.Monad@RWST", "pp", 2);
QM_EXPORT(RWSLazyLocal, "transformers:Control.Monad.Trans.RWS.Lazy.local", "pppp", 4);
QM_EXPORT(RWSLazyTell, "transformers:Control.Monad.Trans.RWS.Lazy.tell", "pppp", 4);
QM_EXPORT(RWSLazyListen, "transformers:Control.Monad.Trans.RWS.Lazy.listen", "pppp", 4);
QM_EXPORT(RWSLazyPass, "transformers:Control.Monad.Trans.RWS.Lazy.pass", "pppp", 4);
QM_EXPORT(RWSLazyWriter, "transformers:Control.Monad.Trans.RWS.Lazy.writer", "pppp", 4);
