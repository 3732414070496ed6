/* Quon.Tuple: unit, Solo and the tuples. */
#include "quon/rt/core.h"
#include "Quon/Tuple.syms.h"

/* The unit value exists once, here; nothing allocates another. */
RT_STATIC0(Unit_val, Unit_con);
const rt_word Unit_tbl[1] = {RT_SREF(Unit_val, 1)};
