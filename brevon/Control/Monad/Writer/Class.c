/* Control.Monad.Writer.Class: the static pair (Nothing, id); the module's
 * exports are its table's rows, the code is in Class.cpp. */
#include "quon/brevon.h"

/* What pass through MaybeT returns for Nothing: the output unchanged. */
extern const rt_info qn_quon_2dprim__Quon_2eTuple___28_2c_29__con;
rt_obj bv_nothing_id = {RT_DESC(qn_quon_2dprim__Quon_2eTuple___28_2c_29__con), RT_CCS_DONT_CARE,
                                  {RT_SREF(Nothing_val, 1), RT_SREF(id_val, 1)}};

