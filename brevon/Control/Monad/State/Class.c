/* Control.Monad.State.Class: static data of the module's code; its exports
 * are its table's rows, the code is in Class.cpp. */
#include "quon/brevon.h"

/* The transition of the default get: s -> (s, s) (stateDup, a hidden row of
 * the table). */
rt_word bv_state_dup = RT_SREF(stateDup_val, 1);
