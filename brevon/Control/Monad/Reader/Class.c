/* Control.Monad.Reader.Class: the static record of functions; the module's
 * exports are its table's rows, the code is in Class.cpp. */
#include "quon/brevon.h"

/* Functions from the environment: ask and reader are id, local f m is m . f
 * (localFunction, a hidden row of the table). */
rt_obj MonadReaderFunction_val = {RT_DESC(MonadReaderRecord_con), RT_CCS_DONT_CARE,
                                  {RT_SREF(MonadFunction_val, 1), RT_SREF(id_val, 1),
                                   RT_SREF(localFunction_val, 3), RT_SREF(id_val, 1)}};

