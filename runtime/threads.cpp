// Language threads: OS threads attached to the collector, the blocking
// primitive every wait goes through, asynchronous exceptions and their
// delivery, delays, waits on file descriptors, foreign calls and the
// blocked-indefinitely check.  The thread state machine is drawn in
// quon/rt/threads.h.
#include <errno.h>
#include <linux/futex.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base.h"
#include "blocking.h"
#include "evaluation.h"
#include "internal.h"
#include "stack.h"
#include "thread.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/barrier.h"
#include "quon/rt/exception.h"
#include "roots.h"
#include "quon/rt/heap.h"
#include "quon/rt/threads.h"
#include "quon/rt/array.h"

namespace rt {

// killThread#'s request, on the thrower's stack while it waits: w.value is
// the exception; w is served when the target raises it or has ended.
struct Throw {
  Waiter w;
  Throw *next = nullptr;
};

}  // namespace rt

extern "C" const rt_info rt_tso_info = {nullptr, "quon-rt:Rt.ThreadId#", nullptr, rt::kTsoRefs,
                                         rt::kTsoWords - RT_HDR_WORDS - rt::kTsoRefs, RT_TSO, 0, 0, 0, 0};

namespace {

using rt::Locked;

// Live threads: attached, or forked and not yet ended.  The list head is
// a root of the collector, so a forked thread's object (and its action)
// stays alive before its OS thread runs.
pthread_mutex_t list_lock = PTHREAD_MUTEX_INITIALIZER;
rt_tso *live_head;
rt::RootRange live_root(reinterpret_cast<rt_word *>(&live_head), 1);
std::atomic<int64_t> live_count{0};
// Threads inside an indefinite wait (a hint; the check below is exact).
std::atomic<int64_t> blocked_now{0};
// Every wake() marks its waiter served between entering and leaving
// `waking`, and bumps wake_epoch once it has.  A scan that missed a
// waiter's mark either finds the wake still inside (`waking` not 0) or
// finds the epoch moved on; so a scan that finds neither saw one instant.
std::atomic<uint64_t> wake_epoch{0};
std::atomic<int64_t> waking{0};
std::atomic<uint64_t> next_thread_id{1};
int interrupt_signal;

// Takes the list's lock; a thread that has to wait for it does so in a
// safe region, since the holder may be stopped for a collection.
void lock_list() {
  if (pthread_mutex_trylock(&list_lock) == 0) return;
  rt::SafeRegion safe;
  pthread_mutex_lock(&list_lock);
}

void futex_wait(std::atomic<uint32_t> *a, uint32_t v, const timespec *abs) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAIT_BITSET_PRIVATE, v, abs, nullptr,
          FUTEX_BITSET_MATCH_ANY);
}
void futex_wake(std::atomic<uint32_t> *a) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

// Wakes the thread from whatever wait it is in; it rechecks why it waits.
// The sleeper sets `sleeping` before its last look at `wake`, the waker
// bumps `wake` before looking at `sleeping`: one of them sees the other.
void wake_thread(rt_tso *t) {
  t->wake.fetch_add(1);
  if (t->sleeping.load()) futex_wake(&t->wake);
}

bool indefinite(uint32_t why) {
  return why == RT_THREAD_BLOCKED_MVAR || why == RT_THREAD_BLOCKED_STM;
}
bool ended(uint32_t status) { return status >= RT_THREAD_FINISHED; }

void set_pending(rt_tso *t) {  // t->lock held
  if (!t->regs) return;
  if (t->exc_head)
    rt::raise_pending(t->regs, rt::kPendingException);
  else
    __atomic_fetch_and(&t->regs->pending, ~rt::kPendingException, __ATOMIC_RELAXED);
}

// Whether every live thread is in an indefinite wait nobody has served
// (or is an idle service thread), in one instant.  list_lock held.
bool every_thread_waits() {
  uint64_t epoch = wake_epoch.load();
  bool all = live_head != nullptr;
  for (rt_tso *t = live_head; all && t; t = t->next) {
    Locked g(t->lock);
    all = t->idle ||
          (indefinite(t->status.load()) && t->waiting && !t->waiting->done.load() && !t->forced);
  }
  return all && waking.load() == 0 && wake_epoch.load() == epoch;
}

// Every live thread waits, so no thread will allocate and bring the
// collection that decides by reachability: one runs now, and the threads
// it finds stuck are told.  If it decided nothing (what the threads wait
// on stays reachable, from a root or from the stack of a thread that is
// itself waiting), still no live thread can ever serve one: each forked
// thread among them gets the blocked-indefinitely exception of its wait.
// A thread that attached on its own is left waiting: a thread that has not
// attached yet may still serve it.  A thread that has an exception to
// raise is not stuck.
void check_deadlock() {
  lock_list();
  bool all = every_thread_waits();
  pthread_mutex_unlock(&list_lock);
  if (!all) return;
  rt_collect();
  lock_list();
  if (every_thread_waits()) {
    for (rt_tso *t = live_head; t; t = t->next) {
      if (!t->forked) continue;
      {
        Locked g(t->lock);
        __atomic_store_n(&t->forced,
                         t->status.load() == RT_THREAD_BLOCKED_STM ? RT_EXC(rt_exc_blocked_stm)
                                                                  : RT_EXC(rt_exc_blocked_mvar),
                         __ATOMIC_RELAXED);
      }
      wake_thread(t);
    }
  }
  pthread_mutex_unlock(&list_lock);
}

void maybe_deadlocked() {
  if (blocked_now.load() >= live_count.load()) check_deadlock();
}

// The links are references between thread objects, which may be old:
// every store of one is remembered (rt_remember), and atomic (markers may
// read them while the program runs).
void link_live(rt_regs *R, rt_tso *t) {
  lock_list();
  __atomic_store_n(&t->next, live_head, __ATOMIC_RELAXED);
  if (live_head) {
    __atomic_store_n(&live_head->prev, t, __ATOMIC_RELAXED);
    rt_remember(R, reinterpret_cast<rt_obj *>(live_head));
  }
  live_head = t;
  live_count.fetch_add(1);
  pthread_mutex_unlock(&list_lock);
}

void unlink_live(rt_regs *R, rt_tso *t) {
  lock_list();
  rt::overwrite_barrier(R, reinterpret_cast<rt_word>(t->prev));
  rt::overwrite_barrier(R, reinterpret_cast<rt_word>(t->next));
  if (t->prev) {
    __atomic_store_n(&t->prev->next, t->next, __ATOMIC_RELAXED);
    rt_remember(R, reinterpret_cast<rt_obj *>(t->prev));
  } else {
    live_head = t->next;
  }
  if (t->next) {
    __atomic_store_n(&t->next->prev, t->prev, __ATOMIC_RELAXED);
    rt_remember(R, reinterpret_cast<rt_obj *>(t->next));
  }
  __atomic_store_n(&t->prev, nullptr, __ATOMIC_RELAXED);
  __atomic_store_n(&t->next, nullptr, __ATOMIC_RELAXED);
  live_count.fetch_sub(1);
  pthread_mutex_unlock(&list_lock);
}

// Detaches an attached thread's register table when its OS thread ends.
struct Attachment {
  rt_regs *regs = nullptr;
  ~Attachment() {
    if (!regs) return;
    rt::heap_inside(regs);  // a thread of the C interface ends outside any call
    rt::detach_thread(regs, false, false);
  }
};
thread_local Attachment attachment;

void on_interrupt(int) {}  // only there to make blocking system calls return

}  // namespace

void rt::service_idle(rt_regs *R, bool idle) {
  rt_tso *me = R->tso;
  {
    Locked g(me->lock);
    me->idle = idle;
  }
  if (idle) {
    blocked_now.fetch_add(1);
    maybe_deadlocked();
  } else {
    blocked_now.fetch_sub(1);
  }
}

// --------------------------------------------------------------- locking

void rt::SpinLock::lock() {
  for (unsigned n = 0; v.exchange(1, std::memory_order_acquire); n++) {
    while (v.load(std::memory_order_relaxed)) {
      if (++n < 64) {
        __builtin_ia32_pause();
      } else {
        // The holder may be stopped for a collection: stop too.
        rt::heap_safepoint(nullptr);
        sched_yield();
      }
    }
  }
}

// -------------------------------------------------------------- blocking

timespec rt::deadline_after(uint64_t usec) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  if (usec > (uint64_t)INT32_MAX * 1000000) usec = (uint64_t)INT32_MAX * 1000000;
  t.tv_sec += static_cast<time_t>(usec / 1000000);
  t.tv_nsec += static_cast<long>(usec % 1000000) * 1000;
  if (t.tv_nsec >= 1000000000) t.tv_sec++, t.tv_nsec -= 1000000000;
  return t;
}

static bool passed(const timespec *d) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > d->tv_sec || (now.tv_sec == d->tv_sec && now.tv_nsec >= d->tv_nsec);
}

void rt::wake(Waiter *w) {
  rt_tso *t = w->tso;
  waking.fetch_add(1);
  w->done.store(1);
  wake_epoch.fetch_add(1);
  waking.fetch_sub(1);
  wake_thread(t);
}

// Takes the oldest exception thrown to the thread, to raise it at once
// (see withdraw_throw).
static rt::Throw *pop_throw(rt_tso *me) {
  Locked g(me->lock);
  rt::Throw *t = me->exc_head;
  if (t) {
    me->exc_head = t->next;
    if (!me->exc_head) me->exc_tail = nullptr;
  }
  set_pending(me);
  return t;
}

static bool has_throw(rt_tso *me) {
  Locked g(me->lock);
  return me->exc_head != nullptr;
}

[[noreturn]] static void raise_throw(rt_regs *R, rt::Throw *t) {
  rt_word exc = t->w.value;
  R->in_flight = exc;  // t dies with the thrower's frame once woken
  rt::wake(&t->w);
  rt::raise(R, exc, true);
}

static rt_word take_forced(rt_tso *me) {
  Locked g(me->lock);
  rt_word e = me->forced;
  __atomic_store_n(&me->forced, 0, __ATOMIC_RELAXED);
  return e;
}

rt::Wait rt::block(rt_regs *R, uint32_t why, Waiter &w, Withdraw withdraw,
                   const timespec *deadline) {
  rt::claim_evaluations(R);  // others wait for them instead of running them again
  rt_tso *me = R->tso;
  {
    Locked g(me->lock);
    me->status.store(why);
    me->waiting = &w;
    w.withdraw_fn = withdraw.fn;
    w.withdraw_ctx = withdraw.ctx;
    me->wait_seq++;
  }
  const bool counts = indefinite(why);
  if (counts) {
    blocked_now.fetch_add(1);
    maybe_deadlocked();
  }
  auto leave = [&] {
    rt::heap_woken(R);
    {
      Locked g(me->lock);
      me->status.store(RT_THREAD_RUNNING);
      me->waiting = nullptr;
    }
    if (counts) blocked_now.fetch_sub(1);
  };
  Wait outcome = Wait::served;
  for (int spins = 256;; spins--) {
    uint32_t seq = me->wake.load(std::memory_order_acquire);
    if (w.done.load(std::memory_order_acquire)) break;
    bool forced = __atomic_load_n(&me->forced, __ATOMIC_RELAXED) != 0;
    bool interrupted = R->mask != RT_MASKED_UNINTERRUPTIBLE && rt::exception_pending(R);
    if (forced) {
      if (!withdraw.fn(withdraw.ctx, &w)) {  // served first: not stuck after all
        take_forced(me);
        break;
      }
      leave();
      rt::raise(R, take_forced(me), true);
    }
    if (interrupted && has_throw(me)) {
      // Withdraw first, then take the exception: a taken exception is
      // always raised at once, so its thrower never waits for a decision.
      if (!withdraw.fn(withdraw.ctx, &w)) break;  // served first: the exception waits
      leave();
      if (Throw *t = pop_throw(me)) raise_throw(R, t);
      return Wait::withdrawn;
    }
    if (deadline && passed(deadline)) {
      outcome = Wait::timed_out;
      break;
    }
    if (spins > 0) {
      __builtin_ia32_pause();
      continue;
    }
    me->sleeping.store(1);
    if (me->wake.load() == seq) {
      rt::heap_enter_safe(R);
      futex_wait(&me->wake, seq, deadline);
      rt::heap_leave_safe(R);
    }
    me->sleeping.store(0);
  }
  leave();
  return outcome;
}

// ------------------------------------------- blocked indefinitely (collector)

namespace {
bool reachability_decides(uint32_t why) {
  return why == RT_THREAD_BLOCKED_MVAR || why == RT_THREAD_BLOCKED_IOPORT ||
         why == RT_THREAD_BLOCKED_STM;
}
}  // namespace

// The world is stopped: the thread's words were published with its stop,
// and nobody holds its lock (no thread stops inside a runtime lock).
bool rt::deferrable_wait(const rt_tso *t, DeferredWait *d) {
  if (!t->forked) return false;  // one that attached on its own may be served from outside
  uint32_t why = t->status.load(std::memory_order_relaxed);
  const Waiter *w = t->waiting;
  if (!reachability_decides(why) || !w || w->done.load(std::memory_order_relaxed))
    return false;
  if (__atomic_load_n(&t->forced, __ATOMIC_RELAXED) || t->exc_head) return false;  // not stuck
  d->on = w->on;
  d->n = w->non;
  d->seq = t->wait_seq;
  d->exc = why == RT_THREAD_BLOCKED_STM ? RT_EXC(rt_exc_blocked_stm) : RT_EXC(rt_exc_blocked_mvar);
  return true;
}

const rt_word *rt::waited_objects(const rt_tso *t, size_t *n) {
  const Waiter *w = t->waiting;
  *n = w ? w->non : 0;
  return w ? w->on : nullptr;
}

void rt::force_stuck(rt_tso *t, uint64_t seq, rt_word exc) {
  {
    Locked g(t->lock);
    // A kill that reached the thread since the collection ends the wait
    // anyway; a thread already moved on is not in the wait judged.
    if (t->wait_seq != seq || !t->waiting || t->waiting->done.load() || t->forced || t->exc_head ||
        !reachability_decides(t->status.load()))
      return;
    __atomic_store_n(&t->forced, exc, __ATOMIC_RELAXED);
  }
  wake_thread(t);
}

// No thread changes the list of live threads at a safe point (link_live and
// unlink_live allocate nothing inside the lock), so with the world stopped
// it is read without its lock, which a stopped thread may hold.
void rt::for_each_thread_evaluation(void (*f)(Evaluation *, void *), void *ctx) {
  for (rt_tso *t = live_head; t; t = t->next)
    if (rt_regs *R = t->regs)
      for (auto *e = static_cast<Evaluation *>(R->evaluating); e; e = e->outer) f(e, ctx);
}

thread_local unsigned rt::no_interrupts;

__attribute__((noinline)) void rt::poll_slow(rt_regs *R) {
  claim_evaluations(R);
  // The look bit is lowered before the pending word is read: a bit raised
  // after that read raises it again.
  __atomic_fetch_and(&R->stack_limit, ~RT_LIMIT_LOOK, __ATOMIC_SEQ_CST);
  const uint32_t p = __atomic_load_n(&R->pending, __ATOMIC_SEQ_CST);
  if (p & kPendingCollect) heap_safepoint(R);
  if (RT_UNLIKELY(no_interrupts)) {
    // Whatever else is due waits for the first safe point after the region.
    if (p & ~kPendingCollect) __atomic_fetch_or(&R->stack_limit, RT_LIMIT_LOOK, __ATOMIC_RELAXED);
    return;
  }
  if (p & kPendingCheck) {
    __atomic_fetch_and(&R->pending, ~kPendingCheck, __ATOMIC_RELAXED);
    if (R->trec) stm_check(R);
  }
  if ((p & kPendingException) && R->mask == RT_UNMASKED) deliver(R, false);
}

bool rt::request_transaction_checks() {
  // The caller is no mutator: it keeps out of collections, which scan the
  // words it touches.
  bool any = false;
  heap_exclusive(
      [](void *p) {
        pthread_mutex_lock(&list_lock);
        for (rt_tso *t = live_head; t; t = t->next) {
          Locked g(t->lock);  // a listed thread's register table outlives this
          rt_regs *R = t->regs;
          if (R && __atomic_load_n(&R->trec, __ATOMIC_RELAXED)) {
            raise_pending(R, kPendingCheck);
            *static_cast<bool *>(p) = true;
          }
        }
        pthread_mutex_unlock(&list_lock);
      },
      &any);
  return any;
}

void rt::deliver(rt_regs *R, bool interruptible_point) {
  // `pending` mirrors the queue (it is stored under the lock with every
  // change): with nothing queued there is no lock to take.
  if (!exception_pending(R)) return;
  if (R->mask == RT_MASKED_UNINTERRUPTIBLE) return;
  if (R->mask == RT_MASKED_INTERRUPTIBLE && !interruptible_point) return;
  if (Throw *t = pop_throw(R->tso)) raise_throw(R, t);
}

// ------------------------------------------------------- attach, detach

rt_tso *rt::new_tso(rt_regs *R) {
  auto *t = reinterpret_cast<rt_tso *>(rt::alloc_cleared(R, rt::kTsoWords));
  t->info = RT_DESC(rt_tso_info);
  t->ccs = RT_CCS_DONT_CARE;
  t->id = next_thread_id.fetch_add(1);
  t->pin = -1;
  return t;
}

rt_regs *rt::attach_thread(rt_tso *t) {
  const bool forked = t != nullptr;
  rt_regs *R = rt::new_regs();
  R->cur_ccs = RT_CCS_DONT_CARE;
  rt::heap_attach(R, forked);
  if (!t) {
    t = new_tso(R);
    link_live(R, t);
  }
  R->tso = t;
  R->cur_thread = reinterpret_cast<rt_word>(t);
  {
    Locked g(t->lock);
    R->mask = t->start_mask;
    t->os = pthread_self();
    t->regs = R;
    set_pending(t);
  }
  attachment.regs = R;
  stack_attach(R);
  return R;
}

void rt::detach_thread(rt_regs *R, bool died, bool forked) {
  rt_tso *t = R->tso;
  unlink_live(R, t);  // an ended thread is never listed
  Throw *q;
  {
    Locked g(t->lock);
    t->regs = nullptr;
    t->status.store(died ? RT_THREAD_DIED : RT_THREAD_FINISHED);
    q = t->exc_head;
    t->exc_head = t->exc_tail = nullptr;
  }
  while (q) {  // throwers to an ended thread return
    Throw *next = q->next;
    wake(&q->w);
    q = next;
  }
  attachment.regs = nullptr;
  stack_detach();
  rt::heap_detach(R);
  rt::free_regs(R);
  // The last running thread may have left the others stuck.  Not done for
  // threads that attached on their own: the program's main thread detaches
  // at exit, when waking the others would only make noise.
  if (forked) maybe_deadlocked();
}

void rt::threads_after_fork(rt_regs *mine) {
  // A thread that held the list's lock when the world stopped held it
  // only to read (every_thread_waits parks there at most); it is gone.
  list_lock = PTHREAD_MUTEX_INITIALIZER;
  int64_t live = 0;
  for (rt_tso *t = live_head, *next; t; t = next) {
    next = t->next;
    if (mine && t == mine->tso) {
      live++;
      continue;
    }
    // Its waiter leaves the queue it is in (a mailbox handing it a value
    // would lose the value); a thrower's request leaves its target's queue.
    if (Waiter *w = t->waiting; w && !w->done.load() && w->withdraw_fn) w->withdraw_fn(w->withdraw_ctx, w);
    t->waiting = nullptr;
    t->regs = nullptr;
    t->exc_head = t->exc_tail = nullptr;
    t->status.store(RT_THREAD_FINISHED);
    if (t->prev) t->prev->next = t->next; else live_head = t->next;
    if (t->next) t->next->prev = t->prev;
    t->prev = t->next = nullptr;
  }
  live_count.store(live);
  blocked_now.store(0);
}

void rt::init_threads() {
  interrupt_signal = SIGRTMIN + 7;
  struct sigaction sa = {};
  sa.sa_handler = on_interrupt;  // no SA_RESTART: system calls return EINTR
  sigemptyset(&sa.sa_mask);
  sigaction(interrupt_signal, &sa, nullptr);
}

// --------------------------------------------------------- foreign calls

namespace {

// A foreign call reports the thread blocked, then the code making the call
// enters the safe region itself (rt::heap_enter_safe), so that its frame
// is the boundary.  A safe call only reports the thread blocked: in_call
// stays 0, so no thrower looks at the thread under its lock for this call,
// and the status word is atomic on its own (a report: no other store is
// ordered by it).  An interruptible call publishes in_call under the lock,
// where killThread# reads it before it signals.  The safe call's way in and
// out has no branch that calls and returns, so it needs no frame.
void enter_interruptible(rt_regs *R, uint32_t why) {
  rt_tso *me = R->tso;
  rt::deliver(R, true);
  Locked g(me->lock);
  me->status.store(why);
  me->in_call = R->mask != RT_MASKED_UNINTERRUPTIBLE;
}

__attribute__((noinline)) void leave_interruptible(rt_regs *R) {
  rt::heap_leave_safe(R);
  rt_tso *me = R->tso;
  {
    Locked g(me->lock);
    me->status.store(RT_THREAD_RUNNING);
    me->in_call = 0;
  }
  rt::deliver(R, true);
}

// A safe call reports the thread in a foreign call, once the thread has
// claimed what it evaluates (others wait for those instead of running them
// again).
inline void report_safe_call(rt_regs *R) {
  rt::claim_evaluations(R);
  R->tso->status.store(RT_THREAD_BLOCKED_FOREIGN, std::memory_order_release);
}

// Of the same type as rt_suspendThread, which tail-calls it: an
// interruptible call, or one made while the thread has evaluations it has
// not claimed.
__attribute__((noinline)) void suspend_slow(rt_regs *R, int how) {
  if (how == RT_CALL_INTERRUPTIBLE)
    enter_interruptible(R, RT_THREAD_BLOCKED_FOREIGN);
  else
    report_safe_call(R);
  [[clang::musttail]] return rt::heap_enter_safe(R, rt::kHeapSafe);
}

// The way back from a safe call keeps errno, which the caller may read
// after it.  The safe point after the call: whatever was raised for the
// thread during the call (an exception, a check, a collection) raised the
// look bit too, so the pending word is read only then.  An exception
// queued earlier while the thread is masked has lowered the bit and waits
// for the end of the masked region, which reads the pending word itself.
__attribute__((noinline)) void poll_after_call(rt_regs *R) {
  int err = errno;
  rt::poll_slow(R);
  errno = err;
}

inline void safe_call_returned(rt_regs *R) {
  R->tso->status.store(RT_THREAD_RUNNING, std::memory_order_release);
  if (RT_UNLIKELY(__atomic_load_n(&R->stack_limit, __ATOMIC_RELAXED) & RT_LIMIT_LOOK)) poll_after_call(R);
}

__attribute__((noinline)) void resume_after_collection(rt_regs *R) {
  int err = errno;
  rt::heap_wait_to_run(R);
  errno = err;
  safe_call_returned(R);
}

inline void leave_safe_call(rt_regs *R) {
  if (RT_UNLIKELY(rt::heap_run_sees_collection(rt::heap_state(R))))
    resume_after_collection(R);
  else
    safe_call_returned(R);
}

bool interrupt_waiting(rt_regs *R) {
  return R->mask != RT_MASKED_UNINTERRUPTIBLE && rt::exception_pending(R);
}

void wait_fd(rt_regs *R, int fd, short events, uint32_t why) {
  enter_interruptible(R, why);
  rt::heap_enter_safe(R);
  pollfd p = {fd, events, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR && !interrupt_waiting(R)) {
  }
  leave_interruptible(R);
}

}  // namespace

extern "C" {

// The caller's frame and those above it stay as they are until
// rt_resumeThread: the collector scans from its stack pointer, with the
// registers that the tail call hands on unchanged.
void rt_suspendThread(rt_regs *R, int how) {
  if (RT_UNLIKELY(how == RT_CALL_INTERRUPTIBLE || !rt::evaluations_claimed(R))) {
    [[clang::musttail]] return suspend_slow(R, how);
  }
  R->tso->status.store(RT_THREAD_BLOCKED_FOREIGN, std::memory_order_release);
  [[clang::musttail]] return rt::heap_enter_safe(R, rt::kHeapSafe);
}

void rt_resumeThread(rt_regs *R, int how) {
  if (RT_UNLIKELY(how == RT_CALL_INTERRUPTIBLE)) return leave_interruptible(R);
  leave_safe_call(R);
}

// The bracket in one call: this function is the boundary the collector
// scans from (its frame holds what the caller kept in the registers it
// uses), and one call fewer than the pair each way.  The stub below takes
// the common case and comes here for the rest.
__attribute__((used)) int rt_safe_call_general(rt_regs *R, int (*fn)(void *), void *arg) {
  report_safe_call(R);
  rt::heap_enter_safe(R);
  int r = fn(arg);
  leave_safe_call(R);
  return r;
}

// The way back, in full, for the stub: it may have stored RUNNING and seen
// a collection under way or the look bit; storing RUNNING again and
// looking again is the same protocol.
__attribute__((noinline, used)) void rt_safe_call_leave(rt_regs *R) { leave_safe_call(R); }

#if defined(__x86_64__) && !defined(QUON_STATE_IN_CXX)
// The safe call where the thread has no evaluation to claim: the report
// and the publication of rt::heap_enter_safe written out, with the
// caller's callee-saved registers and stack pointer as the boundary, and
// the way back's store, load and tests ("The handshake", mutators.h),
// with no frame but the one register it keeps R in (stored with the rest,
// so the collector sees the caller's value).  Anything else (an
// evaluation record, no process barrier, a collection under way on the
// way back, the look bit) takes the general code above.
__attribute__((naked)) int rt_safeCall(rt_regs *, int (*)(void *), void *) {
  asm("cmpq $0, %c[evaluating](%%rdi)\n\t"
      "jne rt_safe_call_general\n\t"
      "movq %c[tso](%%rdi), %%rax\n\t"
      "movl %[foreign], %c[status](%%rax)\n\t"
      "movq %c[heap](%%rdi), %%rax\n\t"
      RT_PUBLISH_ASM
      "movl %[safe], (%%rax)\n\t"
      "pushq %%rbx\n\t"
      ".cfi_adjust_cfa_offset 8\n\t"
      ".cfi_rel_offset %%rbx, 0\n\t"
      "movq %%rdi, %%rbx\n\t"
      "movq %%rdx, %%rdi\n\t"
      "callq *%%rsi\n\t"
      "cmpb $0, rt_have_process_barrier(%%rip)\n\t"
      "je 1f\n\t"
      "movq %c[heap](%%rbx), %%rcx\n\t"
      "movl %[running], (%%rcx)\n\t"
      "testb $1, rt_heap_gc_phase(%%rip)\n\t"
      "jne 1f\n\t"
      "movq %c[tso](%%rbx), %%rcx\n\t"
      "movl %[thread_running], %c[status](%%rcx)\n\t"
      "cmpq $0, %c[limit](%%rbx)\n\t"
      "js 1f\n\t"
      "popq %%rbx\n\t"
      ".cfi_adjust_cfa_offset -8\n\t"
      ".cfi_same_value %%rbx\n\t"
      "ret\n"
      "1:\n\t"
      ".cfi_adjust_cfa_offset 8\n\t"
      ".cfi_rel_offset %%rbx, 0\n\t"
      "pushq %%rax\n\t"
      ".cfi_adjust_cfa_offset 8\n\t"
      "subq $8, %%rsp\n\t"
      ".cfi_adjust_cfa_offset 8\n\t"
      "movq %%rbx, %%rdi\n\t"
      "callq rt_safe_call_leave\n\t"
      "addq $8, %%rsp\n\t"
      ".cfi_adjust_cfa_offset -8\n\t"
      "popq %%rax\n\t"
      ".cfi_adjust_cfa_offset -8\n\t"
      "popq %%rbx\n\t"
      ".cfi_adjust_cfa_offset -8\n\t"
      ".cfi_same_value %%rbx\n\t"
      "ret"
      :
      : [evaluating] "i"(offsetof(rt_regs, evaluating)), [tso] "i"(offsetof(rt_regs, tso)),
        [heap] "i"(offsetof(rt_regs, heap)), [limit] "i"(offsetof(rt_regs, stack_limit)),
        [status] "i"(offsetof(rt_tso, status)), RT_PUBLISH_OPERANDS, [foreign] "i"(RT_THREAD_BLOCKED_FOREIGN),
        [thread_running] "i"(RT_THREAD_RUNNING), [safe] "i"(rt::kHeapSafe), [running] "i"(rt::kHeapRunning));
}
#else
int rt_safeCall(rt_regs *R, int (*fn)(void *), void *arg) { return rt_safe_call_general(R, fn, arg); }
#endif

int rt_interruptPending(rt_regs *R) { return interrupt_waiting(R); }

void rt_safePoint(rt_regs *R) { rt::poll(R); }

}  // extern "C"

// ----------------------------------------------------------------- threads

namespace {

std::atomic<bool> refusing{false};  // the tests' refusal (rt::refuse_threads)

// What each kind of helper is, what the runtime does without it, and its
// stack: the collector's and the timer's code runs in little native stack
// (marking and sweeping loop, they do not recurse), and under an
// address-space limit every byte of a stack counts; the finalizer thread
// runs the program's code, on a stack as large as any thread's.
constexpr size_t kSmallStack = size_t{1} << 20;
struct HelperKind {
  const char *what, *without;
  size_t stack;  // 0: the system's default
  std::atomic<bool> told{false};
  std::atomic<uint64_t> refused_at{0};  // ns on the monotonic clock; 0: never refused
};
HelperKind helper_kinds[] = {
    {"a marker thread", "collections mark with the threads they have, down to the collecting thread alone",
     kSmallStack},
    {"the markers' leader", "major collections mark with the program stopped", kSmallStack},
    {"a sweeper thread", "the allocating threads sweep what it would have", kSmallStack},
    {"the finalizer thread", "finalizers wait until it can start", 0},
    {"the transaction timer", "transactions are checked for a consistent view only as they commit, until it can start",
     kSmallStack},
};
constexpr uint64_t kRetryAfterNs = 1000000000;

uint64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

int rt::create_thread(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg) {
  if (refusing.load(std::memory_order_relaxed)) return EAGAIN;
  return pthread_create(t, a, fn, arg);
}

// May run with the world stopped (a collection's markers and leader): the
// line is written with one write, taking no lock of the C library's.
bool rt::start_helper(Helper kind, void *(*fn)(void *), void *arg) {
  HelperKind &k = helper_kinds[static_cast<size_t>(kind)];
  uint64_t refused = k.refused_at.load(std::memory_order_relaxed);
  if (refused && monotonic_ns() - refused < kRetryAfterNs) return false;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (k.stack) pthread_attr_setstacksize(&attr, k.stack);
  pthread_t t;
  int err = create_thread(&t, &attr, fn, arg);
  pthread_attr_destroy(&attr);
  if (err == 0) {
    k.refused_at.store(0, std::memory_order_relaxed);
    return true;
  }
  k.refused_at.store(monotonic_ns() | 1, std::memory_order_relaxed);
  if (!k.told.exchange(true)) {
    char reason[128], line[512];
    const char *r = strerror_r(err, reason, sizeof reason);
    int n = snprintf(line, sizeof line, "quon: the system refused to start %s (%s); %s\n", k.what, r, k.without);
    if (n > 0) (void)!write(STDERR_FILENO, line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
  }
  return false;
}

void rt::refuse_threads(bool on) {
  refusing.store(on);
  if (!on)
    for (HelperKind &k : helper_kinds) k.refused_at.store(0, std::memory_order_relaxed);
}

extern "C" {

static void *thread_main(void *arg) {
  auto *t = static_cast<rt_tso *>(arg);
  rt_regs *R = rt::attach_thread(t);
  if (t->pin >= 0) {
    cpu_set_t all, one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof all, &all) == 0) {
      int n = CPU_COUNT(&all), k = t->pin % n;
      for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &all) && k-- == 0) {
          CPU_SET(cpu, &one);
          pthread_setaffinity_np(pthread_self(), sizeof one, &one);
          break;
        }
    }
  }
  // The thread object may have been reached by an open marking's snapshot
  // and not read yet: the action it drops is recorded.
  rt_word action = t->action;
  rt::overwrite_barrier(R, action);
  __atomic_store_n(&t->action, 0, __ATOMIC_RELAXED);
  bool died = false;
  try {
    rt_word token = 0;
    rt_apply(R, action, 1, &token);
  } catch (rt::Raise &e) {
    died = true;
    R->in_flight = 0;
    if (rt_obj_of(rt_exc_value(e.exc)) != &rt_exc_thread_killed) {
      fflush(stdout);
      fprintf(stderr, "quon: thread %llu: uncaught exception: %s\n",
              static_cast<unsigned long long>(t->id), rt_exception_text(e.exc));
    }
  }
  rt::detach_thread(R, died, true);
  return nullptr;
}

static rt_word fork_thread(rt_regs *R, rt_word action, int32_t pin) {
  rt_tso *t = rt::new_tso(R);
  t->action = action;
  t->start_mask = R->mask;
  t->pin = pin;
  t->forked = 1;
  link_live(R, t);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t th;
  int err = rt::create_thread(&th, &attr, thread_main, t);
  pthread_attr_destroy(&attr);
  if (err) {
    t->status.store(RT_THREAD_DIED);
    unlink_live(R, t);
    rt_raise_error(R, "fork: cannot create an OS thread");
  }
  return reinterpret_cast<rt_word>(t);
}

RT_ENTRY(rt_fork) {
  return fork_thread(R, self, -1);
}

RT_ENTRY(rt_forkOn) {
  return fork_thread(R, a0, static_cast<int32_t>(static_cast<int64_t>(self) & 0x7fffffff));
}

// The thrower, interrupted itself, takes its request back.  A request the
// target has just taken out of its queue is being raised: wait the few
// instructions until it is served.
static bool withdraw_throw(void *ctx, rt::Waiter *w) {
  auto *t = static_cast<rt_tso *>(ctx);
  for (;;) {
    {
      Locked g(t->lock);
      if (w->done.load()) return false;
      rt::Throw *prev = nullptr;
      for (rt::Throw *q = t->exc_head; q; prev = q, q = q->next) {
        if (&q->w != w) continue;
        if (prev) prev->next = q->next; else t->exc_head = q->next;
        if (t->exc_tail == q) t->exc_tail = prev;
        set_pending(t);
        return true;
      }
    }
    rt::heap_safepoint(nullptr);  // nothing held
    sched_yield();
  }
}

static void enqueue_throw(rt_tso *t, rt::Throw *rec) {  // t->lock held
  if (t->exc_tail) t->exc_tail->next = rec; else t->exc_head = rec;
  t->exc_tail = rec;
  set_pending(t);
}

RT_ENTRY(rt_killThread) {
  auto *t = reinterpret_cast<rt_tso *>(self);
  rt_word exc = a0;
  if (t == R->tso) rt::raise(R, exc, true);
  rt::poll(R);
  rt::Throw rec;
  rec.w.tso = R->tso;
  rec.w.value = exc;
  {
    Locked g(t->lock);
    if (ended(t->status.load())) return 0;
    enqueue_throw(t, &rec);
    if (t->in_call) pthread_kill(t->os, interrupt_signal);
  }
  wake_thread(t);
  // A signal can land just before the target enters its system call: send
  // it again, less and less often, until the exception is taken.
  for (uint64_t resend = 100;; resend = resend < 20000 ? resend * 2 : resend) {
    timespec d = rt::deadline_after(resend);
    rt::Wait r = rt::block(R, RT_THREAD_BLOCKED_THROWTO, rec.w, {withdraw_throw, t}, &d);
    if (r == rt::Wait::served) return 0;
    Locked g(t->lock);
    if (r == rt::Wait::withdrawn) {  // interrupted, then spared: throw again
      if (ended(t->status.load())) return 0;
      rec.next = nullptr;
      enqueue_throw(t, &rec);
      wake_thread(t);
    }
    if (t->in_call && !rec.w.done.load()) pthread_kill(t->os, interrupt_signal);
  }
}

RT_ENTRY(rt_yield) {
  rt::claim_evaluations(R);
  rt::poll(R);
  sched_yield();
  return 0;
}

static bool withdraw_alone(void *, rt::Waiter *) { return true; }

RT_ENTRY(rt_delay) {
  int64_t usec = static_cast<int64_t>(self);
  rt::deliver(R, true);
  if (usec <= 0) return 0;
  timespec d = rt::deadline_after(static_cast<uint64_t>(usec));
  rt::Waiter w;
  w.tso = R->tso;
  while (rt::block(R, RT_THREAD_BLOCKED_DELAY, w, {withdraw_alone, nullptr}, &d) ==
         rt::Wait::withdrawn) {
  }
  return 0;
}

RT_ENTRY(rt_waitRead) {
  wait_fd(R, static_cast<int>(self), POLLIN, RT_THREAD_BLOCKED_READ);
  return 0;
}

RT_ENTRY(rt_waitWrite) {
  wait_fd(R, static_cast<int>(self), POLLOUT, RT_THREAD_BLOCKED_WRITE);
  return 0;
}

RT_ENTRY(rt_labelThread) {
  auto *t = reinterpret_cast<rt_tso *>(self);
  Locked g(t->lock);
  rt::overwrite_barrier(R, t->label);
  __atomic_store_n(&t->label, a0, __ATOMIC_RELAXED);
  rt_remember(R, reinterpret_cast<rt_obj *>(t));  // the thread object may be old
  return 0;
}

RT_ENTRY(rt_threadLabel) {
  auto *t = reinterpret_cast<rt_tso *>(self);
  Locked g(t->lock);
  R->ret[1] = t->label;
  return t->label != 0;
}

RT_ENTRY(rt_threadStatus) {
  auto *t = reinterpret_cast<rt_tso *>(self);
  R->ret[1] = t->pin >= 0 ? static_cast<rt_word>(t->pin) : 0;
  R->ret[2] = t->pin >= 0;
  return t->status.load();
}

RT_ENTRY(rt_listThreads) {
  lock_list();
  rt_word n = static_cast<rt_word>(live_count.load());
  rt_word a = rt_newArray(R, n, R->cur_thread, 0, 0, 0);
  rt_word *e = rt_array_elems(a);
  rt_word k = 0;
  for (rt_tso *t = live_head; t && k < n; t = t->next) e[k++] = reinterpret_cast<rt_word>(t);
  pthread_mutex_unlock(&list_lock);
  rt_obj_of(a)->info = RT_DESC(rt_MUT_ARR_PTRS_FROZEN_CLEAN_info);  // an Array#, never written
  return a;
}

RT_ENTRY(rt_isCurrentThreadBound) {
  return 1;  // every language thread is its own OS thread
}

}  // extern "C"
