/* Descriptors of the arrays of references and the write-barrier flag.  Plain
 * C static data, laid out by the linker. */
#include "quon/rt/object.h"
#include "quon/rt/barrier.h"
#include "quon/rt/array.h"

#define ARRAY_STATE(sym, name, kind)                                           \
  const rt_info sym = {0, "quon-rt:Rt." name, 0, 0, 0, kind, 0, 0, 0, 0}
ARRAY_STATE(rt_MUT_ARR_PTRS_CLEAN_info, "MUT_ARR_PTRS_CLEAN", RT_ARRAY);
ARRAY_STATE(rt_MUT_ARR_PTRS_DIRTY_info, "MUT_ARR_PTRS_DIRTY", RT_ARRAY);
ARRAY_STATE(rt_MUT_ARR_PTRS_FROZEN_DIRTY_info, "MUT_ARR_PTRS_FROZEN_DIRTY", RT_ARRAY);
ARRAY_STATE(rt_MUT_ARR_PTRS_FROZEN_CLEAN_info, "MUT_ARR_PTRS_FROZEN_CLEAN", RT_ARRAY);
ARRAY_STATE(rt_SMALL_MUT_ARR_PTRS_CLEAN_info, "SMALL_MUT_ARR_PTRS_CLEAN", RT_SMALLARRAY);
ARRAY_STATE(rt_SMALL_MUT_ARR_PTRS_DIRTY_info, "SMALL_MUT_ARR_PTRS_DIRTY", RT_SMALLARRAY);
ARRAY_STATE(rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info, "SMALL_MUT_ARR_PTRS_FROZEN_DIRTY", RT_SMALLARRAY);
ARRAY_STATE(rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info, "SMALL_MUT_ARR_PTRS_FROZEN_CLEAN", RT_SMALLARRAY);

/* Nonzero while a major collection's marking is open with the program
 * running; the collector sets it, and updateRemembSetPushClosure_ with it
 * (concurrent.h, "Marking while the program runs"). */
rt_word nonmoving_write_barrier_enabled = 0;
