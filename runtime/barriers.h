// The barriers' records (barriers.cpp): what the generational barrier
// logged and what the snapshot barrier recorded, per thread and for
// threads without a record of their own.  The barriers append to them;
// a collection reads and clears them with the world stopped.
#pragma once

#include "collector.h"

namespace gc {

struct Mutator;

// A thread's records, in its record (Mutator::records).
struct Records {
  std::vector<rt_obj *> log;  // objects rt_remember logged (see "Generations")
  // Marking while the program runs (see "Marking while the program runs"):
  // what the snapshot barrier recorded, and the mutable variables made
  // dirty since the last collection.
  std::vector<rt_word> overwritten;
  std::vector<rt_obj *> dirtied;
};
// The records of threads without a register table, and of threads gone,
// under log_lock (or with the world stopped).
inline std::mutex log_lock;
inline Records &shared_records = *new Records;

// A detaching (or, in a forked child, gone) thread's records go to the
// shared ones: log_lock held, or the world stopped.
void hand_over_records(Mutator *m);
// A major collection drops the logs: what they name is read by its
// marking anyway (the world stopped).
void drop_logs();

// The states of an array of references (array.h): dirty while some of its
// cards (a small array: the array) may hold a young object written since
// the last collection.
inline bool dirty_array_state(const rt_info *i) {
  return i == &rt_MUT_ARR_PTRS_DIRTY_info || i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info ||
         i == &rt_SMALL_MUT_ARR_PTRS_DIRTY_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info;
}
// The state an array that ends a collection old is left in: clean, unless
// some of its elements are young (then dirty, frozen or not as it was).
inline const rt_info *settled_array_state(const rt_info *i, bool dirty) {
  if (i->kind == RT_ARRAY) {
    bool frozen = i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info || i == &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
    if (frozen) return dirty ? &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info : &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
    return dirty ? &rt_MUT_ARR_PTRS_DIRTY_info : &rt_MUT_ARR_PTRS_CLEAN_info;
  }
  bool frozen = i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
  if (frozen) return dirty ? &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info : &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
  return dirty ? &rt_SMALL_MUT_ARR_PTRS_DIRTY_info : &rt_SMALL_MUT_ARR_PTRS_CLEAN_info;
}

}  // namespace gc
