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

}  // namespace gc
