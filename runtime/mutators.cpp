// The mutators and the stop-the-world handshake (mutators.h says what
// each part is): the publication stub, parking, the snapshots of threads
// outside the runtime, stopping and restarting the world, attaching and
// detaching threads, and the C interface's calls.

#include "mutators.h"

#include <linux/membarrier.h>
#include <signal.h>

#include "sweeping.h"

extern "C" {
std::atomic<uint32_t> rt_heap_gc_phase{0};  // odd: a collection is under way
}

using namespace gc;

static_assert(offsetof(Mutator, state) == 0 && RUNNING == rt::kHeapRunning && SAFE == rt::kHeapSafe);
static_assert(offsetof(Mutator, sp) == rt::kPublishedStackPointer && offsetof(Mutator, saved) == rt::kPublishedRegisters);

// RUNNING -> SAFE or PARKED (see "Publication" in mutators.h): stores the
// callee-saved registers and the stack pointer of the caller into its
// record, then the state: a plain store, which is a release on x86-64.
// Under ThreadSanitizer the state is stored by a function of C++ instead,
// so that it sees the release that the collector acquires.
#ifdef QUON_STATE_IN_CXX
extern "C" __attribute__((used, visibility("hidden"))) void rt_heap_published(Mutator *m, uint32_t state) {
  m->state.store(state, std::memory_order_release);
}
#endif

__attribute__((naked)) void rt::heap_enter_safe(rt_regs *, int) {
  asm("movq %c[heap](%%rdi), %%rax\n\t"
      RT_PUBLISH_ASM
#ifdef QUON_STATE_IN_CXX
      "movq %%rax, %%rdi\n\t"
      "jmp rt_heap_published"
#else
      "movl %%esi, (%%rax)\n\t"
      "ret"
#endif
      :
      : [heap] "i"(offsetof(rt_regs, heap)), RT_PUBLISH_OPERANDS);
}

namespace {

void wait_for_collection_end() {
  for (;;) {
    uint32_t v = gc_phase.load(std::memory_order_acquire);
    if (!(v & 1)) return;
    futex_wait(&gc_phase, v);
  }
}

// OUTSIDE -> RUNNING.  The store may overwrite ASKED or SNAPPED set
// meanwhile: then gc_phase is odd below (the collector's barrier came
// before it asked), and the thread parks, having run nothing since its
// snapshot, if any.
inline void enter_running(Mutator *m) {
  if (RT_UNLIKELY(rt::heap_run_sees_collection(m->state))) park(m);
}

// ------------------------------------------------------------ snapshots

int stop_signal;

// Copies the calling thread's stack, from this frame (where every
// callee-saved register is spilled) to its top, into m's snapshot; false
// when the thread runs on a stack other than its own.  Called with the
// stop signal blocked or from its handler, so that no other copy runs
// meanwhile; maps memory by system calls of its own, never malloc.
__attribute__((noinline, no_sanitize("address", "thread"))) bool take_snapshot(Mutator *m) {
  __builtin_unwind_init();
  uintptr_t sp;
#if defined(__x86_64__)
  asm volatile("movq %%rsp, %0" : "=r"(sp) : : "memory");
#else
  sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024;
#endif
  sp &= ~uintptr_t{7};
  if (sp < m->stack_lo || sp >= m->stack_hi) return false;
  size_t bytes = m->stack_hi - sp;
  if (bytes > m->snap_cap) {
    size_t cap = (bytes + (bytes >> 1) + kPage - 1) & ~(kPage - 1);
    auto p = static_cast<long>(syscall(SYS_mmap, nullptr, cap, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (p < 0 && p > -4096) return false;  // no memory: the collector asks again
    if (m->snap) syscall(SYS_munmap, m->snap, m->snap_cap);
    m->snap = reinterpret_cast<rt_word *>(p);
    m->snap_cap = cap;
  }
  const volatile rt_word *from = reinterpret_cast<const volatile rt_word *>(sp);
  for (size_t k = 0; k < bytes / sizeof(rt_word); k++) m->snap[k] = from[k];
  m->snap_bytes = bytes;
  return true;
}

void on_stop_signal(int) {
  int saved_errno = errno;
  Mutator *m = self_mutator;
  if (m && m->state.load(std::memory_order_acquire) == ASKED && take_snapshot(m))
    m->state.store(SNAPPED, std::memory_order_release);
  errno = saved_errno;
}

// A thread that finds itself ASKED when it enters a call answers without
// waiting for the signal, which it may have blocked.
void answer_ask(Mutator *m) {
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, stop_signal);
  pthread_sigmask(SIG_BLOCK, &one, &old);
  uint32_t asked = ASKED;
  if (m->state.load(std::memory_order_acquire) == ASKED && take_snapshot(m))
    m->state.compare_exchange_strong(asked, SNAPPED, std::memory_order_release);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void gc::register_process_barrier() {
  rt::have_process_barrier = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void gc::init_handshake() {
  register_process_barrier();
  stop_signal = SIGRTMIN + 6;
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(stop_signal, &sa, nullptr);
}

namespace {

// Asks an OUTSIDE thread for a snapshot, or again, at growing intervals,
// one that has not answered (its signal may have come while it ran on a
// stack of its own, or it blocks the signal: then it answers only when it
// enters a call, and says so once).
struct Ask {
  uint64_t first = 0, sent = 0, interval = 100000;  // ns
};
void ask(Mutator *m, Ask &a) {
  uint64_t now = clock_ns();
  if (!a.first) {
    a.first = now;
  } else {
    if (now - a.sent < a.interval) return;
    a.interval = std::min<uint64_t>(a.interval * 2, 20000000);
  }
  if (!m->told && now - a.first > 1000000000) {
    m->told = true;
    fprintf(stderr, "quon: a collection waits for thread %llu, outside the runtime, to answer signal "
                    "SIGRTMIN+6; a thread must not block that signal\n",
            m->R && m->R->tso ? static_cast<unsigned long long>(m->R->tso->id) : 0ull);
  }
  a.sent = now;
  pthread_kill(m->os, stop_signal);
}

// A mutator that stays RUNNING: it runs a long loop without a safe point,
// or it holds its register table (rt_self) and waits outside the runtime
// without the safe bracket, which holds this collection and every later
// one up for as long as it waits.  Keeping the contract is its code's
// part; after kSlowStopNs the collector says which thread and the remedy,
// once per thread.  One write: the thread may hold any lock of the C
// library's.
constexpr uint64_t kSlowStopNs = 5000000000;
void waits_running(Mutator *m, uint64_t &since) {
  uint64_t now = clock_ns();
  if (!since) since = now;
  if (m->told_running || now - since < kSlowStopNs) return;
  m->told_running = true;
  char line[512];
  int n = snprintf(line, sizeof line,
                   "quon: a collection has waited %llu s for thread %llu (system thread %d), a mutator that has "
                   "not reached a safe point; a thread that holds its register table (rt_self) brackets each wait "
                   "outside the runtime with rt_suspendThread/rt_resumeThread, and calls rt_heap_safepoint in a "
                   "long loop\n",
                   static_cast<unsigned long long>((now - since) / 1000000000),
                   m->R && m->R->tso ? static_cast<unsigned long long>(m->R->tso->id) : 0ull, m->tid);
  if (n > 0) (void)!write(STDERR_FILENO, line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

}  // namespace

void gc::stop_the_world(bool snapshots) {
  gc_phase.fetch_add(1, std::memory_order_seq_cst);
  rt::process_barrier();
  // Running code looks at its pending word (one load) at its safe points
  // and in its long loops, not at gc_phase.
  for (Mutator *m = mutators; m; m = m->next) rt::raise_pending(m->R, rt::kPendingCollect);
  for (Mutator *m = mutators; m; m = m->next) {
    Ask a;
    uint64_t running_since = 0;
    for (unsigned spins = 0;; spins++) {
      uint32_t st = m->state.load(std::memory_order_seq_cst);
      if (st == SAFE || st == PARKED || st == SNAPPED || (!snapshots && st == OUTSIDE)) {
        m->snapped = st == SNAPPED;
        break;
      }
      if (st == OUTSIDE) {
        if (m->state.compare_exchange_strong(st, ASKED, std::memory_order_seq_cst)) ask(m, a);
        continue;
      }
      if (st == ASKED) ask(m, a);
      else if (spins >= 1024 && spins % 64 == 0) waits_running(m, running_since);  // sleeping between looks
      backoff(spins);
    }
  }
  // Nor does a sweeper of the collector's own hold a block.
  wait_for_sweepers();
  std::atomic_thread_fence(std::memory_order_acquire);
}

// The threads that answered with a snapshot are outside again, to be
// asked afresh by the next collection.
void gc::restart_the_world_prep() {
  for (Mutator *m = mutators; m; m = m->next) {
    __atomic_fetch_and(&m->R->pending, ~rt::kPendingCollect, __ATOMIC_SEQ_CST);
    uint32_t snapped = SNAPPED;
    m->state.compare_exchange_strong(snapped, OUTSIDE, std::memory_order_seq_cst);
    m->snapped = false;
    // Its next publication clears the tag (stood_idle).
    if (m->state.load(std::memory_order_relaxed) == PARKED) m->sp |= 1;
  }
}

__attribute__((noinline)) void gc::park(Mutator *m) {
  publish_stop(m, PARKED);
  wait_for_collection_end();
  resume(m);
}

namespace rt {

bool have_process_barrier;

void process_barrier() {
  if (have_process_barrier && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    rt::fatal("membarrier failed (%s)", strerror(errno));
  if (!have_process_barrier) std::atomic_thread_fence(std::memory_order_seq_cst);
}

// OUTSIDE -> RUNNING, for a call of the C interface; see the state machine.
void heap_inside(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  for (;;) {
    uint32_t st = m->state.load(std::memory_order_relaxed);
    if (st == OUTSIDE) {
      enter_running(m);
      return;
    }
    if (st == ASKED) {
      answer_ask(m);
    } else if (st == SNAPPED) {
      // SNAPPED turns OUTSIDE before the collection ends.  Looks at the
      // state again as soon as gc_phase moves: the next collection may ask
      // the thread before it wakes, and it must answer while it waits (a
      // signal may not reach a thread sleeping in the futex).  The state
      // is read again after the phase: had that collection ended and the
      // next begun in between, the phase read is the next one's, which
      // may be asking this very thread, and waiting for its end would
      // wait for ever.
      uint32_t v = gc_phase.load(std::memory_order_acquire);
      if (m->state.load(std::memory_order_acquire) != SNAPPED) continue;
      if (v & 1) futex_wait(&gc_phase, v);
    } else {
      return;  // RUNNING, SAFE, PARKED: not outside
    }
  }
}

rt_regs *enter_if_attached() { return self_mutator ? rt_enter() : nullptr; }

void heap_attach(rt_regs *R, bool holds) {
  auto *m = new Mutator;
  m->R = R;
  m->holds = holds;
  R->heap = m;
  pthread_attr_t attr;
  void *lo = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &lo, &size);
    pthread_attr_destroy(&attr);
  }
  if (!lo) rt::fatal("cannot find the thread's stack");
  m->stack_lo = reinterpret_cast<uintptr_t>(lo);
  m->stack_hi = reinterpret_cast<uintptr_t>(lo) + size;
  m->os = pthread_self();
  m->tid = static_cast<pid_t>(syscall(SYS_gettid));
  // A thread that blocks the stop signal would hold collections up while
  // it is outside the runtime (a program may block every signal before it
  // starts its threads).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, stop_signal);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Attaching waits for a collection under way, and is not RUNNING until
  // it is listed: the collector never waits for a thread it cannot see.
  rt::heap_enter_safe(R);
  {
    std::lock_guard<std::mutex> g(mutators_lock);
    m->next = mutators;
    if (mutators) mutators->prev = m;
    mutators = m;
  }
  self_mutator = m;
  resume(m);
}

void heap_detach(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  if (!m) return;
  rt::heap_enter_safe(R);
  {
    // No collection runs meanwhile (it holds mutators_lock): what the
    // thread logged goes to the shared log as it leaves the list.
    std::lock_guard<std::mutex> g(mutators_lock);
    {
      std::lock_guard<std::mutex> l(log_lock);
      hand_over_records(m);
    }
    hand_over_black(m);
    if (m->prev) m->prev->next = m->next; else mutators = m->next;
    if (m->next) m->next->prev = m->prev;
  }
  leave_buffers(m);
  self_mutator = nullptr;
  R->heap = nullptr;
  if (m->snap) munmap(m->snap, m->snap_cap);
  delete m;
}

// A collection began as the thread was about to run again: it is SAFE
// again (its publication still holds) until the collection ends.
void heap_wait_to_run(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  do {
    m->state.store(SAFE, std::memory_order_release);
    wait_for_collection_end();
  } while (heap_run_sees_collection(m->state));
}

rt_regs *heap_running() {
  Mutator *m = self_mutator;
  return m && m->state.load(std::memory_order_relaxed) == RUNNING ? m->R : nullptr;
}

}  // namespace rt

extern "C" {

// The check inline, the stop in the entry (a tail call: no frame between).
void rt_heap_safepoint(rt_regs *R) { rt::heap_safepoint(R); }

// The calling thread's register table.  The first call attaches the
// thread; the first on a thread of the C interface makes it a mutator for
// good.
rt_regs *rt_self(void) {
  Mutator *m = self_mutator;
  if (RT_LIKELY(m && m->holds)) return m->R;
  if (!m) {
    rt_init();
    rt::attach_thread(nullptr);
    m = self_mutator;
  } else if (m->calls == 0) {
    rt::heap_inside(m->R);
  }
  m->holds = true;
  return m->R;
}

// A thread attached here is running until its outermost call ends.  The
// common cases inline, without a frame: a nested call, and the outermost
// one finding the thread outside and no collection under way; the rest
// (the first call, a collection to wait for, a snapshot or an ask to
// answer) apart.
[[gnu::noinline]] static rt_regs *enter_first() {
  rt_init();
  rt::attach_thread(nullptr);
  self_mutator->calls = 1;
  return self_mutator->R;
}
[[gnu::noinline]] static rt_regs *enter_inside(Mutator *m) {
  rt::heap_inside(m->R);
  return m->R;
}
[[gnu::noinline]] static rt_regs *enter_parked(Mutator *m) {
  park(m);
  return m->R;
}
[[gnu::always_inline]] static inline rt_regs *enter() {
  Mutator *m = self_mutator;
  if (RT_UNLIKELY(m == nullptr)) return enter_first();
  if (m->holds || m->calls++ != 0) return m->R;
  if (RT_UNLIKELY(m->state.load(std::memory_order_relaxed) != OUTSIDE)) return enter_inside(m);
  // enter_running, its wait apart
  if (RT_UNLIKELY(rt::heap_run_sees_collection(m->state))) return enter_parked(m);
  return m->R;
}
[[gnu::always_inline]] static inline void leave(Mutator *m) {
  if (!m->holds && --m->calls == 0) m->state.store(OUTSIDE, std::memory_order_release);
}
rt_regs *rt_enter(void) { return enter(); }

void rt_leave(rt_regs *R) { leave(static_cast<Mutator *>(R->heap)); }

// rt_entered: the common case (the outermost call of an attached thread,
// no collection under way, nothing due and room on the stack) inline,
// anything else apart.  The code is entered as an exact call of generic
// application enters it: at a safe point, on a stack with room.
struct Left {
  Mutator *m;
  ~Left() { leave(m); }
};
struct CodeCall {
  rt_fn code;
  rt_word self, a0, a1, a2, a3;
};
static rt_word entered_deeper(rt_regs *R, void *p) {
  const auto *e = static_cast<const CodeCall *>(p);
  return e->code(R, e->self, e->a0, e->a1, e->a2, e->a3);
}
// The code entered the general way: the safe point passed, on a fresh
// stack segment where the stack is low.
static rt_word enter_code(rt_regs *R, rt_fn code, rt_word self, rt_word a0, rt_word a1, rt_word a2,
                          rt_word a3) {
  rt::poll(R);
  if (rt::stack_low(R)) {
    CodeCall e{code, self, a0, a1, a2, a3};
    return rt::deeper(R, entered_deeper, &e);
  }
  return code(R, self, a0, a1, a2, a3);
}
// The thread counted in and running (m), which waits first for the
// collection under way it has seen (`collecting`).
// Its arguments follow the code's in rt_entered's order, so that the common
// case keeps them in the registers they came in.
[[gnu::noinline]] static rt_word entered_due(rt_fn code, rt_word self, rt_word a0, rt_word a1, rt_word a2,
                                             rt_word a3, Mutator *m, bool collecting) {
  Left call{m};
  if (collecting) park(m);
  return enter_code(m->R, code, self, a0, a1, a2, a3);
}
[[gnu::noinline]] static rt_word entered_apart(rt_fn code, rt_word self, rt_word a0, rt_word a1, rt_word a2,
                                               rt_word a3) {
  rt_regs *R = enter();
  Left call{static_cast<Mutator *>(R->heap)};
  return enter_code(R, code, self, a0, a1, a2, a3);
}
[[gnu::aligned(64)]] rt_word rt_entered(rt_fn code, rt_word self, rt_word a0, rt_word a1, rt_word a2, rt_word a3) {
  Mutator *m = self_mutator;
  // OUTSIDE is stored only by the end of an outermost call (leave) of a
  // thread that does not hold its table, and by the collector over its own
  // SNAPPED: the state alone says that holds is false and calls 0.
  if (RT_UNLIKELY(m == nullptr || m->state.load(std::memory_order_relaxed) != OUTSIDE))
    return entered_apart(code, self, a0, a1, a2, a3);
  m->calls = 1;
  // enter_running, its wait (and the rest) apart
  const bool collecting = rt::heap_run_sees_collection(m->state);
  if (RT_UNLIKELY(collecting || !rt_nothing_due(m->R)))
    return entered_due(code, self, a0, a1, a2, a3, m, collecting);
  Left call{m};
  return code(m->R, self, a0, a1, a2, a3);
}

// An evaluated reference reads nothing of the heap: a thread attached
// already (or attaching now, which the first call of the C interface
// does) needs no call for it.
static RT_ENTRY(eval_code) { return rt_eval(R, self); }
[[gnu::aligned(64)]] rt_word rt_eval_entered(rt_word r) {
  if (RT_LIKELY(rt_tag_bits(r) != 0 && self_mutator != nullptr)) return r;
  return rt_entered(eval_code, r, 0, 0, 0, 0);
}

}  // extern "C"
