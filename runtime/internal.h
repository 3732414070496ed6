// internal.h: what the rest of the runtime asks of the collected heap (its
// "heap" section below, whose files collector.h names) and the objects the
// collector treats apart (compact regions' blocks, padding).  The runtime's
// other shared subjects have a header each: base.h (branch hints, spin
// locks, raising and giving up), thread.h (the thread object), stack.h
// (stacks and their segments), evaluation.h (the records of evaluations),
// blocking.h (waiting, pending work, safe points).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base.h"
#include "quon/rt/alloc.h"
#include "quon/rt/array.h"
#include "quon/rt/barrier.h"

namespace rt {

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
// The publication in assembly, for the stub and for rt_safeCall's own: at
// the entry of a function called by the stopping one, with the collector's
// record of the thread in %rax, it stores the callee-saved registers and
// the caller's stack pointer (%rcx is clobbered).  The operands [saved]
// and [sp] are these offsets into the record (checked in mutators.cpp).
// Under ThreadSanitizer the state is stored by code of C++ instead, so
// that it sees the release that the collector acquires.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUON_STATE_IN_CXX 1
#endif
#endif
constexpr size_t kPublishedStackPointer = 0x28, kPublishedRegisters = 0x30;
#define RT_PUBLISH_ASM                          \
  "movq %%rbx, %c[saved](%%rax)\n\t"            \
  "movq %%rbp, %c[saved]+8(%%rax)\n\t"          \
  "movq %%r12, %c[saved]+16(%%rax)\n\t"         \
  "movq %%r13, %c[saved]+24(%%rax)\n\t"         \
  "movq %%r14, %c[saved]+32(%%rax)\n\t"         \
  "movq %%r15, %c[saved]+40(%%rax)\n\t"         \
  "leaq 8(%%rsp), %%rcx\n\t"                    \
  "movq %%rcx, %c[sp](%%rax)\n\t"
#define RT_PUBLISH_OPERANDS \
  [saved] "i"(::rt::kPublishedRegisters), [sp] "i"(::rt::kPublishedStackPointer)
inline void heap_leave_safe(rt_regs *R);
// An asymmetric barrier, for a store and a load on each of two sides where
// one side runs far more often than the other.  The rare side calls
// process_barrier(): a memory barrier that every running thread of the
// process executes (membarrier).  The common side calls light_barrier():
// a compiler fence where that barrier exists, a full fence otherwise.
extern bool have_process_barrier __asm__("rt_have_process_barrier");  // named for rt_safeCall's stub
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
// The same for a minor collection: the snapshot marks the remembered set
// and the roots, stopping at old objects, and the markers mark what is
// young beside the program until the finish.
QN_TEST_EXPORT void open_minor_marking() __asm__("rt_heap_open_minor_marking");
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
// For the benchmarks: the markers' account so far, summed over every
// marker of every marking: processor time (ns), time idle waiting for
// work (ns, wall clock), entries taken from another marker's shared part
// (steals) and entries shared (MarkingCount).
enum MarkingCount { kMarkCpuNs, kMarkIdleNs, kMarkStolen, kMarkShared, kMarkCounts };
QN_TEST_EXPORT void marking_counts(uint64_t counts[kMarkCounts]) __asm__("rt_heap_marking_counts");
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
enum PauseKind : uint64_t {
  kPauseMinor,
  kPauseMajor,
  kPauseSnapshot,
  kPauseFinish,
  kPauseYoungSnapshot,  // of a minor collection that marks beside the program
  kPauseYoungFinish
};
enum PauseStep : unsigned {
  kPauseKind,       // a PauseKind
  kPauseStop,       // waiting for every other thread to stop
  kPauseSweep,      // completing the last collection's sweep
  kPauseBuffers,    // retiring the threads' buffers, choosing the blocks to sweep
  kPauseClear,      // clearing the marks of a major collection
  kPauseAllocated,  // the large objects allocated while marking ran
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
// The addresses the heap reserved, [lo, lo + bytes), fixed once it is set
// up: a word outside them lies in no heap object.
struct HeapSpan {
  uintptr_t lo = 0, bytes = 0;
  bool holds(uintptr_t a) const { return a - lo < bytes; }
};
HeapSpan heap_span();
// The addresses where blocks of compact regions lie (the large-object
// space): an object outside them is in no region.
HeapSpan region_block_span();
// A block of a compact region: an object the collector finds from any
// address inside it and never scans beyond its private header.
rt_obj *alloc_region_block(rt_regs *R, size_t nwords);

// Whether a reference lands in the objects of some compact region's block.
bool compact_holds(rt_word ref);

}  // namespace rt

// The descriptor of a compact region's block (compact.cpp).
extern "C" const rt_info rt_compact_block_info;
// Padding: a byte array that fills the start of an allocation in front of
// an aligned byte array placed inside it (bytearrays.cpp), so that every
// allocation starts with a descriptor and parses object by object.
extern "C" const rt_info rt_padding_info;
