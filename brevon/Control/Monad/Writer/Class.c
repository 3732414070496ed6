/* Control.Monad.Writer.Class: the static pair (Nothing, id); the module's
 * exports are its table's rows, the code is in Class.cpp. */
#include "quon/brevon.h"

/* What pass through MaybeT returns for Nothing: the output unchanged. */
rt_obj bv_nothing_id = {RT_DESC(qp_Tuple2_con), RT_CCS_DONT_CARE,
                                  {RT_SREF(Nothing_val, 1), RT_SREF(id_val, 1)}};

