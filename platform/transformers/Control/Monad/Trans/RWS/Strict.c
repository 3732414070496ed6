/* Control.Monad.Trans.RWS.Strict: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(RWSStrictMonad, "transformers:Control.Monad.Trans.RWS.Strict.Monad@RWST", "pp", 2);
QM_EXPORT(RWSStrictLocal, "transformers:Control.Monad.Trans.RWS.Strict.local", "pppp", 4);
QM_EXPORT(RWSStrictTell, "transformers:Control.Monad.Trans.RWS.Strict.tell", "pppp", 4);
QM_EXPORT(RWSStrictListen, "transformers:Control.Monad.Trans.RWS.Strict.listen", "pppp", 4);
QM_EXPORT(RWSStrictPass, "transformers:Control.Monad.Trans.RWS.Strict.pass", "pppp", 4);
QM_EXPORT(RWSStrictWriter, "transformers:Control.Monad.Trans.RWS.Strict.writer", "pppp", 4);
