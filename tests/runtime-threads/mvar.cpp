// One-slot mailboxes and I/O ports: the operations on full and empty
// mailboxes, first-come-first-served wake-up, ping-pong between threads and
// no lost wake-ups under contention.

#include <atomic>
#include <thread>
#include <vector>

#include "support.h"
#include "quon/rt/mvar.h"
#include "quon/rt/heap.h"
#include "quon/rt/threads.h"

using namespace th;

TEST(MVar, OperationsOnFullAndEmpty) {
  rt_regs *R = rt_self();
  rt_word m = new_mvar(R);
  rt_word x = boxed(7), y = boxed(8);
  EXPECT_EQ(rt_isEmptyMVar(R, m, 0, 0, 0, 0), 1u);
  EXPECT_EQ(rt_tryTakeMVar(R, m, 0, 0, 0, 0), 0u);
  EXPECT_EQ(rt_tryReadMVar(R, m, 0, 0, 0, 0), 0u);
  EXPECT_EQ(rt_tryPutMVar(R, m, x, 0, 0, 0), 1u);
  EXPECT_EQ(rt_tryPutMVar(R, m, y, 0, 0, 0), 0u) << "a full mailbox refuses a second value";
  EXPECT_EQ(rt_isEmptyMVar(R, m, 0, 0, 0, 0), 0u);
  ASSERT_EQ(rt_tryReadMVar(R, m, 0, 0, 0, 0), 1u);
  EXPECT_EQ(R->ret[1], x);
  EXPECT_EQ(read(R, m), x) << "reading leaves the value in place";
  ASSERT_EQ(rt_tryTakeMVar(R, m, 0, 0, 0, 0), 1u);
  EXPECT_EQ(R->ret[1], x) << "the very reference put, not a copy";
  EXPECT_EQ(rt_isEmptyMVar(R, m, 0, 0, 0, 0), 1u);
  put(R, m, y);
  EXPECT_EQ(take(R, m), y);
}

TEST(MVar, SuspendedValuesStaySuspended) {
  rt_regs *R = rt_self();
  probe::Counter c;
  rt_word lazy = probe::counting(R, boxed(1), c);
  rt_word m = new_mvar(R);
  put(R, m, lazy);
  EXPECT_EQ(take(R, m), lazy);
  EXPECT_EQ(c.runs.load(), 0);
}

// Threads queue in the order they block and are served in that order; a
// put wakes every waiting reader and the first taker.
TEST(MVar, FirstComeFirstServed) {
  rt_regs *R = rt_self();
  rt_word m = new_mvar(R);
  constexpr int kTakers = 6;
  std::atomic<long> got[kTakers];
  std::atomic<long> seen_by_reader{-1};
  rt_word reader = fork(R, [&](rt_regs *R) { seen_by_reader = unboxed(read(R, m)); return 0; });
  await_status(R, reader, RT_THREAD_BLOCKED_MVAR);
  rt_word ts[kTakers];
  for (int i = 0; i < kTakers; i++) {
    got[i] = -1;
    ts[i] = fork(R, [&, i](rt_regs *R) { got[i] = unboxed(take(R, m)); return 0; });
    await_status(R, ts[i], RT_THREAD_BLOCKED_MVAR);
  }
  for (int i = 0; i < kTakers; i++) {
    put(R, m, boxed(100 + i));
    join(R, ts[i]);
    EXPECT_EQ(got[i].load(), 100 + i) << "taker " << i;
  }
  join(R, reader);
  EXPECT_EQ(seen_by_reader.load(), 100);
  EXPECT_EQ(rt_isEmptyMVar(R, m, 0, 0, 0, 0), 1u);

  // Putters waiting on a full mailbox fill it in their order.
  put(R, m, boxed(0));
  rt_word ps[3];
  for (int i = 0; i < 3; i++) {
    ps[i] = fork(R, [m, i](rt_regs *R) { put(R, m, boxed(1 + i)); return 0; });
    await_status(R, ps[i], RT_THREAD_BLOCKED_MVAR);
  }
  for (int i = 0; i < 4; i++) EXPECT_EQ(unboxed(take(R, m)), i);
  for (rt_word p : ps) join(R, p);
}

// The non-blocking take serves a waiting putter as the blocking one does:
// the slot it empties is refilled at once by the first putter, who goes on.
// A non-blocking read empties nothing and serves no one.
TEST(MVar, TryTakeRefillsFromAWaitingPutter) {
  rt_regs *R = rt_self();
  rt_word m = new_mvar(R);
  put(R, m, boxed(0));
  rt_word ps[2];
  for (int i = 0; i < 2; i++) {
    ps[i] = fork(R, [m, i](rt_regs *R) { put(R, m, boxed(1 + i)); return 0; });
    await_status(R, ps[i], RT_THREAD_BLOCKED_MVAR);
  }
  ASSERT_EQ(rt_tryReadMVar(R, m, 0, 0, 0, 0), 1u);
  EXPECT_EQ(unboxed(R->ret[1]), 0);
  EXPECT_EQ(status(R, ps[0]), rt_word(RT_THREAD_BLOCKED_MVAR)) << "a read served a putter";

  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(rt_tryTakeMVar(R, m, 0, 0, 0, 0), 1u) << i;
    EXPECT_EQ(unboxed(R->ret[1]), i);
    ASSERT_EQ(rt_isEmptyMVar(R, m, 0, 0, 0, 0), 0u) << "the putter's value did not refill the slot";
    join(R, ps[i]);
    EXPECT_EQ(status(R, ps[i]), rt_word(RT_THREAD_FINISHED));
    if (i == 0) EXPECT_EQ(status(R, ps[1]), rt_word(RT_THREAD_BLOCKED_MVAR)) << "one take served two putters";
  }
  ASSERT_EQ(rt_tryTakeMVar(R, m, 0, 0, 0, 0), 1u);
  EXPECT_EQ(unboxed(R->ret[1]), 2);
  EXPECT_EQ(rt_tryTakeMVar(R, m, 0, 0, 0, 0), 0u);
}

TEST(MVar, PingPong) {
  rt_regs *R = rt_self();
  rt_word ping = new_mvar(R), pong = new_mvar(R);
  const long n = scaled(20000);
  rt_word echo = fork(R, [=](rt_regs *R) {
    for (long i = 0; i < n; i++) put(R, pong, boxed(unboxed(take(R, ping)) + 1));
    return 0;
  });
  for (long i = 0; i < n; i++) {
    put(R, ping, boxed(2 * i));
    ASSERT_EQ(unboxed(take(R, pong)), 2 * i + 1);
  }
  join(R, echo);
  EXPECT_EQ(status(R, echo), (rt_word)RT_THREAD_FINISHED);
}

// Producers and consumers hammer one mailbox: every value arrives exactly
// once and nobody sleeps through its wake-up (the test would hang).
TEST(MVar, NoLostWakeUps) {
  rt_regs *R = rt_self();
  rt_word m = new_mvar(R);
  constexpr int kSide = 4;
  const long per = scaled(20000);
  std::atomic<long> sum{0}, count{0};
  probe::Refs ts;  // the thread objects stay alive after their threads end
  for (int p = 0; p < kSide; p++)
    ts.push_back(fork(R, [=](rt_regs *R) {
      for (long i = 1; i <= per; i++) put(R, m, boxed(i));
      return 0;
    }));
  for (int c = 0; c < kSide; c++)
    ts.push_back(fork(R, [&, m](rt_regs *R) {
      for (long i = 0; i < per; i++) {
        sum += unboxed(take(R, m));
        count++;
      }
      return 0;
    }));
  for (rt_word t : ts) join(R, t);
  EXPECT_EQ(count.load(), kSide * per);
  EXPECT_EQ(sum.load(), kSide * per * (per + 1) / 2);
  EXPECT_EQ(rt_isEmptyMVar(R, m, 0, 0, 0, 0), 1u);
}

TEST(IOPort, WriteOnceReadBlocks) {
  rt_regs *R = rt_self();
  rt_word p = rt_newIOPort(R, 0, 0, 0, 0, 0);
  std::atomic<long> got{-1};
  rt_word reader = fork(R, [&](rt_regs *R) { got = unboxed(rt_readIOPort(R, p, 0, 0, 0, 0)); return 0; });
  await_status(R, reader, RT_THREAD_BLOCKED_IOPORT);
  EXPECT_EQ(rt_writeIOPort(R, p, boxed(5), 0, 0, 0), 1u);
  join(R, reader);
  EXPECT_EQ(got.load(), 5);
  EXPECT_EQ(rt_writeIOPort(R, p, boxed(6), 0, 0, 0), 1u);
  EXPECT_EQ(rt_writeIOPort(R, p, boxed(7), 0, 0, 0), 0u) << "a full port refuses a write";
  EXPECT_EQ(unboxed(rt_readIOPort(R, p, 0, 0, 0, 0)), 6);
}

// Values held only by a mailbox, or by a putter waiting on a full one, stay
// alive through collections that run while other threads block and run.
TEST(MVar, ContentsSurviveCollections) {
  rt_regs *R = rt_self();
  rt_word m = new_mvar(R);
  put(R, m, boxed(1000));
  constexpr int kPutters = 4;
  rt_word ts[kPutters];
  for (int i = 0; i < kPutters; i++) {
    ts[i] = fork(R, [m, i](rt_regs *R) { put(R, m, boxed(1001 + i)); return 0; });
    await_status(R, ts[i], RT_THREAD_BLOCKED_MVAR);
  }
  // A second thread allocates and collects meanwhile.
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    rt_regs *R = rt_self();
    while (!stop.load()) {
      for (int k = 0; k < 1000; k++) boxed(k);
      rt_collect();
    }
    (void)R;
  });
  for (int round = 0; round < 3; round++) rt_collect();
  for (int i = 0; i <= kPutters; i++) EXPECT_EQ(unboxed(take(R, m)), 1000 + i);
  stop = true;
  probe::outside([&] { churn.join(); });
  for (rt_word t : ts) join(R, t);
}
