// Marking while the program runs (concurrent.cpp): the state of a marking
// left open between the snapshot's pause and the finish's, the clearing
// of the last collection's marks after the snapshot, the lines handed out
// meanwhile ("fresh"), the markers' leader that runs the marking beside
// the program, and the finish's first steps, which take in what the
// program recorded meanwhile.
//
// A major collection may leave marking open between two pauses: the
// first takes the snapshot (every mark cleared, the roots' objects marked
// and queued), the program runs on while the markers drain the queue (see
// "the markers' leader" in concurrent.cpp), the second finishes (what the
// program recorded meanwhile, then everything a major collection does
// after its first marking).  A minor collection may too (open_stopped,
// collection.cpp, says how it differs: its marks stay, and its snapshot
// queues the remembered set); its finish is a minor collection's.  The
// protocol's states:
//
//   idle       no marking open; nonmoving_write_barrier_enabled is 0
//   marking    the snapshot is taken; the flag is 1: every overwrite of a
//              reference first records the reference it overwrites
//              (updateRemembSetPushClosure_), the lines of every hole a
//              thread takes are fresh, and its objects count as marked, as
//              does every new large object (listed)
//   finishing  the world is stopped again; the flag is 0; the records are
//              drained into the marking, then the collection ends as one
//              of the marking's kind and the state is idle again
//
//   idle -> marking        open_marking, in the snapshot's pause
//   marking -> finishing   the finish the markers' leader asks for once
//                          they are done (begin_finish); a collection asked
//                          for before waits for them and is served by it (a
//                          minor one is folded into it; rt_collect runs a
//                          whole major collection after it)
//   finishing -> idle      the end of that collection (end_marking)
//
// Every transition happens with the world stopped, so a thread reads the
// flag and the state with plain (relaxed) loads: the handshake orders them.
// The snapshot invariant (what the barrier keeps): every object reachable
// when the snapshot was taken is marked at the finish, and so is every
// object allocated since; an object that neither marking nor the records
// reach was unreachable from the snapshot on.  So a reference that the
// program moves from an object not yet scanned into one that never will
// be (a new object) is kept by the record of its overwrite.
#pragma once

#include "collector.h"

namespace gc {

struct Marker;

enum class Marking : uint8_t { idle, marking, finishing };
// Read by the allocating threads (a hole or large object made while
// marking is open is black) and by the sweepers (none runs meanwhile).
inline std::atomic<Marking> mark_state{Marking::idle};

// True while the markers run with the program (between the snapshot's
// pause and the finish's): they then read no object of a fresh line and
// store into no object (an array's cards and descriptor, a variable's
// dirty mark are left to the finish and the next collection); and in the
// snapshot's pause from the start of its marking, whose roots' blocks are
// cleared as they are marked (clear_block).  Written before the markers
// start and after they end (the workers' lock orders it).
inline bool concurrent;
// While the markers run with the program, threads allocate on past the
// trigger (collection_due, policy.h), and the snapshot barrier hands its
// records over to them as they go.
inline std::atomic<bool> markers_running{false};

// The marks of a marking that runs with the program are cleared block by
// block after its snapshot's pause, not in it: each marking opened has an
// epoch of its own (clear_epoch, never reused), and a block whose
// `cleared` is not that epoch still holds the last collection's marks
// (which say "old").  While `clearing`, from the snapshot until the
// markers' leader has cleared every block (clear_blocks), whoever sets,
// reads or takes a mark in a block clears that block first: the pause's
// roots (visit, marking.cpp, with `concurrent` set from the start of the
// snapshot), and the generational barrier's slow path (rt_remember).  The
// barrier's inline test may read a mark left from before, and then takes
// the slow path, which clears the block and finds the object unmarked.
// No other reader of marks runs meanwhile: sweeping is complete before the
// snapshot, and the markers start once clear_blocks is done.
inline uint32_t clear_epoch;
inline std::atomic<bool> clearing{false};
constexpr uint32_t kClearing = UINT32_MAX;
void clear_block_slow(size_t b);
inline void clear_block(uintptr_t a) {
  if (!RT_UNLIKELY(clearing.load(std::memory_order_acquire)) || !in_small(a)) return;
  size_t b = (a - base) / kBlock;
  if (std::atomic_ref<uint32_t>(blocks[b].cleared).load(std::memory_order_acquire) != clear_epoch) clear_block_slow(b);
}

// Sets (or clears) the fresh bits of the lines of [lo, hi), a hole of one
// block.
inline void set_fresh(uintptr_t lo, uintptr_t hi, bool on) {
  BlockMeta &meta = blocks[(lo - base) / kBlock];
  for (size_t l = (lo - base) % kBlock / kLine, e = l + (hi - lo) / kLine; l < e; l++) {
    uint64_t bit = uint64_t{1} << (l & 63);
    if (on)
      __atomic_fetch_or(&meta.fresh[l >> 6], bit, __ATOMIC_RELAXED);
    else
      __atomic_fetch_and(&meta.fresh[l >> 6], ~bit, __ATOMIC_RELAXED);
  }
}

// The snapshot's pause (collection.cpp, open_stopped), in order:
// leader_ready before it is chosen (without the markers' leader, which the
// system may refuse, no marking is left open), begin_snapshot before the
// roots are marked, mark_dirtied after, then open_marking; and once the
// world runs again, start_background.
bool leader_ready();
void begin_snapshot(bool major);
void mark_dirtied(Marker &mk);
void open_marking();
void start_background();

// The finish's pause (collection.cpp, collect_stopped), in order:
// clear_blocks (a forked child finishes without the markers' leader, which
// cleared them), begin_finish, mark_allocated, drain_records; once marking
// is done, keep_dirtied, then end_marking.
void clear_blocks();
void begin_finish();
void mark_allocated(Marker &mk);
void drain_records(Marker &mk);
void keep_dirtied();
void end_marking();

// Waits until the markers running with the program are done; whether they
// are busy; whether the calling thread leads them (its collection only
// asks for their finish).
void wait_for_markers();
bool markers_busy();
bool leads_marking();
// In a forked child: the markers' leader is gone (it is started again).
void background_after_fork();

}  // namespace gc
