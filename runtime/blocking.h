// blocking.h: how a thread waits for another (rt::Waiter, block, wake),
// and the work pending for a thread that its safe points look at: the
// pending bits, poll, the delivery of asynchronous exceptions, the checks
// of transactions, and regions without interruptions (NoInterrupts).
#pragma once

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base.h"
#include "quon/rt/regs.h"

namespace rt {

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
  // only a thread that reaches one of these can serve it (internal.h,
  // "Blocked indefinitely").  Scanned with the waiting thread's stack.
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
// test (rt_nothing_due in quon/rt/regs.h); the collector and the thread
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

}  // namespace rt
