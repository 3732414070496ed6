// The barriers' slow paths: the generational barrier that logs an old
// object written to, and the snapshot barrier that records what a store
// overwrites while marking is open; and their records (barriers.h).

#include "barriers.h"

#include "concurrent.h"
#include "mutators.h"
#include "sweeping.h"

using namespace gc;

namespace {

// Appends x to one of the calling thread's records, or, for a thread
// without one (no register table), to the shared record under log_lock.
// Out of line: the barriers' early ways out keep a frame of their own size.
template <class T>
__attribute__((noinline)) void append_record(rt_regs *R, std::vector<T> Records::*record, T x) {
  auto *m = R ? static_cast<Mutator *>(R->heap) : self_mutator;
  if (m) return (m->records.*record).push_back(x);
  std::lock_guard<std::mutex> g(log_lock);
  (shared_records.*record).push_back(x);
}

template <class T>
void hand_over(std::vector<T> &from, std::vector<T> &to) {
  to.insert(to.end(), from.begin(), from.end());
  from.clear();
}

}  // namespace

void gc::hand_over_records(Mutator *m) {
  hand_over(m->records.log, shared_records.log);
  hand_over(m->records.overwritten, shared_records.overwritten);
  hand_over(m->records.dirtied, shared_records.dirtied);
}

void gc::drop_logs() {
  for (Mutator *m = mutators; m; m = m->next) m->records.log.clear();
  shared_records.log.clear();
}

void rt::note_dirtied(rt_regs *R, rt_obj *v) { append_record(R, &Records::dirtied, v); }

extern "C" {

// The snapshot barrier: while marking is open, the reference a store is
// about to overwrite is recorded (any word: one that names no object is
// dropped when the records are drained).
// A thread hands its record to the markers every kHandOver references
// while they run (the shared record, which their leader drains before it
// asks for the finish), so that the finish's pause marks only what was
// overwritten since.
void updateRemembSetPushClosure_(rt_regs *R, rt_word overwritten) {
  if (__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) == 0 || !in_heap(overwritten)) return;
  append_record(R, &Records::overwritten, overwritten);
  constexpr size_t kHandOver = 64;
  auto *m = R ? static_cast<Mutator *>(R->heap) : nullptr;
  if (m && m->records.overwritten.size() >= kHandOver && markers_running.load(std::memory_order_relaxed)) {
    std::vector<rt_word> &mine = m->records.overwritten, &shared = shared_records.overwritten;
    std::lock_guard<std::mutex> g(log_lock);
    shared.insert(shared.end(), mine.begin(), mine.end());
    mine.clear();
  }
}

// The barrier's slow path: o is in the heap and may be old.  A large
// object made while marking is open is marked from the start, so that
// markers never read it while its maker writes it: its mark stays.
static __attribute__((noinline)) void remember_slow(rt_regs *R, rt_obj *o) {
  // A block left to sweep still holds the last collection's marks: a young
  // object it found is marked there, but becomes a survivor (no mark) when
  // swept.  Taking that mark now would have the sweep drop the object.
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  settle_block(a);
  // Likewise the large objects' sweep, right after the pause, reads their
  // marks: a mark taken before would have it free the object.
  if (!in_small(a)) settle_large();
  // And a block the open marking has not cleared yet: its marks are the
  // last collection's.
  clear_block(a);
  if (!is_marked(o)) return;  // young, a survivor, logged already
  if (!in_small(a) && __atomic_load_n(&pages[(a - large_base) / kPage].fresh, __ATOMIC_RELAXED)) return;
  // Other threads may store the descriptor meanwhile (a variable's dirty
  // mark): read once, atomically.
  const rt_info *i = reinterpret_cast<const rt_info *>(rt::atom(o->info).load(std::memory_order_relaxed)) - 1;
  if (i->kind == RT_ARRAY || i->kind == RT_SMALLARRAY) {
    // An array keeps its mark: it is read by its cards, all dirty now, and
    // listed at the next collection (the log takes it there).
    if (i->kind == RT_ARRAY) memset(rt_array_cards(rt_ref(o, 0)), 1, rt_array_of(rt_ref(o, 0))->card_bytes);
    if (!dirty_array_state(i)) rt::atom(o->info).store(RT_DESC(*settled_array_state(i, true)));
  } else if (!take_mark(o)) {
    return;  // another thread logged it first
  }
  append_record(R, &Records::log, o);
}

// Most calls find the object young or logged already: that answer costs a
// map byte, without the slow path's frame.  While marking is open the
// caller's store is fenced before the look at the mark: the markers set
// marks with a locked instruction and then read the fields (set_mark), so
// either the marker reads the store or this finds the mark and logs.
void rt_remember(rt_regs *R, rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (!in_heap(a)) return;  // static
  if (RT_UNLIKELY(__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0))
    std::atomic_thread_fence(std::memory_order_seq_cst);
  if (in_small(a) && rt_young_small(o)) return;
  remember_slow(R, o);
}

}  // extern "C"
