/* Control.Monad.Cont.Class: the static record of ContT; the module's
 * exports are its table's rows, the code is in Class.cpp. */
#include "quon/brevon.h"

rt_obj MonadContContT_val = {RT_DESC(MonadContRecord_con), RT_CCS_DONT_CARE,
                             {RT_SREF(ContMonad_val, 1), RT_SREF(ContCallCC_val, 2)}};

