// The mutators and the stop-the-world handshake (mutators.cpp): each
// attached thread's record (Mutator) and the list of them, the states a
// thread moves through as it runs, stops at a safe point, waits in a safe
// region or runs code of its own outside the runtime, the publication of a
// stopped thread's boundary, the snapshots of threads outside, and
// stopping and restarting the world.  Attaching and detaching a thread
// (heap_attach, heap_detach) and the C interface's calls (rt_self,
// rt_enter, rt_leave) move a thread into and out of the list.
//
// A record holds, besides the handshake's fields, what other files keep
// per thread: its allocation buffers (allocation.cpp) and its records of
// the barriers (barriers.cpp); each is written only by its own file.
#pragma once

#include "allocation.h"
#include "barriers.h"
#include "collector.h"

extern "C" std::atomic<uint32_t> rt_heap_gc_phase;

namespace gc {

// The handshake.  Every attached thread has a Mutator, whose state says
// whether the collector may scan it:
//
//   RUNNING  the thread may touch the heap; a collection waits for it
//   SAFE     the thread promised not to touch the heap (it sleeps, is in a
//            foreign call, waits for a lock) and published its stack
//            pointer and saved registers
//   PARKED   the thread stopped at a safe point for the collection; also
//            published
//   OUTSIDE  a thread of the C interface between two of its calls
//            (rt_enter, rt_leave): it runs code of its own, which may hold
//            references anywhere in its registers and frames and moves
//            them about, so no boundary it published would hold; a
//            collection asks it for a snapshot
//   ASKED    OUTSIDE, and the collector has sent it the stop signal
//   SNAPPED  the thread's handler of that signal copied its whole stack
//            (registers included) into its record, and it runs on
//
//   RUNNING -> SAFE      heap_enter_safe: publish, then store SAFE
//                        (release)
//   RUNNING -> PARKED    safe point while gc_phase is odd: publish, store
//                        PARKED, sleep until gc_phase is even
//   SAFE|PARKED -> RUNNING   store RUNNING, then look at gc_phase, ordered
//                        as entering a call (below): odd means a collection
//                        began meanwhile, so store SAFE again (the
//                        publication still holds) and wait for it to end
//                        before trying again
//   RUNNING -> OUTSIDE   leaving the outermost call: a release store
//   OUTSIDE -> RUNNING   entering a call: store RUNNING, then look at
//                        gc_phase; odd means park right there
//   OUTSIDE -> ASKED     the collector (compare-and-swap), then the signal
//   ASKED -> SNAPPED     the signal handler, or the thread itself with the
//                        signal blocked when it enters a call first
//   SNAPPED -> OUTSIDE   the collector, before gc_phase turns even
//
// Publication.  A thread that stops running publishes the stack pointer of
// the function that stops it, and the callee-saved registers there: that
// function waits (in a safe region, in the foreign call that follows
// rt_suspendThread, at a safe point) before it returns, so its frame and
// those above it stay as they are until the thread runs again, and every
// reference the thread holds lies in them or in those registers (no other
// register is live across a call).  The publication is a stub
// (rt::heap_enter_safe) that the stopping function calls itself, or tail-
// calls when it has nothing more to do (rt_suspendThread): no frame lies
// between, so the registers the stub finds are that function's.  The stub
// stores them and the stack pointer into the thread's record, then the
// state (release).  rt_safeCall's stub makes the same stores at its own
// entry (RT_PUBLISH_ASM), for its caller.  A thread stopped inside an entry into the collector is
// scanned from the entry instead (publish_stop).  The collector scans the
// record and the stack from the boundary up; what the thread does below
// it meanwhile (a foreign call, a system call) is never read.
//
// Snapshots (docs/architecture.md, "Threads of the C interface", argues
// their soundness).  The stop signal's handler runs on the thread's own
// stack, below the kernel's signal frame (every register of the
// interrupted code) and the interrupted frames, and copies everything
// from its own frame up to the stack's top; the thread runs on, outside
// the runtime, never held up.  The handler refuses (the thread stays
// ASKED, and the collector asks again) on a stack other than the one the
// thread attached on.  The signal (SIGRTMIN+6) is installed with
// SA_RESTART, and unblocked in each thread as it attaches.
//
//   Collector: gc_phase odd (sequentially consistent), then a barrier on
//   every running thread of the process (process_barrier: membarrier), then
//   wait until every other mutator is not RUNNING (acquire), asking each
//   OUTSIDE one for a snapshot, scan, SNAPPED back to OUTSIDE,
//   gc_phase even, wake the sleepers.  A thread that becomes RUNNING
//   (entering a call, leaving a safe region, resuming from a safe point)
//   stores RUNNING and then loads gc_phase, the collector stores gc_phase
//   and then loads the state: at least one side sees the other, so no
//   thread runs unseen in a collection.  The thread orders its store and
//   load by a compiler fence only (a full fence where the system lacks
//   membarrier): the collector's barrier runs on the thread's behalf.
//   Either the barrier came after the thread's store, and the collector
//   finds it RUNNING and waits; or before it, and then before the thread's
//   load too, which finds gc_phase odd.  Becoming SAFE or PARKED needs no
//   such pair: the collector waits until it sees the state, and the
//   release store orders the publication before it.
//
// The collector itself is SAFE while it collects, so a collection is one
// protocol for all threads, and mutators_lock (held by the collector for
// the whole collection) keeps threads from attaching or detaching during
// it; a thread that detaches becomes SAFE first.
enum : uint32_t { RUNNING, SAFE, PARKED, OUTSIDE, ASKED, SNAPPED };

struct Mutator {
  std::atomic<uint32_t> state{RUNNING};  // first: rt::heap_state
  rt_regs *R;
  pthread_t os;         // the thread, for the stop signal
  uintptr_t stack_lo, stack_hi;  // the thread's stack
  uintptr_t sp;         // published boundary (valid while not RUNNING); see stood_idle
  rt_word saved[6];     // callee-saved registers at publication
  // The snapshot (valid while SNAPPED): the stack from snap_sp up, copied
  // into snap (snap_cap bytes, mapped by the signal handler as needed).
  rt_word *snap = nullptr;
  size_t snap_cap = 0, snap_bytes = 0;
  bool snapped = false;  // this collection scans the snapshot
  bool told = false;    // said that it does not answer the stop signal
  bool told_running = false;  // said that it held a collection up, running
  pid_t tid = 0;        // the thread's system id, for those messages
  bool holds = false;   // runs language code through R: never OUTSIDE
  uint32_t calls = 0;   // else: depth of calls of the C interface
  // Inside a collector entry: where its stub left the caller's registers
  // (see "Entries into the collector" in collection.cpp), 0 elsewhere.
  uintptr_t entry = 0;
  Buffer buffer;    // allocation.h
  Records records;  // barriers.h
  // Its stack was left out of the open marking's snapshot (it waited):
  // before it runs on, it records what it holds (heap_woken).
  std::atomic<bool> unscanned{false};
  Mutator *prev = nullptr, *next = nullptr;
};

inline std::mutex mutators_lock;
inline Mutator *mutators;
inline std::atomic<uint32_t> &gc_phase = rt_heap_gc_phase;
// Read at every call of the C interface and by rt_self: initial-exec, so
// that reading it is one instruction, not a call into the dynamic linker.
__attribute__((tls_model("initial-exec"))) inline thread_local Mutator *self_mutator;

// Makes gc_phase odd and waits until no other mutator runs, asking those
// outside for snapshots (collect_lock and mutators_lock held).  For a
// fork (snapshots false) a thread outside needs nothing: it runs no
// runtime code, and entering a call it parks.
void stop_the_world(bool snapshots = true);
// Before gc_phase turns even again: nothing is due for the collection
// any more, and the threads that answered with a snapshot are outside.
void restart_the_world_prep();
// Installs the stop signal's handler (start-up), and registers the
// process for membarrier (start-up, and again in a forked child).
void init_handshake();
void register_process_barrier();
// Installs the handlers that stop the world around fork() (fork.cpp).
void init_fork();

// Publishes a thread that stops for a collection in the function that
// this is inlined into (park, collect), and stores `state`.  Inside a
// collector entry (see "Entries into the collector" below) the boundary is
// the entry instead: the caller's callee-saved registers lie just above
// it, and the entry's own frames below it are neither copied nor read.
__attribute__((always_inline)) inline void publish_stop(Mutator *m, uint32_t state) {
  if (!m->entry) {
    rt::heap_enter_safe(m->R, static_cast<int>(state));
  } else {
    memset(m->saved, 0, sizeof m->saved);
    m->sp = m->entry;
    m->state.store(state, std::memory_order_release);
  }
}

// SAFE|PARKED -> RUNNING (rt::heap_leave_safe).
inline void resume(Mutator *m) { rt::heap_leave_safe(m->R); }

// Parks the thread for the collection under way.
void park(Mutator *m);
// The thread's stop for a collection under way, if any.
inline void safepoint_now(Mutator *m) {
  if (m && (gc_phase.load(std::memory_order_relaxed) & 1)) park(m);
}

// ------------------------------------------------------------ entries
//
// The thread is inside a collector entry, entered at `entry`.  An entry
// entered again meanwhile (a finalizer that allocates, run by the
// collection this one asked for) scans from its own, deeper entry.
struct Entered {
  Mutator *m;
  uintptr_t outer;
  Entered(Mutator *m, uintptr_t entry) : m(m), outer(m ? m->entry : 0) {
    if (m) m->entry = entry;
  }
  ~Entered() {
    if (m) m->entry = outer;
  }
};

// ---------------------------------------------------- a stopped thread

// The boundary a stopped thread published, without the tag of
// stood_idle.
inline uintptr_t published_sp(const Mutator *m) { return m->sp & ~uintptr_t{1}; }
// Whether a thread that parked at the last collection has run no code
// since (see "Generations"): it has published no boundary since.
inline bool stood_idle(const Mutator *m) { return !m->snapped && (m->sp & 1); }
template <class F>
inline NO_SANITIZE_SCAN void each_word(uintptr_t lo, uintptr_t hi, F &f) {
  lo = (lo + 7) & ~uintptr_t{7};
  for (uintptr_t a = lo; a + 8 <= hi; a += 8) f(*reinterpret_cast<const rt_word *>(a));
}
template <class D, class W>
inline void each_root_of(Mutator *m, D &&direct, W &&waited) {
  for (rt_word w : m->saved) direct(w);
  auto range = [&](uintptr_t lo, uintptr_t hi) { each_word(lo, hi, direct); };
  rt_tso *t = m->R ? m->R->tso : nullptr;
  if (t)
    rt::for_each_stack_range(t, published_sp(m), m->stack_hi, range);
  else
    range(published_sp(m), m->stack_hi);
  if (m->R) range(reinterpret_cast<uintptr_t>(m->R), reinterpret_cast<uintptr_t>(m->R + 1));
  if (t) {
    size_t n;
    const rt_word *on = rt::waited_objects(t, &n);
    for (size_t k = 0; k < n; k++) waited(on[k]);
  }
}

}  // namespace gc
