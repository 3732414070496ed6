/* MutVar# descriptors: one reference field, the contents. */
#include "quon/rt/object.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/stable.h"

const rt_info rt_MUT_VAR_CLEAN_info = {0, "quon-rt:Rt.MUT_VAR_CLEAN", 0, 1, 0, RT_MUTVAR, 0, 0, 0, 0};
const rt_info rt_MUT_VAR_DIRTY_info = {0, "quon-rt:Rt.MUT_VAR_DIRTY", 0, 1, 0, RT_MUTVAR, 0, 0, 0, 0};

/* StableName#: one word, the name's number. */
const rt_info rt_stablename_info = {0, "quon-rt:Rt.StableName#", 0, 0, 1, RT_STABLENAME, 0, 0, 0, 0};
