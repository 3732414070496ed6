/* MutVar# descriptors: one reference field, the contents. */
#include "quon/rt.h"

const rt_info rt_MUT_VAR_CLEAN_info = {0, "quon-rt:Rt.MUT_VAR_CLEAN", 0, 1, 0, RT_MUTVAR, 0, 0, 0, 0};
const rt_info rt_MUT_VAR_DIRTY_info = {0, "quon-rt:Rt.MUT_VAR_DIRTY", 0, 1, 0, RT_MUTVAR, 0, 0, 0, 0};
