/* Control.Monad.Select: the static record of SelectT over Identity; the
 * module's exports are its table's rows, the code is in Select.cpp. */
#include "quon/brevon.h"

/* [the Monad record of SelectT r Identity, computed on first use; select
 * of SelectT]. */
rt_obj MonadSelectSelectT_val = {RT_DESC(MonadSelectRecord_con), RT_CCS_DONT_CARE,
                                 {RT_SREF(selectSuperSelectT_val, 0), RT_SREF(SelectSelect_val, 2)}};
