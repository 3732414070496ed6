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
//   plan             collection.cpp, in the pause: the kind of collection
//   next_cycle       collection.cpp, at the end of the pause: the trigger
//   blocks_to_keep   collection.cpp, at the end of the pause
//   pages_to_keep    sweeping.cpp, after the large objects' sweep
//   note_live        sweeping.cpp, when a collection's sweep is complete
//   stress_want      allocation.cpp, in the stress setting
//
// What these read of the heap (the bytes handed out, the live bytes a
// sweep found, the threads that allocated) is handed in by their callers:
// the policy reads no other file's state.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace gc {

// What a caller asks of a collection: whatever is due (a minor one unless
// the old generation has grown enough), or a kind.
// `open`: a major one that leaves marking open after the snapshot.
// `finish`: the finish of an open marking, if it is still open.
enum class Want { automatic, minor, major, open, finish };

// A collection is minor unless the old generation has grown enough
// (major_due): what a minor one costs follows what survives, not what
// lives, so it comes after a fixed amount of allocation.
//
// Bytes handed out between collections at least, per thread that
// allocated since the last one (up to one per processor): each would
// otherwise bring the next collection that much nearer, and a collection's
// fixed costs (stopping every thread, sweeping) would be paid that many
// times as often.
constexpr size_t kMinTrigger = size_t{32} << 20;
// Likewise for the large space's pages: few enough that the pages a
// collection frees are still in the caches when they are handed out again.
constexpr size_t kMinLargeTrigger = size_t{8} << 20;
// The old generation's growth since the last major collection that makes
// the next one due: the growth factor (set_growth) times what that one
// found live, and this much at least.
constexpr double kDefaultGrowth = 2.0;
constexpr size_t kMinOldGrowth = size_t{32} << 20;
// Majors of a heap this large mark with the program running: below it a
// stopped marking costs less than a second pause.  (The benchmarks turn
// it off to compare: mark_concurrently.)
constexpr size_t kConcurrentLive = size_t{64} << 20;
// While the markers run with the program, threads allocate on to this
// many times the trigger before a collection is due (which then waits for
// the markers and is served by their finish).
constexpr size_t kMarkingAllowance = 4;
// The memory kept after a collection: the next cycles will take about as
// many blocks (and pages) as the last ones did, so the heap keeps what the
// most demanding recent cycle took, less this fraction of it at each
// collection, so that memory goes back over a few cycles once the program
// needs less, and not whenever its needs waver.
// Beyond that need, the free pages of the large space keep a spare
// fraction and a thread's page buffer: kept to the page, a cycle that took
// one buffer more than the last faulted it in again after the collection
// had given it back.
constexpr size_t kForgetShift = 2;  // a quarter
constexpr size_t kSpareShift = 2;   // a quarter

// The bytes handed out since the last collection (small space, large
// space) that make the next one due; read by the allocating threads,
// written in the pause (next_cycle).
struct Trigger {
  size_t small = kMinTrigger;
  size_t large = kMinLargeTrigger;
};
extern Trigger trigger;

// Whether a collection is due, given what was handed out since the last
// one and whether the markers run with the program.
inline bool collection_due(size_t small_bytes, size_t large_bytes, bool markers_running) {
  const size_t times = markers_running ? kMarkingAllowance : 1;
  return small_bytes >= times * trigger.small || large_bytes >= times * trigger.large;
}

// The kind of the collection a pause runs, chosen once the last one's
// sweep is complete.  `finishing`: marking is open, and this pause is its
// finish.
struct Plan {
  bool major;  // marks everything, not only what is young
  bool open;   // takes the snapshot and leaves marking open
};
Plan plan(Want want, bool finishing);

// At the end of a pause: the trigger of the next cycle, from the threads
// that took a block during the last one.
void next_cycle(size_t allocating_threads);
// At the end of a pause: how many empty blocks to keep committed, given
// how many the last cycle took.
size_t blocks_to_keep(size_t blocks_taken);
// After the large objects' sweep: how many free pages to keep committed,
// given how many the last cycle took and the size of a thread's buffer.
size_t pages_to_keep(size_t pages_taken, size_t buffer_pages);
// When a collection's sweep is complete: what it found live.
void note_live(size_t live_bytes, bool major);
// What the last collection found live, once its sweep was complete.
size_t live_last();

// The stress setting interleaves the two kinds: every kStressMajor-th of
// its collections is major and marks with the program running, so that the
// program runs with the snapshot barrier on while markers read the heap.
constexpr uint64_t kStressMajor = 4;
Want stress_want();

// The program's setting (rt_heap_set_growth), space_lock held.
void set_growth(double factor);

}  // namespace gc
