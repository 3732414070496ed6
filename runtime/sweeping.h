// Sweeping (sweeping.cpp): applying a collection's marks to the blocks it
// left pending, by the sweepers ahead or by whoever needs a block first,
// and to the pages of the large space; the sweepers and their handshake
// with collections and forks; what the sweeps found live.
#pragma once

#include "allocation.h"
#include "collector.h"

namespace gc {

// The per-block state (sweep_state), moved by compare-and-swap:
//   SETTLED  swept, and listed or taken by a thread (or not pending at all)
//   UNSWEPT  pending; its marks are the last collection's
//   SWEEPING a thread sweeps it now: a RUNNING thread, which never stops
//            for a collection or a fork in between, or a sweeper of the
//            collector's own with the block in hand (sweeping_ahead)
//   SWEPT    swept on demand, not yet listed: the cursor lists it
//   UNSWEPT -> SWEEPING -> SETTLED (the cursor, the pause) or SWEPT (on demand)
//   SWEPT -> SETTLED  the cursor, or the pause
// A collection or a fork stops the world only once no thread is RUNNING
// and no sweeper holds a block (wait_for_sweepers), so it never finds a
// block SWEEPING.
enum : uint8_t { SETTLED, UNSWEPT, SWEEPING, SWEPT };

inline std::atomic_ref<uint8_t> sweep_of(size_t b) { return std::atomic_ref<uint8_t>(sweep_state[b]); }

// Sweeps block b now if its sweep is pending (settle_block).
void settle_block_slow(size_t b);

// Whoever must read the marks or map of the block holding a as they
// will be sweeps it first.
inline void settle_block(uintptr_t a) {
  if (!in_small(a)) return;
  size_t b = (a - base) / kBlock;
  uint8_t s = sweep_of(b).load(std::memory_order_acquire);
  if (RT_UNLIKELY(s == UNSWEPT || s == SWEEPING)) settle_block_slow(b);
}

// The pause is over, its large objects not swept yet: the sweep runs once
// the world runs again, holding large_lock from the pause until it is done
// (sweep_large_pending), and reads a large object's mark as its liveness.
// Whoever takes a large object's mark outside a pause (the barrier, which
// logs an old object by taking its mark) waits for that sweep first, or
// the sweep would free the object it just logged.
inline std::atomic<bool> large_pending{false};
inline void settle_large() {
  if (RT_UNLIKELY(large_pending.load(std::memory_order_acquire))) std::lock_guard<std::mutex> g(large_lock);
}

// Sweeping ahead.  Right after a collection restarts the world, threads
// of the collector's own (at a low priority) sweep the blocks it left and
// list them, ahead of the allocating threads, which then find swept
// blocks on the lists, and of the next collection, which then finds
// nothing left to sweep.  Their handshake with collections and forks is
// a count of the sweepers holding blocks, against gc_phase: a sweeper
// adds itself, then loads gc_phase, and backs off while it is odd; the
// collector makes gc_phase odd, then waits until the count is 0 (both
// sequentially consistent: one of the two sees the other).  A sweeper
// holds its blocks from the cursor's hand-out to their listing, so a
// pause never finds a block half swept or swept but not listed.  No
// sweeper runs while marking is open: the snapshot's pause completes the
// last sweep and leaves nothing pending until the finish.
//
// A sweeper's hold on the blocks it takes: true once counted while
// gc_phase is even; false, once the collection or fork under way has
// ended, when it was odd (then try again).  A thread that is not RUNNING
// (one detaching) sweeps under the same hold.
bool take_hand();
void drop_hand();
void wait_for_sweepers();  // in a pause or a fork, gc_phase odd
void start_sweepers();     // once the world runs again, blocks pending
void sweepers_after_fork();  // the child has none
// The blocks with room that the sweepers swept since the last pause
// (space_lock; their number, ahead_listed, readable without it): the allocating threads
// take them before the cursor's, and the pause lists what is left of them
// with the rest (a block on it is SETTLED).
inline std::atomic<size_t> ahead_listed{0};
size_t take_ahead();  // space_lock held: one of them, or SIZE_MAX
// The next pending block with room, swept and held by the caller, or
// SIZE_MAX when none is left.
size_t take_pending();

// A collection's sweep, in the order the pauses ask for it:
//   finish_sweep      in the pause, before anything reads marks: what is
//                     left of the last collection's sweep, and what that
//                     collection left for after it
//   choose_sweep      the blocks this collection sweeps (blocks_to_sweep)
//   collect_held      once marking is done: the survivors held for idle
//                     threads (see "Generations")
//   leave_pending     at the end of the pause: the blocks to sweep are
//                     pending, and so are the large objects' pages
//   sweep_large_pending  once the world runs again
// and, outside the pauses, sweep_rest: by every thread that finds a
// collection due, and by whoever needs what the last sweep found.
void finish_sweep();
void choose_sweep(bool major, bool more = false);
const std::vector<uint32_t> &blocks_to_sweep();
void collect_held();
void leave_pending(bool major, size_t pages_taken);
void sweep_large_pending();
void sweep_rest(bool settled);

// What the last collection found live, once its sweep is complete
// (sweep_rest(true) and settle_large first); what the last minor one found
// in the blocks it swept, which predicts what the next one marks.
size_t live_bytes();
size_t minor_work();

}  // namespace gc
