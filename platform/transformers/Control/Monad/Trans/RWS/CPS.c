/* Control.Monad.Trans.RWS.CPS: exports (quon/transformers.h). */
#include "quon/transformers.h"
QM_EXPORT(RWSCPSMonad, "transformers:Control.Monad.Trans.RWS.CPS.Monad@RWST", "p", 1);
QM_EXPORT(RWSCPSState, "transformers:Control.Monad.Trans.RWS.CPS.state", "ppppp", 5);
QM_EXPORT(RWSCPSPut, "transformers:Control.Monad.Trans.RWS.CPS.put", "ppppp", 5);
QM_EXPORT(RWSCPSLocal, "transformers:Control.Monad.Trans.RWS.CPS.local", "ppppp", 5);
QM_EXPORT(RWSCPSAsks, "transformers:Control.Monad.Trans.RWS.CPS.asks", "ppppp", 5);
