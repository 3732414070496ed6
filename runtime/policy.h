// The collection policy, and everything it decides: when a collection is
// due, whether it is minor or major and whether a major one marks beside
// the program, how much each thread may allocate between collections, how
// far the old generation grows before a major collection, how far threads
// allocate on while marking runs beside them, and how much of the memory
// a collection freed the heap keeps for the coming cycles.  Each quantity
// these decisions use is named here, once, and policy.cpp holds the
// policy's state; the collector's files ask these functions and keep no
// rule of their own:
//
//   collection_due   allocation.cpp, at each block or page run it takes
//                    (cycle_overdue past a smallest nursery)
//   plan             collection.cpp, in the pause: the kind of collection
//   next_cycle       collection.cpp, at the end of the pause: the trigger
//   note_minor_marking  collection.cpp, after a minor collection's marking
//   note_marking_time   collection.cpp, at the finish of an open marking
//   note_major_marked   collection.cpp, after a major collection's marking
//   blocks_to_keep   collection.cpp, at the end of the pause
//   pages_to_keep    sweeping.cpp, after the large objects' sweep
//   note_live        sweeping.cpp, when a collection's sweep is complete
//   stress_want      allocation.cpp, in the stress setting
//
// What these read of the heap (the bytes handed out, the live bytes a
// sweep found, the threads that allocated) is handed in by their callers:
// the policy reads no other file's state.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gc {

// What a caller asks of a collection: whatever is due (a minor one unless
// the old generation has grown enough), or a kind.
// `open`: a major one that leaves marking open after the snapshot;
// `open_minor`: a minor one that does (the tests, the stress setting).
// `finish`: the finish of an open marking, if it is still open.
enum class Want { automatic, minor, major, open, open_minor, finish };

// A collection is minor unless the old generation has grown enough
// (major_due): what a minor one costs follows what survives, not what
// lives, so it comes after an amount of allocation, the nursery.
//
// The nursery: bytes handed out between collections, per thread that
// allocated since the last one (up to one per processor).  Each thread's
// share follows its allocation rate: about kCycleNs of allocation at the
// rate of the last cycle that allocation ended (a collection a program
// asks for tells nothing of its rate), between kMinNursery and kMaxNursery.  With a
// fixed share, eight allocating threads would bring collections, and their
// fixed costs (stopping every thread, sweeping), eight times as often as
// one; a thread that allocates fast gets the largest share, so those costs
// stay a small part of its time; a program that allocates slowly keeps a
// small footprint, since what it has handed out since the last collection
// is most of what it holds beyond its live data.
constexpr size_t kMaxNursery = size_t{32} << 20;
constexpr size_t kMinNursery = size_t{2} << 20;
constexpr uint64_t kCycleNs = 1'000'000'000;
// Likewise for the large space's pages: few enough that the pages a
// collection frees are still in the caches when they are handed out again.
// A compact region's blocks count toward the nursery alone: a region is
// built to be kept, so a collection finds its blocks alive and frees
// nothing of them, and at every 8 MiB it would make a region being built
// old (to be freed at a major collection only) for nothing.
constexpr size_t kMinLargeTrigger = size_t{8} << 20;
// A pause stays within kMarkBudgetNs of marking.  A minor collection's:
// at the survival the last minor collection measured and the marking rate
// the last ones measured, one whose marking would take longer marks what
// survives beside the program, between a snapshot's pause and a finish's
// (collector.h, "marking while the program runs").  Until a minor
// collection has measured it, everything is taken to survive: what a
// program allocates first is mostly the data it keeps.  A major
// collection's likewise, at that rate, for what the last collection found
// live: below that, a stopped marking costs less than a second pause.  Why not a smaller
// nursery instead: when most of what threads allocate survives (while
// they build data they keep), the nursery would shrink to a few hundred
// KiB, and the fixed costs of a collection (stopping every thread, waking
// the markers) would come every few hundred microseconds.  With marking
// beside the program turned off (mark_concurrently), the nursery is kept
// to what the markers mark in the budget instead.  The rate measured on a
// loaded machine can be far below the markers' own; below kLeastMarkRate
// it is taken as that (bytes per nanosecond), so that a busy machine does
// not shrink the nursery to nothing.
constexpr uint64_t kMarkBudgetNs = 2'000'000;
constexpr double kLeastMarkRate = 0.5;
// Memory: the heap's target is the growth factor (set_growth) times what
// the last major collection found live, less what the heap's own tables
// take beside it (the object map, a sixteenth, the survivor bits and the
// block tables) and what the collector keeps in the C++ heap (its mark
// stacks, records and lists), taken as another thirty-second.  A major collection is due once the old generation, the
// survivors, the nursery and what threads are expected to allocate while
// the markers run would reach it; and while they run, threads allocate only what is left
// below it (Trigger::marking), then wait for the finish.  So the peak is
// about the target whatever dies in the old generation.  The old
// generation grows by a quarter of the room at least between two major
// collections, and by kMinOldGrowth at least, so that a program whose
// threads allocate fast does not collect the whole heap back to back.
// The least growth, kMinOldGrowth, counts old objects only, not the
// survivors (which die at the next minor collection or are promoted by
// it): a program that builds large data and drops it soon after would
// otherwise bring majors that free nothing old.
// Nor does the old generation's growth tell what died in it: a program
// that ends a busy phase leaves there what that phase built, and then may
// allocate too slowly to grow it again.  So a major collection is also due
// once the program allocates, over its last few cycles, at a kQuieter-th
// or less of the fastest rate it had since the old generation was last
// traced (one slow cycle, a long pause or a thread without a processor
// for a while, does not make it).
constexpr double kDefaultGrowth = 2.0;
constexpr size_t kQuieter = 8;
constexpr double kTablesShare = 1.0 / 16 + 1.0 / 128 + 1.0 / 512 + 1.0 / 32;
constexpr size_t kMinOldGrowth = size_t{32} << 20;
// The memory kept after a collection: the next cycles will take about as
// many blocks (and pages) as the last ones did, so the heap keeps what the
// most demanding recent cycle took, less this fraction of it at each
// collection, so that memory goes back over a few cycles once the program
// needs less, and not whenever its needs waver.
// The large space keeps beside it what the last major collections freed
// among its old objects (likewise forgotten a fraction at each one): a
// large object that outlives one cycle (a region's block, the result a
// thread still held at the collection) is old from then on and comes back
// only at a major collection, so between two of them the cycles take
// those pages on top of what the minor ones recycle, and a heap that kept
// only a cycle's need faulted them in afresh until the next major one.
// That need is bounded by the room the old generation grows by between
// two major collections (see major_due), and a cycle's pages past it.
// Beyond these needs, the free pages of the large space keep a spare
// fraction and a thread's page buffer: kept to the page, a cycle that took
// one buffer more than the last faulted it in again after the collection
// had given it back.
constexpr size_t kForgetShift = 2;  // a quarter
constexpr size_t kSpareShift = 2;   // a quarter

// The bytes handed out since the last collection (small space, large
// space) that make the next one due; read by the allocating threads,
// written in the pause (next_cycle).
// While the markers run with the program, what both spaces together may
// hand out since the last collection before a collection is due (which
// then waits for the markers and is served by their finish): below the
// heap's target for a major collection, another nursery for a minor one.
struct Trigger {
  size_t small = kMaxNursery;
  size_t large = kMinLargeTrigger;
  size_t marking = 4 * kMaxNursery;
};
extern Trigger trigger;

// A cycle that lasts kCycleNs twice over is due once it has handed out a
// smallest nursery: the nursery was sized for a program that allocated
// faster (eight threads, of which one goes on), and this one would
// otherwise hold it for many seconds.
bool cycle_overdue();

// Whether a collection is due, given what was handed out since the last
// one (both spaces together; the large space's pages; of these, the
// blocks of compact regions) and whether the markers run with the program.
inline bool collection_due(size_t small_bytes, size_t large_bytes, size_t region_bytes, bool markers_running) {
  if (markers_running) return small_bytes >= trigger.marking;
  return small_bytes >= trigger.small || large_bytes - std::min(large_bytes, region_bytes) >= trigger.large ||
         (small_bytes >= kMinNursery && cycle_overdue());
}

// The kind of the collection a pause runs, chosen once the last one's
// sweep is complete (the finish of an open marking is of the marking's
// kind, and asks nothing).  `allocated`: the bytes handed out since the
// last collection.
struct Plan {
  bool major;  // marks everything, not only what is young
  bool open;   // takes the snapshot and leaves marking open
};
Plan plan(Want want, size_t allocated);

// At the end of a pause: the trigger of the next cycle, from the threads
// that took a block during the last one and the bytes handed out in it
// (both spaces); `due`: allocation ended the cycle.
void next_cycle(size_t allocating_threads, size_t allocated, bool due);
// At the end of a minor collection's marking: the bytes it marked, and
// the bytes handed out before it (what those bytes survive from); `ns`:
// the marking's time, with the world stopped or on the markers beside the
// program (so that minor collections that all mark beside the program,
// as the first one does, still learn the rate that decides it).
void note_minor_marking(size_t marked, uint64_t ns, size_t allocated);
// At the finish of a marking that ran with the program: how long the
// markers took.
void note_marking_time(uint64_t ns);
// At the end of a major collection's marking: the bytes of the objects it
// read.  What the heap's target is a multiple of: what the collection
// found live at its snapshot, which the live bytes its sweep counts
// exceed by what threads allocated while the markers ran (counted as
// marked, mostly dead soon), and by what the snapshot kept that died
// meanwhile.
void note_major_marked(size_t marked);
// At the end of a pause: how many empty blocks to keep committed, given
// how many the last cycle took (the sweepers give back each empty block
// they find beyond it as they sweep it: allocation.cpp counts those kept).
size_t blocks_to_keep(size_t blocks_taken);
// After the large objects' sweep: how many free pages to keep committed,
// given how many the last cycle took, the live pages the sweep found (all
// the old ones but after a major collection) and the size of a thread's
// buffer.
size_t pages_to_keep(size_t pages_taken, size_t live_pages, bool major, size_t buffer_pages);
// When a collection's sweep is complete: what it found live, and of that
// the survivors (young objects it found, or allocated while its markers
// ran), which the old generation's growth leaves out: they die at the
// next minor collection or are promoted then.
void note_live(size_t live_bytes, size_t survivor_bytes, bool major);
// What the last collection found live, once its sweep was complete.
size_t live_last();

// The stress setting interleaves the kinds: of every kStressMajor of its
// collections, one is major and one minor with marking left open, so that
// the program runs with the snapshot barrier on while markers read the
// heap, whether they mark everything or the young only.
constexpr uint64_t kStressMajor = 4;
Want stress_want();

// The program's setting (rt_heap_set_growth), space_lock held: the heap's
// target as a multiple of the live size.
void set_growth(double factor);

}  // namespace gc
