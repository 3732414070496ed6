// The collection policy's decisions and its state (policy.h says what each
// decides and who asks).

#include "policy.h"

#include <algorithm>

#include "collector.h"

namespace gc {

Trigger trigger;

namespace {

// Written in the pauses (and the growth by the program, under space_lock).
double growth = kDefaultGrowth;
size_t live_bytes_last;   // what the last collection found live
size_t live_after_major;  // what the last major collection found live
// What the coming cycles are expected to take (see blocks_to_keep).
size_t need_blocks, need_pages;
std::atomic<bool> concurrent_majors{true};
std::atomic<uint64_t> stress_collections{0};

// The old generation has grown by the growth factor since the last major
// collection (and by kMinOldGrowth at least).
bool major_due() {
  size_t grown = static_cast<size_t>(std::max(0.0, growth - 1.0) * static_cast<double>(live_after_major));
  return live_bytes_last >= live_after_major + std::max(grown, kMinOldGrowth);
}

// The most a recent cycle took, forgotten by a fraction at each collection.
size_t expect(size_t &need, size_t taken) {
  need = std::max(taken, need - (need >> kForgetShift));
  return need;
}

}  // namespace

Plan plan(Want want, bool finishing) {
  const bool due = want == Want::automatic && major_due();
  Plan p;
  p.open = !finishing && (want == Want::open || (due && live_bytes_last >= kConcurrentLive &&
                                                 concurrent_majors.load(std::memory_order_relaxed)));
  p.major = finishing || p.open || want == Want::major || due;
  return p;
}

void next_cycle(size_t allocating_threads) {
  size_t threads = std::clamp<size_t>(allocating_threads, 1, processors());
  trigger.small = kMinTrigger * threads;
  trigger.large = kMinLargeTrigger * threads;
}

// The next cycle takes a trigger's worth of blocks at least (recyclable
// blocks hold less than a block of free space each).
size_t blocks_to_keep(size_t blocks_taken) { return expect(need_blocks, std::max(trigger.small / kBlock, blocks_taken)); }

size_t pages_to_keep(size_t pages_taken, size_t buffer_pages) {
  size_t need = expect(need_pages, pages_taken);
  return need + (need >> kSpareShift) + buffer_pages;
}

void note_live(size_t live_bytes, bool major) {
  live_bytes_last = live_bytes;
  if (major) live_after_major = live_bytes;
}

size_t live_last() { return live_bytes_last; }

Want stress_want() { return stress_collections++ % kStressMajor == kStressMajor - 1 ? Want::open : Want::minor; }

void set_growth(double factor) {
  if (factor > 0.1) growth = factor;
}

}  // namespace gc

void rt::mark_concurrently(bool on) { gc::concurrent_majors.store(on, std::memory_order_relaxed); }
