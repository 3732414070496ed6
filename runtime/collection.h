// A collection (collection.cpp): its steps from the pause to the restart,
// the count of collections, the lock that lets one collection (or fork)
// run at a time, and the entries into the collector, where running code
// may stop for one.
#pragma once

#include "collector.h"
#include "policy.h"

namespace gc {

// Collections so far; written at the end of each pause (and of each
// major collection, last_major_at, collection.cpp).
inline std::atomic<uint64_t> collections{0};
// One collection at a time: held by a collection from before it stops the
// world until the large objects' pages are swept, and by a fork around it.
inline std::mutex collect_lock;

// Stops the world, collects, restarts it.  `seen`: the number of
// collections the caller knew of; if another thread has collected since,
// its collection serves this request too.
void collect(uint64_t seen, Want want = Want::automatic);
// Major collections so far (rt_heap_stats).
uint64_t major_collections();

}  // namespace gc
