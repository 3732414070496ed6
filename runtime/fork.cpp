// fork() and the heap (mutators.h, init_fork): the world stopped around
// it, and in the child every thread but the forking one dropped.
//
// fork() copies only the calling thread.  The runtime stops the world
// around it as for a collection (pthread_atfork), so that every other
// thread is at a safe point, in a safe region or outside the runtime, none
// holding a runtime lock or halfway through changing a runtime table; the
// child then drops every other thread: its mutator record, its buffer,
// its claims on suspended computations (evaluated afresh when demanded,
// as after an asynchronous exception), its wait (threads_after_fork), and
// the collector's helper threads, which it starts again when it needs
// them.  So the child is a working program with one thread.

#include "allocation.h"
#include "collection.h"
#include "concurrent.h"
#include "marking.h"
#include "mutators.h"
#include "roots.h"
#include "sweeping.h"

using namespace gc;

namespace {

struct ForkState {
  Mutator *me;
  uint32_t was;  // the forking thread's state before the fork
  bool outside;  // it was outside the runtime (a thread of the C interface)
};
ForkState forking;

void fork_prepare() {
  Mutator *me = self_mutator;
  forking = {me, RUNNING, me && !me->holds && me->calls == 0};
  if (forking.outside) rt::heap_inside(me->R);
  if (me && (forking.was = me->state.load(std::memory_order_relaxed)) == RUNNING) {
    // Safe while it waits for a collection under way to end.
    rt::heap_enter_safe(me->R);
  }
  // The markers end before the fork (a child has none); a finish that
  // follows is the child's or the parent's next collection.
  for (;;) {
    wait_for_markers();
    collect_lock.lock();
    if (!markers_busy()) break;
    collect_lock.unlock();
  }
  mutators_lock.lock();
  stop_the_world(false);
}

// The world runs again; the forking thread is as it was.
void fork_restart() {
  restart_the_world_prep();
  gc_phase.fetch_add(1, std::memory_order_seq_cst);
  futex_wake_all(&gc_phase);
  mutators_lock.unlock();
  collect_lock.unlock();
  Mutator *me = forking.me;
  if (!me) return;
  if (forking.was == RUNNING) resume(me);
  if (forking.outside) me->state.store(OUTSIDE, std::memory_order_release);
}

void fork_parent() { fork_restart(); }

// Takes back a claim of a gone thread: the computation reads as not yet
// evaluated, as after an asynchronous exception.
void unclaim(rt_obj *o, rt_word claimer) {
  if (!o || o->info == 0 || in_heap(o->info)) return;
  unsigned kind = rt_info_of(o)->kind;
  if (kind != RT_THUNK && kind != RT_CAF) return;
  rt::atom(reinterpret_cast<rt_thunk_obj *>(o)->state).compare_exchange_strong(claimer, 0);
}

// A thread evaluating a computation has it on its stack (or in its
// published registers): every word of a gone thread that names one it
// had claimed unclaims it.  Constants computed on first use may lie
// outside the heap: the list of claimed ones is read.
NO_SANITIZE_SCAN void unclaim_range(uintptr_t lo, uintptr_t hi, rt_word claimer) {
  for (uintptr_t a = (lo + 7) & ~uintptr_t{7}; a + 8 <= hi; a += 8)
    unclaim(object_at(*reinterpret_cast<const rt_word *>(a), true), claimer);
}
void unclaim_all_of(Mutator *m) {
  rt_tso *t = m->R ? m->R->tso : nullptr;
  uint32_t st = m->state.load(std::memory_order_relaxed);
  if (!t || (st != SAFE && st != PARKED)) return;  // outside: no claim
  auto claimer = reinterpret_cast<rt_word>(t);
  auto words = [&](const rt_word *w, size_t n) {
    unclaim_range(reinterpret_cast<uintptr_t>(w), reinterpret_cast<uintptr_t>(w + n), claimer);
  };
  words(m->saved, sizeof m->saved / sizeof m->saved[0]);
  rt::for_each_stack_range(t, published_sp(m), m->stack_hi,
                           [&](uintptr_t lo, uintptr_t hi) { unclaim_range(lo, hi, claimer); });
  rt::for_each_claimed_caf([](rt_obj *caf, void *c) { unclaim(caf, reinterpret_cast<rt_word>(c)); }, t);
}

void fork_child() {
  Mutator *me = forking.me;
  // membarrier's registration is not inherited.
  register_process_barrier();
  for (Mutator *m = mutators; m; m = m->next)
    if (m != me) unclaim_all_of(m);
  rt::threads_after_fork(me ? me->R : nullptr);
  for (Mutator *m = mutators, *next; m; m = next) {
    next = m->next;
    if (m == me) continue;
    if (m->prev) m->prev->next = m->next; else mutators = m->next;
    if (m->next) m->next->prev = m->prev;
    drop_buffers(m);
    hand_over_records(m);  // read by the next collection
    hand_over_black(m);
    if (m->snap) munmap(m->snap, m->snap_cap);
    rt::free_regs(m->R);
    delete m;
  }
  markers_after_fork();
  background_after_fork();
  sweepers_after_fork();
  fork_restart();
}

}  // namespace

void gc::init_fork() { pthread_atfork(fork_prepare, fork_parent, fork_child); }
