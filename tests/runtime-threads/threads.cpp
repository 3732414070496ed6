// Threads: identities, labels, status, the list of live threads, pinning;
// exceptions escaping a forked thread; delays, waits on file descriptors
// and foreign calls; the blocked-indefinitely exception.
#include <errno.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support.h"
#include "quon/rt/array.h"
#include "quon/rt/threads.h"

using namespace th;

TEST(Threads, IdentityLabelStatusList) {
  rt_regs *R = rt_self();
  rt_word gate = new_mvar(R);
  std::atomic<rt_word> self_seen{0};
  std::atomic<rt_word> bound{9};
  rt_word t = fork(R, [&](rt_regs *R) {
    self_seen = R->cur_thread;
    bound = rt_isCurrentThreadBound(R, 0, 0, 0, 0, 0);
    take(R, gate);
    return 0;
  });
  await_status(R, t, RT_THREAD_BLOCKED_MVAR);
  EXPECT_EQ(self_seen.load(), t);
  EXPECT_EQ(bound.load(), 1u);
  EXPECT_NE(t, R->cur_thread);

  EXPECT_EQ(rt_threadLabel(R, t, 0, 0, 0, 0), 0u);
  rt_word label = boxed(17);
  rt_labelThread(R, t, label, 0, 0, 0);
  ASSERT_EQ(rt_threadLabel(R, t, 0, 0, 0, 0), 1u);
  EXPECT_EQ(R->ret[1], label);

  auto listed = [&](rt_word who) {
    rt_word a = rt_listThreads(R, 0, 0, 0, 0, 0);
    EXPECT_EQ(rt_info_ref(a), &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info);
    for (size_t i = 0; i < rt_array_count(a); i++)
      if (rt_array_elems(a)[i] == who) return true;
    return false;
  };
  EXPECT_TRUE(listed(t));
  EXPECT_TRUE(listed(R->cur_thread));
  put(R, gate, boxed(0));
  join(R, t);
  EXPECT_EQ(status(R, t), (rt_word)RT_THREAD_FINISHED);
  EXPECT_FALSE(listed(t));
  EXPECT_EQ(rt_threadLabel(R, t, 0, 0, 0, 0), 1u) << "an ended thread keeps its label";
}

TEST(Threads, ForkInheritsTheMaskingState) {
  rt_regs *R = rt_self();
  std::atomic<rt_word> seen{99};
  rt_word t = mask_u(R, [&](rt_regs *R) { return fork(R, [&](rt_regs *R) { seen = masking(R); return 0; }); });
  join(R, t);
  EXPECT_EQ(seen.load(), (rt_word)RT_MASKED_UNINTERRUPTIBLE);
}

TEST(Threads, ForkOnPinsToAProcessor) {
  rt_regs *R = rt_self();
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int n = CPU_COUNT(&all);
  for (int where : {0, 1, n + 1}) {
    std::atomic<int> cpu{-1};
    rt_word t = rt_forkOn(R, static_cast<rt_word>(where), act(R, [&](rt_regs *) {
                            cpu_set_t mine;
                            sched_getaffinity(0, sizeof mine, &mine);
                            cpu = CPU_COUNT(&mine) == 1 ? sched_getcpu() : -2;
                            return 0;
                          }), 0, 0, 0);
    join(R, t);
    int k = where % n, expect = -1;
    for (int c = 0; c < CPU_SETSIZE && expect < 0; c++)
      if (CPU_ISSET(c, &all) && k-- == 0) expect = c;
    EXPECT_EQ(cpu.load(), expect) << where;
    EXPECT_EQ(status(R, t), (rt_word)RT_THREAD_FINISHED);
    EXPECT_EQ(R->ret[1], static_cast<rt_word>(where));
    EXPECT_EQ(R->ret[2], 1u);
  }
}

// The exception is reported on standard error, ends only that thread, and
// the thread's status says it died.  A kill ends a thread silently.
TEST(Threads, UncaughtExceptionEndsOnlyItsThread) {
  rt_regs *R = rt_self();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fflush(stderr);
  int saved = dup(2);
  dup2(fds[1], 2);
  rt_word t = fork(R, [](rt_regs *R) -> rt_word { rt_raise_error(R, "went wrong"); });
  join(R, t);
  rt_word gate = new_mvar(R);
  rt_word k = fork(R, [=](rt_regs *R) { return take(R, gate); });
  await_status(R, k, RT_THREAD_BLOCKED_MVAR);
  kill(R, k);
  join(R, k);
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(fds[1]);
  std::string err;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, n);
  close(fds[0]);
  EXPECT_EQ(status(R, t), (rt_word)RT_THREAD_DIED);
  EXPECT_EQ(status(R, k), (rt_word)RT_THREAD_DIED);
  EXPECT_NE(err.find("uncaught exception: went wrong"), std::string::npos) << err;
  EXPECT_EQ(err.find("killed"), std::string::npos) << err;
}

TEST(Threads, DelaySleepsAndCanBeInterrupted) {
  rt_regs *R = rt_self();
  auto t0 = std::chrono::steady_clock::now();
  rt_delay(R, 20000, 0, 0, 0, 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(20000));
  rt_delay(R, static_cast<rt_word>(-5), 0, 0, 0, 0);  // nothing to wait for

  std::atomic<bool> woke{false};
  rt_word t = fork(R, [&](rt_regs *R) { rt_delay(R, 100000000, 0, 0, 0, 0); woke = true; return 0; });
  await_status(R, t, RT_THREAD_BLOCKED_DELAY);
  kill(R, t);
  join(R, t);
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(status(R, t), (rt_word)RT_THREAD_DIED);
}

TEST(Threads, WaitForReadableAndWritable) {
  rt_regs *R = rt_self();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  rt_waitWrite(R, static_cast<rt_word>(fds[1]), 0, 0, 0, 0);  // an empty pipe takes a write
  std::atomic<bool> readable{false};
  rt_word t = fork(R, [&](rt_regs *R) {
    rt_waitRead(R, static_cast<rt_word>(fds[0]), 0, 0, 0, 0);
    readable = true;
    return 0;
  });
  await_status(R, t, RT_THREAD_BLOCKED_READ);
  EXPECT_FALSE(readable.load());
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  join(R, t);
  EXPECT_TRUE(readable.load());
  // A wait on a descriptor that never becomes ready ends with a kill.
  rt_word u = fork(R, [&](rt_regs *R) { rt_waitRead(R, static_cast<rt_word>(fds[1]), 0, 0, 0, 0); return 0; });
  await_status(R, u, RT_THREAD_BLOCKED_READ);
  kill(R, u);
  join(R, u);
  EXPECT_EQ(status(R, u), (rt_word)RT_THREAD_DIED);
  close(fds[0]);
  close(fds[1]);
}

namespace {
// A safe call made in one call (rt_safeCall), beside the two kinds of the
// bracket.
constexpr int kSafeCall = 2;
struct Read {
  int fd;
  ssize_t n;
};
// The read, then a call that fails with EBADF: the errno the caller must
// find after the call.
int read_then_fail(void *p) {
  auto *r = static_cast<Read *>(p);
  char c;
  r->n = ::read(r->fd, &c, 1);
  close(-1);
  return static_cast<int>(r->n);
}

// A foreign library's blocking read, bracketed as the runtime asks, or
// made as a safe call in one (then followed by a failing call).  *err is
// errno after the call.
ssize_t foreign_read(rt_regs *R, int fd, int how, int *err) {
  if (how == kSafeCall) {
    Read r{fd, -1};
    rt_safeCall(R, read_then_fail, &r);
    *err = errno;
    return r.n;
  }
  char c;
  rt_suspendThread(R, how);
  ssize_t n;
  while ((n = ::read(fd, &c, 1)) < 0 && errno == EINTR && !rt_interruptPending(R)) {
  }
  *err = errno;
  rt_resumeThread(R, how);
  return n;
}
}  // namespace

// A safe call blocks only its own thread; an interruptible one returns with
// EINTR when the thread is killed, and the kill is raised after it.
TEST(ForeignCalls, SafeAndInterruptible) {
  rt_regs *R = rt_self();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<ssize_t> safe_n{-9};
  rt_word safe = fork(R, [&](rt_regs *R) { int e; safe_n = foreign_read(R, fds[0], RT_CALL_SAFE, &e); return 0; });
  await_status(R, safe, RT_THREAD_BLOCKED_FOREIGN);
  rt_word m = new_mvar(R);
  rt_word echo = fork(R, [=](rt_regs *R) { put(R, m, boxed(1)); return take(R, m); });
  join(R, echo);  // other threads run while the call blocks
  EXPECT_EQ(status(R, safe), (rt_word)RT_THREAD_BLOCKED_FOREIGN);

  std::atomic<int> err{0};
  std::atomic<bool> after{false};
  rt_word intr = fork(R, [&](rt_regs *R) {
    int e = 0;
    rt_word h = handler(R, [&](rt_regs *, rt_word exc) {
      EXPECT_EQ(rt_obj_of(exc), &rt_exc_thread_killed);
      err = e;
      return 0;
    });
    return rt_catch_(R, act(R, [&](rt_regs *R) { foreign_read(R, fds[0], RT_CALL_INTERRUPTIBLE, &e); after = true; return 0; }),
                     h, 0, 0, 0);
  });
  await_status(R, intr, RT_THREAD_BLOCKED_FOREIGN);
  kill(R, intr);
  join(R, intr);
  EXPECT_EQ(err.load(), EINTR);
  EXPECT_FALSE(after.load());

  ASSERT_EQ(write(fds[1], "y", 1), 1);
  join(R, safe);
  EXPECT_EQ(safe_n.load(), 1);
  close(fds[0]);
  close(fds[1]);
}

// A safe call, in the bracket or in one call, is never interrupted: a kill
// that comes meanwhile is raised when the call has returned (the read has
// taken its byte), before the code after it runs.  The thread reports the
// call meanwhile.
TEST(ForeignCalls, KillOfASafeCallIsRaisedAfterIt) {
  probe::watchdog_budget(30);
  rt_regs *R = rt_self();
  for (int how : {int{RT_CALL_SAFE}, kSafeCall}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<bool> after{false};
    rt_word t = fork(R, [&](rt_regs *R) {
      int e;
      foreign_read(R, fds[0], how, &e);
      after = true;
      return 0;
    });
    await_status(R, t, RT_THREAD_BLOCKED_FOREIGN);
    rt_word killer = fork(R, [&](rt_regs *R) { kill(R, t); return 0; });
    // The kill waits for the call; nothing is raised inside it.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(status(R, t), (rt_word)RT_THREAD_BLOCKED_FOREIGN) << "call " << how;
    ASSERT_EQ(write(fds[1], "xy", 2), 2);
    join(R, killer);
    join(R, t);
    char next = 0;
    EXPECT_EQ(::read(fds[0], &next, 1), 1);
    EXPECT_EQ(next, 'y') << "call " << how;
    EXPECT_FALSE(after.load()) << "call " << how;
    EXPECT_EQ(status(R, t), (rt_word)RT_THREAD_DIED) << "call " << how;
    close(fds[0]);
    close(fds[1]);
  }
}

// A thread whose foreign call returns while a collection is under way runs
// on only once the collection has ended, after a safe call (in the bracket
// or in one call) as after an interruptible one; the call's errno survives
// the wait.  The collection is held open by a thread of the C interface
// outside the runtime that blocks the stop signal: it answers only when it
// next enters a call.
TEST(ForeignCalls, ReturningDuringACollectionWaitsForItsEnd) {
  probe::watchdog_budget(30);
  rt_regs *R = rt_self();
  const int stop_signal = SIGRTMIN + 6;
  for (int how : {int{RT_CALL_SAFE}, int{RT_CALL_INTERRUPTIBLE}, kSafeCall}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<bool> returned{false}, blocking{false}, asked{false}, release{false};
    std::atomic<int> err{0};
    rt_word t = fork(R, [&](rt_regs *R) {
      int e;
      foreign_read(R, fds[0], how, &e);
      err = e;
      returned = true;
      return 0;
    });
    await_status(R, t, RT_THREAD_BLOCKED_FOREIGN);
    std::thread holder([&] {
      rt_leave(rt_enter());  // attached (which unblocks the signal), outside
      sigset_t stop, pending;
      sigemptyset(&stop);
      sigaddset(&stop, stop_signal);
      pthread_sigmask(SIG_BLOCK, &stop, nullptr);
      blocking = true;
      do std::this_thread::sleep_for(std::chrono::milliseconds(1));
      while (sigpending(&pending) == 0 && !sigismember(&pending, stop_signal));
      asked = true;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      rt_leave(rt_enter());  // answers; the collection goes on
    });
    probe::outside([&] {
      while (!blocking.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::thread collector([] { rt_collect(); });
      while (!asked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(write(fds[1], "x", 1), 1);
      // The read returns at once; the thread must not run on meanwhile.
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (!returned.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_FALSE(returned.load()) << "call " << how;
      release = true;
      collector.join();
      holder.join();
    });
    join(R, t);
    EXPECT_TRUE(returned.load());
    if (how == kSafeCall) EXPECT_EQ(err.load(), EBADF);
    close(fds[0]);
    close(fds[1]);
  }
}

// A waiting thread forked masked (interruptibly) waits on a semaphore in
// an interruptible call: a kill interrupts the wait, and its handler runs
// once; a wait that succeeds runs on normally.
TEST(ForeignCalls, InterruptibleWaitOfAMaskedThread) {
  rt_regs *R = rt_self();
  sem_t sem;
  ASSERT_EQ(sem_init(&sem, 0, 0), 0);
  struct Outcome {
    std::atomic<int> killed{0}, waited{0};
    std::atomic<rt_word> state{99};
  };
  auto waiter = [&](Outcome &o) {
    return mask(R, [&](rt_regs *R) {
      return fork(R, [&](rt_regs *R) {
        rt_word h = handler(R, [&](rt_regs *, rt_word e) {
          if (rt_obj_of(e) == &rt_exc_thread_killed) o.killed++;
          return 0;
        });
        return rt_catch_(R, act(R, [&](rt_regs *R) {
                           o.state = masking(R);
                           rt_suspendThread(R, RT_CALL_INTERRUPTIBLE);
                           while (sem_wait(&sem) < 0 && errno == EINTR && !rt_interruptPending(R)) {
                           }
                           rt_resumeThread(R, RT_CALL_INTERRUPTIBLE);
                           o.waited++;
                           return 0;
                         }), h, 0, 0, 0);
      });
    });
  };
  Outcome interrupted, posted;
  rt_word t = waiter(interrupted);
  await_status(R, t, RT_THREAD_BLOCKED_FOREIGN);
  kill(R, t);
  join(R, t);
  EXPECT_EQ(interrupted.state.load(), (rt_word)RT_MASKED_INTERRUPTIBLE);
  EXPECT_EQ(interrupted.killed.load(), 1);
  EXPECT_EQ(interrupted.waited.load(), 0);
  rt_word u = waiter(posted);
  await_status(R, u, RT_THREAD_BLOCKED_FOREIGN);
  sem_post(&sem);
  join(R, u);
  kill(R, u);  // ended: no effect
  EXPECT_EQ(posted.killed.load(), 0);
  EXPECT_EQ(posted.waited.load(), 1);
  sem_destroy(&sem);
}

// A forked thread waits on a mailbox that the main thread still reaches,
// so no collection can decide its wait; the main thread then waits for
// the forked thread's outcome.  While a third thread still runs (in a
// delay) nothing is decided; when it ends, every thread waits and the
// forked thread gets the blocked-indefinitely exception.  The main thread,
// which attached on its own, is never given one.
TEST(Threads, BlockedIndefinitelyWhenEveryThreadWaits) {
  rt_regs *R = rt_self();
  rt_word result = new_mvar(R);
  volatile rt_word held = new_mvar(R);  // reachable from this stack throughout
  std::atomic<bool> sleeper_done{false};
  rt_word child = fork(R, [&, result](rt_regs *R) {
    rt_word h = handler(R, [&, result](rt_regs *R, rt_word e) {
      EXPECT_TRUE(sleeper_done.load()) << "raised while another thread could still run";
      put(R, result, e);
      return 0;
    });
    return rt_catch_(R, act(R, [&](rt_regs *R) { return take(R, held); }), h, 0, 0, 0);
  });
  await_status(R, child, RT_THREAD_BLOCKED_MVAR);
  fork(R, [&](rt_regs *R) {
    rt_delay(R, 20000, 0, 0, 0, 0);
    sleeper_done = true;
    return 0;
  });
  EXPECT_EQ(rt_obj_of(take(R, result)), &rt_exc_blocked_mvar);
  join(R, child);
  EXPECT_EQ(status(R, child), (rt_word)RT_THREAD_FINISHED);
  EXPECT_NE(held, 0u);
}
