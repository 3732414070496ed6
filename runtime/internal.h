// Runtime internals shared by the runtime's own translation units.
#pragma once

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <utility>

#include "quon/rt/core.h"
#include "quon/rt/array.h"

#define RT_LIKELY(x) __builtin_expect(!!(x), 1)
#define RT_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace rt {

// A lock for short critical sections inside collected objects: zeroed
// memory is an unlocked lock, and nothing needs to be destroyed when the
// collector reclaims the object.
struct SpinLock {
  std::atomic<uint32_t> v;
  void lock();
  void unlock() { v.store(0, std::memory_order_release); }
};
struct Locked {
  SpinLock &l;
  explicit Locked(SpinLock &s) : l(s) { l.lock(); }
  ~Locked() { l.unlock(); }
};

struct Waiter;
struct Throw;
struct StackSwitch;

// ------------------------------------------------------------------ heap
//
// What the rest of the runtime asks of the collected heap (collector.h and
// the collector's files it names; docs/architecture.md draws it).

void heap_init();
// Runs fn(ctx) while no collection runs: for runtime threads that are not
// mutators (the transaction timer) but read or write words of thread
// objects and register tables, which a collection scans.
void heap_exclusive(void (*fn)(void *), void *ctx);
// The calling thread joins (leaves) the threads the collector stops and
// scans; R is its register table, scanned with its stack.  holds: the
// thread runs language code through R (a forked thread, or one that asked
// for R with rt_self), so it is a mutator all along, never outside; else
// it attached through the C interface and is running until its first
// call ends.
void heap_attach(rt_regs *R, bool holds);
void heap_detach(rt_regs *R);
rt_regs *new_regs();
void free_regs(rt_regs *R);
int create_thread(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg);

// Safe regions: between heap_enter_safe and heap_leave_safe the thread
// touches no heap object and creates no reference (it sleeps, waits for a
// lock, runs a foreign call); a collection does not wait for it and scans
// it from the stack pointer of the function that called heap_enter_safe,
// with the callee-saved registers of that call.  That function's frame and
// those above it must stay as they are until it leaves: it calls
// heap_enter_safe itself (inline code counts as its own) and leaves before
// it returns, or it tail-calls heap_enter_safe with nothing more to do
// (rt_suspendThread).  Leaving waits for a collection under way.  Neither
// takes a lock or a locked instruction (mutators.h, "The handshake").
// `state` is the collector's: kHeapSafe outside it; the stub has the type
// of rt_suspendThread so that it can be tail-called from there.
constexpr uint32_t kHeapRunning = 0, kHeapSafe = 1;
void heap_enter_safe(rt_regs *R, int state = kHeapSafe);
inline void heap_leave_safe(rt_regs *R);
// An asymmetric barrier, for a store and a load on each of two sides where
// one side runs far more often than the other.  The rare side calls
// process_barrier(): a memory barrier that every running thread of the
// process executes (membarrier).  The common side calls light_barrier():
// a compiler fence where that barrier exists, a full fence otherwise.
extern bool have_process_barrier;
void process_barrier();
inline void light_barrier() {
  if (RT_LIKELY(have_process_barrier))
    std::atomic_signal_fence(std::memory_order_seq_cst);
  else
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
extern "C" std::atomic<uint32_t> rt_heap_gc_phase;  // odd: a collection is under way
// The thread's state in the handshake: the first word of the collector's
// record of the thread.
inline std::atomic<uint32_t> &heap_state(rt_regs *R) { return *static_cast<std::atomic<uint32_t> *>(R->heap); }
// The thread becomes RUNNING; true when a collection is under way, which
// it must wait for.  A store and then a load, ordered by the collector's
// barrier, which it runs after it makes gc_phase odd (mutators.h, "The
// handshake").
inline bool heap_run_sees_collection(std::atomic<uint32_t> &state) {
  state.store(kHeapRunning, std::memory_order_relaxed);
  light_barrier();
  return rt_heap_gc_phase.load(std::memory_order_acquire) & 1;
}
// SAFE again until the collection under way ends, then RUNNING.
void heap_wait_to_run(rt_regs *R);
inline void heap_leave_safe(rt_regs *R) {
  if (RT_UNLIKELY(heap_run_sees_collection(heap_state(R)))) heap_wait_to_run(R);
}
// Stops here for a collection that another thread has asked for.  An
// entry into the collector (collection.cpp) of its own name.
void heap_safepoint_slow(rt_regs *R) __asm__("rt_heap_safepoint_slow");
inline void heap_safepoint(rt_regs *R) {
  if (RT_UNLIKELY(rt_heap_gc_phase.load(std::memory_order_relaxed) & 1)) heap_safepoint_slow(R);
}
// The calling thread's register table when it is attached and running
// (not in a safe region, not outside the runtime), else null.
rt_regs *heap_running();
// A thread of the C interface that is outside the runtime becomes a
// mutator (it may wait for a collection under way); any other thread is
// left as it is.  rt_enter does this for the outermost call.
void heap_inside(rt_regs *R);

// The snapshot barrier (concurrent.h, "Marking while the program runs"):
// the runtime's own stores call it with each reference (or ambiguous word)
// they are about to overwrite or drop, the arrays' writers through the
// wrappers' protocol.  One load and a test while no marking is open.
inline void overwrite_barrier(rt_regs *R, rt_word old) {
  if (__builtin_expect(__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0, 0))
    updateRemembSetPushClosure_(R, old);
}
inline void overwrite_barrier(rt_regs *R, const rt_word *words, size_t n) {
  if (__builtin_expect(__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0, 0))
    for (size_t k = 0; k < n; k++) updateRemembSetPushClosure_(R, __atomic_load_n(words + k, __ATOMIC_RELAXED));
}
// A mutable variable dirtied (dirty_MUT_VAR): listed until a collection
// leaves it clean, since writes to a dirty one report nothing.
void note_dirtied(rt_regs *R, rt_obj *v);
// The runtime's own functions without a register table that touch the
// heap or take a lock of the runtime run as a call of the C interface
// (rt_enter, rt_leave), so that a thread outside the runtime never holds
// either when a collection or a fork stops the world.  Only those that
// need a register table (attach) attach a thread that is not attached:
// the others may run in a thread that never attached or has detached
// (the last forked thread, checking whether the others are stuck).
rt_regs *enter_if_attached();
struct Inside {
  rt_regs *R;
  explicit Inside(bool attach = false) : R(attach ? rt_enter() : enter_if_attached()) {}
  ~Inside() {
    if (R) rt_leave(R);
  }
  Inside(const Inside &) = delete;
  Inside &operator=(const Inside &) = delete;
};

// A safe region for the rest of the enclosing block, unless the thread is
// in one already.  Inlined always, so that heap_enter_safe is called from
// the function holding the region, whose frame stays until it ends.
struct SafeRegion {
  rt_regs *R;
  __attribute__((always_inline)) SafeRegion() : R(heap_running()) {
    if (R) heap_enter_safe(R);
  }
  ~SafeRegion() {
    if (R) heap_leave_safe(R);
  }
  SafeRegion(const SafeRegion &) = delete;
  SafeRegion &operator=(const SafeRegion &) = delete;
};

// Memory the runtime owns outside the heap whose words may be references:
// scanned, each word taken as a possible reference, until freed.  Zeroed.
void *root_alloc(size_t bytes);
void root_free(void *p);
// An allocator for runtime tables kept in such memory.
template <class T>
struct RootAllocator {
  using value_type = T;
  RootAllocator() = default;
  template <class U>
  RootAllocator(const RootAllocator<U> &) {}
  T *allocate(size_t n) { return static_cast<T *>(root_alloc(n * sizeof(T))); }
  void deallocate(T *p, size_t) { root_free(p); }
  template <class U>
  bool operator==(const RootAllocator<U> &) const { return true; }
};

// Hooks the collector calls with the world stopped.  A root scanner hands
// every reference of a runtime table to `visit`.  A weak sweeper runs after
// marking and drops what `alive` says is dead.  An ephemeron scanner hands
// over the value of every pair whose key `alive` says is marked; it is
// called again until a round adds nothing.
using Visit = void (*)(void *vctx, rt_word ref);
using Alive = bool (*)(const void *obj);
struct RootScanner {
  void (*fn)(void *ctx, Visit visit, void *vctx);
  void *ctx;
};
struct WeakSweeper {
  void (*fn)(void *ctx, Alive alive);
  void *ctx;
};
struct EphemeronScanner {
  void (*fn)(void *ctx, Alive alive, Visit visit, void *vctx);
  void *ctx;
};
// A finalize scanner runs once the ephemerons have settled: it hands over
// what must outlive this collection to be finalized (without deciding yet
// that anything dies); marking, the ephemerons and the waits of blocked
// threads then settle again, and `settled` (if any) is told what is marked
// at that point.  Threads found stuck are then kept alive with all they
// reach (see "blocked indefinitely" below), and only after that do the weak
// sweepers decide what died: an object that a stuck thread still reaches is
// never finalized under it.
struct FinalizeScanner {
  void (*fn)(void *ctx, Alive alive, Visit visit, void *vctx);
  void *ctx;
  void (*settled)(void *ctx, Alive alive) = nullptr;
};
void add_finalize_scanner(FinalizeScanner s);
QN_TEST_EXPORT void add_root_scanner(RootScanner s);
void add_weak_sweeper(WeakSweeper s);
void add_ephemeron_scanner(EphemeronScanner s);

// Blocked indefinitely, decided by reachability (threads.cpp, for the
// collector).  A forked thread waiting in a mailbox, a port or a
// transaction's retry, not yet served and with nothing to raise, can only
// be woken by a thread that reaches what it waits on.  The collector leaves
// its stack and register table out of the roots and counts them only once
// one of the objects it waits on is marked; threads still left when marking
// has settled are stuck: they are marked after all (with everything they
// reach) and get the blocked-indefinitely exception of their wait once the
// world runs again.  Holding a thread's ThreadId# keeps its object, not its
// stack: the holder may kill the thread but never serve its wait.
struct DeferredWait {
  const rt_word *on;  // the objects waited on (untagged references)
  size_t n;
  uint64_t seq;       // the thread's wait_seq at the collection
  rt_word exc;        // the exception a stuck thread gets
};
// With the world stopped: whether t's stack may wait for one of the objects
// in *d to be found reachable.
bool deferrable_wait(const rt_tso *t, DeferredWait *d);
// The objects a blocked thread waits on, scanned with its stack (the
// variables of a transaction's retry live in no collected object), or null.
const rt_word *waited_objects(const rt_tso *t, size_t *n);
// After the world has restarted, no collection running meanwhile: raises
// exc in t, as an asynchronous exception, if t is still in wait `seq`.
void force_stuck(rt_tso *t, uint64_t seq, rt_word exc);

// An object of n words with every word 0: for the runtime's own kinds
// (thread objects, mailboxes, weak pointers, regions) whose many fields
// start at 0.  rt_alloc leaves memory as it finds it (quon/rt/core.h).
inline rt_obj *alloc_cleared(rt_regs *R, size_t nwords) {
  rt_obj *o = rt_alloc(R, nwords);
  memset(o, 0, nwords * sizeof(rt_word));
  return o;
}

// A minor collection now (docs/architecture.md, "Generations"): what the
// tests of the barriers ask for.  An entry into the collector.
QN_TEST_EXPORT void collect_minor() __asm__("rt_heap_collect_minor");
// A major collection that takes the snapshot and leaves marking open, the
// program running with the snapshot barrier on and the markers marking,
// until the finish (concurrent.h, "Marking while the program runs").  An
// entry into the collector.
QN_TEST_EXPORT void open_marking() __asm__("rt_heap_open_marking");
// Holds the markers of a marking opened meanwhile from starting until as
// many calls with false: a test's overwrites then come before the
// markers read anything.
QN_TEST_EXPORT void hold_marking(bool hold) __asm__("rt_heap_hold_marking");
// Calls fn(ctx) (none when null) on the thread that collected, once the
// world runs again and before the large objects' pages are swept: a test's
// threads then run beside a sweep that is still to come.
QN_TEST_EXPORT void before_large_sweep(void (*fn)(void *), void *ctx) __asm__("rt_heap_before_large_sweep");
// For the benchmarks: whether automatic major collections of a large heap
// mark with the program running (the default) or stopped; how long the
// last marking that ran with the program took on the markers.
QN_TEST_EXPORT void mark_concurrently(bool on) __asm__("rt_heap_mark_concurrently");
QN_TEST_EXPORT uint64_t last_marking_ns() __asm__("rt_heap_last_marking_ns");
// For the benchmarks: how many blocks were swept so far by each kind of
// sweeper (sweeping.cpp, SweptBy), indexed by it, then the processor time
// the sweepers took (ns); and, for them and the tests, whether the blocks
// a collection leaves are swept ahead on threads of the collector's own
// (the default) or only lazily.
QN_TEST_EXPORT void sweep_counts(uint64_t counts[6]) __asm__("rt_heap_sweep_counts");
QN_TEST_EXPORT void sweep_ahead(bool on) __asm__("rt_heap_sweep_ahead");
// For the tests of the sweepers' handshake: held, a sweeper stops halfway
// through its next block of the next collection's sweep and waits there,
// holding it, until released; how many wait so.
QN_TEST_EXPORT void hold_sweepers(bool hold) __asm__("rt_heap_hold_sweepers");
QN_TEST_EXPORT unsigned sweepers_held() __asm__("rt_heap_sweepers_held");
// For the benchmarks: where the latest pauses went.  Each pause is
// kPauseWords words, oldest first: its kind, then the nanoseconds of each
// of its steps.
enum PauseKind : uint64_t { kPauseMinor, kPauseMajor, kPauseSnapshot, kPauseFinish };
enum PauseStep : unsigned {
  kPauseKind,       // a PauseKind
  kPauseStop,       // waiting for every other thread to stop
  kPauseSweep,      // completing the last collection's sweep
  kPauseBuffers,    // retiring the threads' buffers, choosing the blocks to sweep
  kPauseClear,      // clearing the marks of a major collection
  kPauseAllocated,  // marking what was allocated while marking ran
  kPauseRecords,    // the overwritten references and the logs recorded meanwhile
  kPauseRoots,      // the roots (and at a minor collection the remembered set)
  kPauseMark,       // marking from them
  kPauseSettle,     // ephemerons, waits, finalizers, weak pointers
  kPauseRest,       // the lists of blocks, the restart
  kPauseWords
};
QN_TEST_EXPORT size_t pause_steps(uint64_t *out, size_t max) __asm__("rt_heap_pause_steps");
// A thread whose wait ends calls this before it runs on (threads.cpp,
// block): if the open marking's snapshot left its stack out, it records
// its roots (concurrent.h, "Marking while the program runs").
void heap_woken(rt_regs *R);

// The start of the heap object that holds address p, or null.
void *heap_object_base(const void *p);
// A block of a compact region: an object the collector finds from any
// address inside it and never scans beyond its private header.
rt_obj *alloc_region_block(rt_regs *R, size_t nwords);

}  // namespace rt

// A language thread.  The object is a ThreadId# in the collected heap; the
// register table points to it and, while the OS thread runs, it points back.
// Its thread state machine is drawn in quon/rt/threads.h.  `lock` guards status,
// regs, the exception queue, forced and in_call.
//
// The references come first (kTsoRefs of them, as rt_tso_info says); every
// word after them is the runtime's own: pointers to memory it manages
// (register table, records on threads' stacks), locks, counters.
struct rt_tso {
  rt_word info;
  rt_word ccs;
  rt_word label;             // labelThread#'s value, or 0
  rt_word action;            // a forked thread's action until it starts
  rt_word forced;            // blocked-indefinitely exception to raise, or 0
  rt_tso *prev, *next;       // the list of live threads
  // The suspended computation this thread waits for while another thread
  // has claimed it, or null: the edges followed to find threads that wait
  // on each other.  The object is also on this thread's stack.
  std::atomic<rt_obj *> awaits;
  rt_regs *regs;             // null before the OS thread starts and after it ends
  uint64_t id;
  rt::Throw *exc_head;       // asynchronous exceptions waiting for delivery,
  rt::Throw *exc_tail;       //   oldest first (records on the throwers' stacks)
  pthread_t os;              // valid while regs is set
  rt::SpinLock lock;
  std::atomic<uint32_t> wake;   // futex word: bumped by every wake-up
  std::atomic<uint32_t> status; // enum rt_thread_status
  rt::Waiter *waiting;       // the wait in progress, or null
  std::atomic<uint32_t> sleeping; // 1: may be asleep on `wake`
  uint32_t in_call;          // 1: inside an interruptible foreign call
  uint32_t start_mask;       // masking state a forked thread starts in
  int32_t pin;               // forkOn#'s processor, or -1
  uint32_t forked;           // 1: made by fork#/forkOn#, not self-attached
  uint32_t idle;             // 1: a runtime service thread waiting for work
  // The stack segments the thread runs on (runtime/stack.cpp), innermost
  // first, or null while it runs on its native stack.
  rt::StackSwitch *stack_switches;
  // The prompts the thread runs inside (runtime/stack.cpp), innermost first.
  void *prompts;
  // Bumped (under `lock`) by every wait: a decision taken about one wait
  // never reaches a later one.
  uint64_t wait_seq;
};

namespace rt {

constexpr uint32_t kTsoRefs = 6;  // label .. awaits
static_assert(offsetof(rt_tso, regs) == (RT_HDR_WORDS + kTsoRefs) * sizeof(rt_word));
constexpr uint32_t kTsoWords = (sizeof(rt_tso) + sizeof(rt_word) - 1) / sizeof(rt_word);

[[noreturn]] void raise(rt_regs *R, rt_word exc, bool async);
[[noreturn]] void fatal(const char *fmt, ...);
// The error of a shrink to more than an array holds (its object would
// claim words beyond its allocation): "<op>: <what> <n> is not within the
// array's <held> <unit>" (arrays.cpp).
[[noreturn]] void refuse_shrink(rt_regs *R, const char *op, const char *what, rt_word n, rt_word held,
                                const char *unit);
// Evaluating or applying a byte-code object (runtime/bco.cpp).
[[noreturn]] void refuse_bco(rt_regs *R);
// An entry given an object of another kind than its own raises an error
// exception "<call>: not <expected> but <what it got>" (runtime/exception.cpp).
// Entries test the descriptor word, one compare, and call this out of line.
[[noreturn]] void refuse_kind(rt_regs *R, const char *call, const char *expected, rt_word got);

// The native stack of an attached thread (runtime/stack.cpp): sets the
// register table's evaluation limit and the overflow report; undone when
// the thread detaches.  stack_overflow raises the stack-overflow exception.
void stack_attach(rt_regs *R);
void stack_detach();
[[noreturn]] void stack_overflow(rt_regs *R);
// The limit of the stack the calling thread runs on, the look bit aside
// (other threads raise it at any moment).
inline rt_word stack_limit(rt_regs *R) {
  return __atomic_load_n(&R->stack_limit, __ATOMIC_RELAXED) & ~RT_LIMIT_LOOK;
}
// Whether the calling code has gone below it.
inline bool stack_low(rt_regs *R) {
  return RT_UNLIKELY(reinterpret_cast<rt_word>(__builtin_frame_address(0)) < stack_limit(R));
}
// Sets the calling thread's stack limit.  The look bit is set with it, as
// another thread may be raising it at the same moment: the next safe point
// looks at the pending word once, for nothing.
inline void set_stack_limit(rt_regs *R, rt_word limit) {
  __atomic_store_n(&R->stack_limit, limit | RT_LIMIT_LOOK, __ATOMIC_RELAXED);
}
// Runs fn(R, ctx) on a fresh stack segment and returns its result there;
// an exception it raises is raised again here, unchanged.  Past the
// thread's stack limit, raises the stack-overflow exception instead.
rt_word deeper(rt_regs *R, rt_word (*fn)(rt_regs *, void *), void *ctx);

// A switch from one stack to a segment, recorded on the stack it left, in
// the list of the thread's switches (innermost first).  A thread that is
// stopped while on a segment is scanned from its stack pointer to seg_hi of
// the innermost switch, then for each switch from left_sp to left_hi.
struct StackSwitch {
  StackSwitch *outer;
  uintptr_t left_sp, left_hi;  // the part of the stack left that is live
  uintptr_t seg_hi;            // top of the segment switched to
};
// Calls f(lo, hi) for each live range of a stopped thread's stacks, given
// its stack pointer and the top of its native stack.
template <class F>
void for_each_stack_range(const rt_tso *t, uintptr_t sp, uintptr_t native_hi, F &&f);

// ------------------------------------------------------------- evaluation
//
// The record of one evaluation of a suspended computation, on the stack of
// the thread evaluating it, linked from its register table (R->evaluating,
// innermost first).  The states it moves through are drawn in
// quon/rt/core.h; runtime/eval.cpp keeps the records.
struct Evaluation {
  Evaluation *outer;
  rt_obj *obj;
  const rt_info *info;  // obj's descriptor when the evaluation began
  uintptr_t how;        // kUnclaimed, kClaimed, ... below, and kWalked
  uintptr_t mask;       // the masking state it began in, for noDuplicate#
};
enum : uint32_t {
  kUnclaimed = 0,  // entered without a claim
  kClaimed = 1,    // this thread's claim is in the state word
  kShared = 2,     // a claim attempt found another thread's claim or a value
  kAgain = 3,      // one found this thread's claim: evaluated inside itself
  kHow = 3,
  kWalked = 4,     // a claim walk has passed it (and everything outside it)
  kOwned = 8,      // noDuplicate# found it, and everything outside it, this
                   // thread's alone
};
// Claims every unclaimed evaluation of the calling thread, innermost
// first, down to the first record an earlier walk passed.  One test while
// there is none.
void claim_walk(rt_regs *R);
inline bool evaluations_claimed(const rt_regs *R) {
  auto *e = static_cast<const Evaluation *>(R->evaluating);
  return !e || (e->how & kWalked);
}
inline void claim_evaluations(rt_regs *R) {
  if (RT_UNLIKELY(!evaluations_claimed(R))) claim_walk(R);
}
// Unwinds to the evaluation `to` (noDuplicate#, runtime/eval.cpp), which
// then waits for the outcome another thread gives the computation.  Not a
// language exception: no handler of the language sees it; everything it
// passes is abandoned as for an asynchronous exception.
struct Abandon {
  Evaluation *to;
};
// With the world stopped (a collection's hooks): f(e) for each evaluation
// of each attached thread (threads.cpp) and of each captured continuation
// nobody has applied yet (stack.cpp).
void for_each_thread_evaluation(void (*f)(Evaluation *, void *), void *ctx);
void for_each_suspended_evaluation(void (*f)(Evaluation *, void *), void *ctx);

// Atomic views of object words.
inline std::atomic<rt_word> &atom(rt_word &w) {
  return *reinterpret_cast<std::atomic<rt_word> *>(&w);
}

inline rt_word ccs(rt_regs *R) { return R->cur_ccs; }

// ------------------------------------------------------------- blocking
//
// The one way a thread waits for another (mailboxes, ports, claimed
// computations, thrown exceptions, transactions).  The waiting thread puts
// a Waiter where its wakers find it, under the lock of the thing it waits
// on, then calls block().  A waker takes the Waiter out under that same
// lock, hands over what it has to (w->value) and calls wake(w); after that
// it must not touch w, which lives on the waiter's stack.  A Waiter is
// served once: a wait registered in several places (a transaction waiting
// on several variables) keeps one Waiter and makes its wakers and its
// withdrawal agree, under one lock, on who serves or withdraws it.  Its
// status (RT_THREAD_BLOCKED_STM for a transaction) and `on` decide whether
// the wait takes part in the blocked-indefinitely checks.
struct Waiter {
  std::atomic<uint32_t> done{0};    // set by wake()
  rt_tso *tso = nullptr;            // the waiting thread
  Waiter *next = nullptr, *prev = nullptr;
  rt_word value = 0;                // handed over in either direction
  uint32_t kind = 0;                // the owner's
  // What the wait is for (a mailbox, a port, the variables of a retry):
  // only a thread that reaches one of these can serve it (see "blocked
  // indefinitely" above).  Scanned with the waiting thread's stack.
  const rt_word *on = nullptr;
  size_t non = 0;
  // How block() withdraws it (its Withdraw): a child of fork withdraws the
  // waits of the threads it does not have.  On the waiter's stack, like
  // the rest, so that it keeps nothing alive that the wait does not.
  bool (*withdraw_fn)(void *ctx, Waiter *w) = nullptr;
  void *withdraw_ctx = nullptr;
};

// Marks w served and wakes its thread.
void wake(Waiter *w);

// A callable that takes an unserved Waiter out of its queue (under the
// queue's lock) and returns true, or returns false when a waker has
// served it in the meantime.
struct Withdraw {
  bool (*fn)(void *ctx, Waiter *w);
  void *ctx;
};

// Blocks the calling thread, with status `why` (enum rt_thread_status),
// until w is served.  w->tso must be the calling thread.  Outcomes:
//   served     a waker served w;
//   timed_out  the deadline (CLOCK_MONOTONIC, if given) has passed; w is
//              still where it was: the caller withdraws it or waits again;
//   withdrawn  an asynchronous exception made the thread withdraw w, and
//              its thrower took it back in the same instant: the caller
//              starts its operation again.
// When an asynchronous exception can interrupt the wait (masking state not
// uninterruptible), or a blocked-indefinitely exception is forced on the
// thread, w is withdrawn and the exception is raised; if w was served
// first, block() returns served and the exception stays pending.
enum class Wait { served, timed_out, withdrawn };
Wait block(rt_regs *R, uint32_t why, Waiter &w, Withdraw withdraw,
           const struct timespec *deadline = nullptr);

// Raises the oldest pending asynchronous exception if the masking state
// lets one through here (unmasked; or, at an interruptible point, not
// masked uninterruptibly).  The safe points of running code call poll().
void deliver(rt_regs *R, bool interruptible_point);

// The bits of a register table's `pending` word: one test at each safe
// point covers them all.  Whoever raises one raises the look bit of the
// thread's stack limit too (raise_pending), which the inline fast paths
// test (rt_nothing_due in quon/rt/core.h); the collector and the thread
// itself lower them.
constexpr uint32_t kPendingException = 1;  // an asynchronous exception waits
constexpr uint32_t kPendingCheck = 2;      // the running transaction is due a check
constexpr uint32_t kPendingCollect = 4;    // a collection waits for the thread to stop
inline bool exception_pending(rt_regs *R) {
  return (__atomic_load_n(&R->pending, __ATOMIC_RELAXED) & kPendingException) != 0;
}
inline void raise_pending(rt_regs *R, uint32_t bits) {
  __atomic_fetch_or(&R->pending, bits, __ATOMIC_SEQ_CST);
  __atomic_fetch_or(&R->stack_limit, RT_LIMIT_LOOK, __ATOMIC_SEQ_CST);
}

// The safe points of running code: a collection that waits, a due
// transaction check, an asynchronous exception (unmasked).  While nothing
// is due: two loads from one cache line and a test.
void poll_slow(rt_regs *R);
inline void poll(rt_regs *R) {
  const rt_word due = __atomic_load_n(&R->pending, __ATOMIC_RELAXED) |
                      (__atomic_load_n(&R->stack_limit, __ATOMIC_RELAXED) & RT_LIMIT_LOOK);
  if (RT_UNLIKELY(due != 0)) poll_slow(R);
}

// Code that cannot take an exception at a safe point (C++ that cannot
// unwind: finalizers the collecting thread runs, the making of an
// exception's text for a handler that is itself handling one) runs inside
// a NoInterrupts region: its safe points, allocation's included, stop for
// collections but raise nothing, neither an asynchronous exception nor a
// transaction's re-run, which wait for the first safe point after it.
extern thread_local unsigned no_interrupts;
struct NoInterrupts {
  NoInterrupts() { no_interrupts++; }
  ~NoInterrupts() { no_interrupts--; }
  NoInterrupts(const NoInterrupts &) = delete;
};

// Transactions: validates the calling thread's running transaction, and
// runs it again (unwinding to atomically) if it has seen an inconsistent
// view.  request_transaction_checks() raises kPendingCheck in every thread
// inside a transaction, and tells whether there was any.
void stm_check(rt_regs *R);
bool request_transaction_checks();
// Whether a starving transaction holds the commit priority (stm.cpp): the
// tests see that one waiting in retry has given it back.
QN_TEST_EXPORT bool stm_priority_claimed();

// A absolute CLOCK_MONOTONIC time `usec` microseconds from now.
struct timespec deadline_after(uint64_t usec);

// Whether a reference lands in the objects of some compact region's block.
bool compact_holds(rt_word ref);

// fork(): in the child, every live thread but the calling one (whose
// register table is `mine`, or null) is gone: its wait is withdrawn, and
// it is finished, off the list of live threads.  Called by the collector
// (which unclaims the computations those threads had claimed) while the
// world is stopped, so no thread held a runtime lock at the fork.
void threads_after_fork(rt_regs *mine);

// Threads: attaching the calling OS thread (t: a forked thread's own
// object, or null for a thread that attaches on its own) and detaching it.
rt_regs *attach_thread(rt_tso *t);
void detach_thread(rt_regs *R, bool died, bool forked);
rt_tso *new_tso(rt_regs *R);  // R may be null (the attaching thread's own)
void init_threads();
// A runtime service thread (the finalizer thread) going to sleep until a
// collection gives it work, or waking with work: while it sleeps it counts
// as waiting in the check of a program whose every thread waits, since
// only a collection can wake it.
void service_idle(rt_regs *R, bool idle);

}  // namespace rt

extern "C" const rt_info rt_tso_info, rt_mvar_info, rt_ioport_info;
// The descriptor of a compact region's block (compact.cpp).
extern "C" const rt_info rt_compact_block_info;
// Padding: a byte array that fills the start of an allocation in front of
// an aligned byte array placed inside it (bytearrays.cpp), so that every
// allocation starts with a descriptor and parses object by object.
extern "C" const rt_info rt_padding_info;

template <class F>
void rt::for_each_stack_range(const rt_tso *t, uintptr_t sp, uintptr_t native_hi, F &&f) {
  const StackSwitch *sw = __atomic_load_n(&t->stack_switches, __ATOMIC_ACQUIRE);
  f(sp, sw ? sw->seg_hi : native_hi);
  for (; sw; sw = sw->outer) f(sw->left_sp, sw->left_hi);
}

// Calls f(lo, hi) for each stack range of the continuations that control0#
// captured and nobody has applied yet: they belong to no running thread
// but their frames are live (runtime/stack.cpp).
namespace rt {
void for_each_suspended_range(void (*f)(uintptr_t lo, uintptr_t hi, void *ctx), void *ctx);
}
