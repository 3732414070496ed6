// Marking (marking.cpp): the parallel markers and the work they share, the
// marks they set, the roots a collection marks from (threads' stacks and
// records, root ranges, the runtime's tables, the remembered set of a
// minor collection), ephemerons, blocked threads, finalizers, and what a
// collection leaves recorded for the next one (the logged promoted
// objects, the list of old arrays).  A collection (collection.cpp) runs
// these steps with the world stopped; the markers' leader
// (concurrent.cpp) runs mark_all beside the program.
#pragma once

#include "collector.h"
#include "concurrent.h"

namespace gc {

// Parallel marking.  Each marker drains a local stack of objects whose
// mark bit it set (so an object is pushed about once per collection: see
// set_mark), and keeps its oldest entries (in a tree, the largest
// subtrees) in a shared part of its own, from which idle markers take
// half at a time.  Why every marker's own shared part rather than one
// pool: on a loaded machine a marker loses its processor at any moment,
// and the work it has shared stays within reach of the others; and
// markers taking work contend for that marker's lock alone.  A local
// stack that grows past kSpill hands its oldest kChunk entries to its
// shared part; the stacks grow on the C++ heap, so marking never
// overflows, loses work or grows the native stack, whatever the shape of
// the data.  Marking ends when every marker is idle and no shared part
// holds anything.
constexpr size_t kChunk = 1024;
constexpr size_t kSpill = 4 * kChunk;

// On a cache line of its own: every push and pop writes the stack's
// bounds, and markers sharing a line would take it from each other at
// every object.
struct alignas(64) Marker {
  std::vector<rt_obj *> stack;
  // The shared part: entries [head, shared.size()) of `shared`, oldest
  // first, guarded by `lock` (a spin lock: held for a copy of a few
  // entries); `nshared`, their number, is read without it.
  std::vector<rt_obj *> shared;
  size_t head = 0;
  size_t nshared = 0;
  uint8_t lock = 0;
  // Generations: arrays that end this collection old and were ever
  // mutable (for old_arrays), and objects that end it old while they refer
  // to young ones (logged once the sweep is over).
  std::vector<rt_obj *> arrays, relog;
  std::vector<rt_obj *> held;  // survivors that stay survivors (holding)
  std::vector<rt_obj *> split;  // old arrays it cut into pieces, settled once marking is done
  size_t scanned = 0;  // bytes of the objects it read in this collection (for the policy)
  // Its account of the current job (rt::marking_counts): time idle (ns),
  // entries taken from others, entries shared.
  uint64_t idle_ns = 0, stolen = 0, shared_count = 0;
};

// Hands the oldest n entries of mk's stack to its shared part.
void share(Marker &mk, size_t n = kChunk);
// Pushes an object whose mark the caller set, spilling as the stack grows.
inline void push(Marker &mk, rt_obj *o) {
  mk.stack.push_back(o);
  if (mk.stack.size() >= kSpill) share(mk);
}

// Sets the mark of o; true if this call set it.
// Looks before it writes: an object that many others refer to (a shared
// constant, a common tail) is found marked by a plain read, without every
// marker taking its map line exclusively in turn.  The mark is a plain
// store, not a locked read-modify-write (which costs more than the rest of
// visiting an object): while markers run nothing else writes a map byte,
// so two markers racing on one object both store the same value, and the
// worst outcome is that both scan it, which marks nothing twice.
//
// While the markers run with the program the barrier (rt_remember) takes
// marks, and the mark is a locked read-modify-write instead, for two
// reasons.  A plain store could put back a mark that a barrier took since
// the look, and the finish would not read that logged object again.  And
// it orders the mark before the marker's reads of the object's fields,
// as the barrier's fence orders a mutator's store before its look at the
// mark (barriers.cpp): of a store racing with the marking of its object,
// either the marker reads the stored reference or the barrier finds the
// mark and logs the object.  Both plain, each side's store could wait in
// its processor's store buffer while its load went ahead, and an old
// object would end the finish holding a young one unlogged.
inline bool set_mark(rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (in_small(a)) {
    uint8_t *b = &omap[(a - base) / kGranule];
    uint8_t v = __atomic_load_n(b, __ATOMIC_RELAXED);
    if (v & kMarked) return false;
    if (RT_UNLIKELY(concurrent)) return !(__atomic_fetch_or(b, kMarked, __ATOMIC_SEQ_CST) & kMarked);
    __atomic_store_n(b, static_cast<uint8_t>(v | kMarked), __ATOMIC_RELAXED);
    return true;
  }
  std::atomic<uint8_t> &mark = pages[(a - large_base) / kPage].mark;
  if (mark.load(std::memory_order_relaxed)) return false;
  return mark.exchange(1, std::memory_order_relaxed) == 0;
}

// Whether an object the running collection has marked ends it old: all
// but the young objects of the small space, which become survivors, and
// the survivors held for idle threads, which stay survivors (holding,
// marking.cpp: set from the marking of the idle threads' roots to the end
// of marking).
inline bool holding = false;
inline bool ends_old(const rt_obj *o) {
  auto a = reinterpret_cast<uintptr_t>(o);
  return !young(a) && !(holding && survivor(a));
}

// ------------------------------------------------------------ markers

// Runs job(0..n-1) on the collector (0) and n-1 helpers, or fewer where
// the system refuses helpers; gather_markers starts them, and says how
// many of n can run.
void run_parallel(unsigned n, void (*job)(unsigned));
unsigned gather_markers(unsigned n);
// The markers a job on `bytes` of heap pays for.
unsigned markers_for(size_t bytes);
// In each pause: room for a marker per processor (or as many as the
// program set, rt_heap_set_markers: set_markers, space_lock held).
void prepare_markers();
void set_markers(unsigned n);
// The markers the pause's marking takes, from what it is expected to mark.
void size_marking(size_t bytes);
// The collecting thread's marker, which the roots are marked onto.
Marker &root_marker();
// Shares the root marker's work for the others to take; marks until no
// work is left anywhere, on every marker.
void spread(Marker &mk);
void mark_all();
// Marks what a root word names (any word: one that names no object is
// dropped).
void root_word(Marker &mk, rt_word w);
// In a forked child: the markers are gone (they start again); what their
// lists hold stays.
void markers_after_fork();

// ------------------------------------------------ a collection's steps

// A major collection starts from no marks: those of the given blocks and
// of the large space are cleared (clear_large_marks alone: the snapshot,
// whose blocks are cleared as the world runs).
void clear_marks(const std::vector<uint32_t> &blocks);
void clear_large_marks();
// The remembered set of a minor collection, marked before the roots.
void scan_remembered(Marker &mk);
// The roots of every thread, the runtime's tables and root ranges; at a
// major collection the threads that wait in a way only a full trace
// decides are deferred; at the snapshot (`snapshot`) the threads that
// stood idle are read at once, and the root ranges' pieces are marked on
// the collecting thread alone (scan_root_pieces).  roots_lock held from
// here to the end of the marking from them.
void scan_roots(Marker &mk, bool major, bool snapshot);
void scan_root_pieces(Marker &mk);
// Marks from the roots on every marker, then what only threads that stood
// idle reach, holding their survivors (see "Generations"); then settles
// the large old arrays whose dirty cards the markers read in pieces.
void mark_from_roots();
void settle_card_arrays();
// The bytes of the objects the markers read since reset_scanned (what a
// collection marked, for the policy).
void reset_scanned();
size_t scanned_bytes();
// The snapshot leaves its deferred threads unscanned: each records its
// roots itself if it runs before the finish (heap_woken).
void leave_deferred_unscanned();
// Ephemerons, blocked threads, finalizers and weak pointers, until
// nothing more is marked; then what the threads found stuck reach, and
// what dead objects with finalizers reach.
void settle_all();
// The end of marking: the held survivors go to the sweep (hand_over_held).
void end_holding();
void hand_over_held(std::vector<rt_obj *> &to);
// After the sweep: logs what ends the collection old while the next one
// must read it again (see "Generations"), and lists the old arrays.
void record_promoted(bool major);
// Old arrays that were ever mutable, sorted (read by the heap check).
const std::vector<rt_obj *> &old_array_list();
// Once the world runs again: threads found stuck are told; finalizers
// of objects found dead run.
void tell_stuck();
void add_finalizer(rt_obj *o, void (*fn)(void *obj, void *data), void *data);
void run_finalizers();

}  // namespace gc
