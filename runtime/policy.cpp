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
// Of what the last collection found live, the survivors (young objects it
// found, and those allocated while its markers ran); the old generation
// then, and after the last major collection.
size_t survivors_last, old_last, old_after_major;
size_t marked_at_major;   // what it read (note_major_marked)
// The allocation rate over the last few cycles, and the fastest it was
// since the last major collection: one slow cycle (a long pause, a thread
// without a processor for a while) moves the first by half at most.
double recent_rate, fastest_since_major;
// What the coming cycles are expected to take (see blocks_to_keep), and
// the old large objects' pages the coming major cycle is expected to take
// (see pages_to_keep).
size_t need_blocks, need_pages, need_old_pages;
size_t live_pages_last;  // the large space's live pages at its last sweep
// Measured: the bytes all threads handed out per nanosecond in the last
// cycle; the share of what was handed out that the last minor collection
// marked, and the bytes per nanosecond the last ones marked; how long the last
// marking that ran with the program took.
uint64_t cycle_start;
double alloc_rate, survival = 1, mark_rate;
uint64_t marking_ns;
std::atomic<bool> concurrent_majors{true};
std::atomic<uint64_t> stress_collections{0};

// The marking of `bytes` with the world stopped, at the rate measured.
uint64_t stopped_marking_ns(double bytes) { return static_cast<uint64_t>(bytes / std::max(mark_rate, kLeastMarkRate)); }

// Whether a major collection marks beside the program (unless asked for).
bool major_beside() {
  return concurrent_majors.load(std::memory_order_relaxed) &&
         stopped_marking_ns(static_cast<double>(live_bytes_last)) > kMarkBudgetNs;
}

// The heap's target, and the room above the live size it leaves the old
// generation's growth, the nursery and the allocation while markers run.
size_t target() { return static_cast<size_t>(growth * static_cast<double>(live_after_major) / (1 + kTablesShare)); }
size_t room() { return std::max(target() - std::min(target(), live_after_major), kMinOldGrowth); }

// What threads are expected to hand out while the markers of the next
// major collection run, at the last cycle's rate for the last marking's
// time: half the room at most, the rest being the old generation's.
size_t marking_expected() {
  if (!major_beside()) return 0;
  return std::min(static_cast<size_t>(alloc_rate * static_cast<double>(marking_ns)), room() / 2);
}

// The old generation, the survivors, the nursery and the allocation
// expected while the markers run reach the room, the old generation and
// the survivors a quarter of it at least, and the old generation has grown
// by kMinOldGrowth at least.
bool major_due() {
  size_t grown = old_last - std::min(old_last, old_after_major);
  size_t r = room();
  size_t others = trigger.small + survivors_last + marking_expected();
  size_t quarter = r / 4 - std::min(r / 4, survivors_last);
  return grown >= std::max({quarter, kMinOldGrowth, r - std::min(r, others)}) ||
         (recent_rate > 0 && recent_rate * kQuieter <= fastest_since_major);
}

// The most a recent cycle took, forgotten by a fraction at each collection.
size_t expect(size_t &need, size_t taken) {
  need = std::max(taken, need - (need >> kForgetShift));
  return need;
}

// A running average, over about the last two values.
void average(double &into, double x) { into = into == 0 ? x : (into + x) / 2; }

}  // namespace

// The marking a minor collection would take with the world stopped, at
// the survival and rate measured.
uint64_t minor_marking_ns(size_t allocated) { return stopped_marking_ns(survival * static_cast<double>(allocated)); }

Plan plan(Want want, size_t allocated) {
  const bool due = want == Want::automatic && major_due();
  const bool beside = concurrent_majors.load(std::memory_order_relaxed);
  Plan p;
  p.major = want == Want::open || want == Want::major || due;
  p.open = want == Want::open || want == Want::open_minor ||
           (beside && want == Want::automatic &&
            (p.major ? major_beside() : minor_marking_ns(allocated) > kMarkBudgetNs));
  if (p.major) fastest_since_major = recent_rate;
  // What threads may hand out while the markers run: what is left below
  // the target, and a nursery at least; for a minor collection, another
  // nursery, within what is left below the target.
  const size_t below = target() - std::min(target(), live_bytes_last);
  if (p.open)
    trigger.marking = p.major ? std::max(trigger.small, below)
                              : std::max(allocated + kMinNursery, std::min(allocated + std::max(trigger.small, allocated), below));
  return p;
}

void next_cycle(size_t allocating_threads, size_t allocated, bool due) {
  uint64_t now = clock_ns();
  if (due && cycle_start && now > cycle_start) {
    alloc_rate = static_cast<double>(allocated) / static_cast<double>(now - cycle_start);
    average(recent_rate, alloc_rate);
    fastest_since_major = std::max(fastest_since_major, recent_rate);
  }
  cycle_start = now;
  size_t threads = std::clamp<size_t>(allocating_threads, 1, processors());
  // Each thread's share: kCycleNs at its rate (the first cycle has none:
  // the largest share).
  double per_thread = alloc_rate / static_cast<double>(threads) * static_cast<double>(kCycleNs);
  size_t share = alloc_rate == 0 ? kMaxNursery : std::clamp(static_cast<size_t>(per_thread), kMinNursery, kMaxNursery);
  size_t nursery = share * threads;
  // What the markers mark within the budget, at the survival measured,
  // when no minor collection marks beside the program.
  if (survival > 0 && !concurrent_majors.load(std::memory_order_relaxed)) {
    double fits = static_cast<double>(kMarkBudgetNs) * std::max(mark_rate, kLeastMarkRate) / survival;
    nursery = std::min(nursery, std::max(kMinNursery, static_cast<size_t>(fits)));
  }
  trigger.small = nursery;
  trigger.large = kMinLargeTrigger * threads;
}

void note_minor_marking(size_t marked, uint64_t ns, size_t allocated) {
  // Too little to tell (a collection asked for).
  // The last one's alone: a program's phases change it at once (building
  // data it keeps, then using it).
  if (allocated >= kMinNursery / 2) survival = std::min(1.0, static_cast<double>(marked) / static_cast<double>(allocated));
  // Too little to time.
  if (marked >= (size_t{1} << 20) && ns > 0) average(mark_rate, static_cast<double>(marked) / static_cast<double>(ns));
}

void note_marking_time(uint64_t ns) { marking_ns = ns; }

bool cycle_overdue() { return cycle_start && clock_ns() - cycle_start > 2 * kCycleNs; }

// The next cycle takes a trigger's worth of blocks at least (recyclable
// blocks hold less than a block of free space each).
size_t blocks_to_keep(size_t blocks_taken) { return expect(need_blocks, std::max(trigger.small / kBlock, blocks_taken)); }

size_t pages_to_keep(size_t pages_taken, size_t live_pages, bool major, size_t buffer_pages) {
  // What a major collection frees of what the last sweep found live: old
  // objects that died since the last major one; no more than the room the
  // old generation grows by between two (major_due) and what the cycle
  // that made it due promoted past it, so that what a burst left there
  // goes back once the program is small again.
  if (major)
    expect(need_old_pages,
           std::min(live_pages_last - std::min(live_pages_last, live_pages), room() / kPage + pages_taken));
  live_pages_last = live_pages;
  size_t need = expect(need_pages, pages_taken) + need_old_pages;
  return need + (need >> kSpareShift) + buffer_pages;
}

void note_major_marked(size_t marked) { marked_at_major = marked; }

void note_live(size_t live_bytes, size_t survivor_bytes, bool major) {
  live_bytes_last = live_bytes;
  survivors_last = std::min(survivor_bytes, live_bytes);
  old_last = live_bytes - survivors_last;
  if (major) {
    live_after_major = marked_at_major ? std::min(live_bytes, marked_at_major) : live_bytes;
    old_after_major = old_last;
  }
}

size_t live_last() { return live_bytes_last; }

Want stress_want() {
  switch (stress_collections++ % kStressMajor) {
    case kStressMajor - 1:
      return Want::open;
    case 1:
      return Want::open_minor;
    default:
      return Want::minor;
  }
}

void set_growth(double factor) {
  if (factor > 0.1) growth = factor;
}

}  // namespace gc

void rt::mark_concurrently(bool on) { gc::concurrent_majors.store(on, std::memory_order_relaxed); }
