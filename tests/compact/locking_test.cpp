// The region's lock: taken and returned masked, the work in the caller's
// masking state, returned on every exit; readers never wait for it.
#include "compact.h"
#include "quon/rt/threads.h"

namespace {

using namespace cq;

// The masking state the work of a locked section runs in.
rt_word state_in_callback(rt_regs *R, rt_word c) {
  // Stays 99 when the callback never runs, so a skipped callback cannot pass for any masking
  // state.
  rt_word seen = 99;
  rt_word cb = probe::function(R, "pv", [&](rt_regs *R, const rt_word *) {
    seen = th::masking(R);
    return quon_nil();
  });
  // withSerializedCompact takes c's lock, runs cb with no arguments and returns the lock; `seen`
  // records the state cb ran in.
  io(R, serialized_fn("withSerializedCompact"), {c, cb});
  return seen;
}

TEST(CompactLock, WorkRunsInTheCallersMaskingState) {
  rt_regs *R = rt_self();
  rt_word c = io(R, compact_fn("compact"), {int_list(0, 3)});
  EXPECT_EQ(state_in_callback(R, c), rt_word{RT_UNMASKED});
  th::mask(R, [&](rt_regs *R) {
    EXPECT_EQ(state_in_callback(R, c), rt_word{RT_MASKED_INTERRUPTIBLE});
    return rt_word{0};
  });
  th::mask_u(R, [&](rt_regs *R) {
    EXPECT_EQ(state_in_callback(R, c), rt_word{RT_MASKED_UNINTERRUPTIBLE});
    return rt_word{0};
  });
  // Both masked sections have ended, so the caller is unmasked again and the lock has come back
  // after each call.
  EXPECT_EQ(th::masking(R), rt_word{RT_UNMASKED});
  EXPECT_TRUE(lock_full(R, c));
}

TEST(CompactLock, AddRaisingReturnsTheLock) {
  rt_regs *R = rt_self();
  rt_word c = io(R, compact_fn("compact"), {int_list(0, 3)});
  // The list's tail raises probe 11 only when forced, which happens during the copy, after the
  // lock is taken.
  rt_word bad = quon_cons(int_(1), probe::failing(R, 11));
  for (const char *op : {"compactAdd", "compactAddWithSharing"}) {
    EXPECT_RAISES_PROBE(R, io(R, compact_fn(op), {c, bad}), 11);
    // The lock is full again after each raise, so the exception path returns it.
    EXPECT_TRUE(lock_full(R, c));
  }
  EXPECT_GT(size_of(R, c), 0u);
}

// A thread holding c's lock inside an export callback until `release` is
// filled; `entered` is filled once it holds it.
struct Holder {
  rt_word entered, release, thread;
  Holder(rt_regs *R, rt_word c) : entered(th::new_mvar(R)), release(th::new_mvar(R)) {
    // Copies of the two MVars are captured by value, so the forked thread never reads through
    // `this`.
    rt_word e = entered, r = release;
    thread = th::fork(R, [c, e, r](rt_regs *R) {
      rt_word cb = probe::function(R, "pv", [e, r](rt_regs *R, const rt_word *) {
        th::put(R, e, quon_nil());
        return th::take(R, r);
      });
      return io(R, serialized_fn("withSerializedCompact"), {c, cb});
    });
    // Blocks until the callback has put into `entered`, so once construction ends the lock is
    // surely held.
    th::take(R, entered);
  }
};

TEST(CompactLock, WritersWaitReadersDoNot) {
  rt_regs *R = rt_self();
  rt_word c = io(R, compact_fn("compact"), {int_list(0, 3)});
  Holder h(R, c);
  rt_word done = th::new_mvar(R);
  rt_word adder = th::fork(R, [c, done](rt_regs *R) {
    th::put(R, done, io(R, compact_fn("compactAdd"), {c, int_list(10, 12)}));
    return rt_word{0};
  });
  // The adder is blocked taking the lock's MVar, so it is waiting as a writer before the reads
  // start.
  th::await_status(R, adder, RT_THREAD_BLOCKED_MVAR);
  // Readers go on while the lock is held.
  EXPECT_EQ(ints(R, call(R, compact_fn("getCompact"), {c})), (std::vector<long>{0, 1, 2}));
  EXPECT_TRUE(is_true(R, io(R, compact_fn("inCompact"), {c, call(R, compact_fn("getCompact"), {c})})));
  EXPECT_TRUE(is_true(R, io(R, compact_fn("isCompact"), {call(R, compact_fn("getCompact"), {c})})));
  // Three reads later the adder still waits, so none of them took or released the lock.
  EXPECT_TRUE(th::status(R, adder) == RT_THREAD_BLOCKED_MVAR);
  // Filling `release` lets the callback return, the holder gives back the lock, and the adder can
  // finish.
  th::put(R, h.release, quon_nil());
  rt_word added = th::take(R, done);
  EXPECT_EQ(ints(R, call(R, compact_fn("getCompact"), {added})), (std::vector<long>{10, 11}));
  th::join(R, h.thread);
  th::join(R, adder);
  EXPECT_TRUE(lock_full(R, c));
}

TEST(CompactLock, KilledWhileWaitingLeavesTheLockAlone) {
  rt_regs *R = rt_self();
  rt_word c = io(R, compact_fn("compact"), {int_list(0, 3)});
  uint64_t size = size_of(R, c);
  Holder h(R, c);
  for (bool masked : {false, true}) {
    rt_word waiter = th::fork(R, [c, masked](rt_regs *R) {
      th::Fn add = [c](rt_regs *R) { return io(R, compact_fn("compactAdd"), {c, int_list(0, 5000)}); };
      // Under mask the waiter blocks on an MVar, which is still interruptible, so the kill reaches
      // it there too.
      return masked ? th::mask(R, add) : add(R);
    });
    th::await_status(R, waiter, RT_THREAD_BLOCKED_MVAR);
    th::kill(R, waiter);
    th::join(R, waiter);
    EXPECT_EQ(th::status(R, waiter), rt_word{RT_THREAD_DIED});
  }
  // The killed waiters neither took nor filled the lock; it is still empty with the holder inside.
  EXPECT_FALSE(lock_full(R, c));  // still the holder's
  th::put(R, h.release, quon_nil());
  th::join(R, h.thread);
  EXPECT_TRUE(lock_full(R, c));
  // Neither killed add copied anything into the region.
  EXPECT_EQ(size_of(R, c), size);
}

TEST(CompactLock, KilledInsideTheWorkReturnsTheLock) {
  rt_regs *R = rt_self();
  rt_word c = io(R, compact_fn("compact"), {int_list(0, 3)});
  Holder h(R, c);
  // The kill arrives inside the work, and the lock must still be returned on that exit.
  th::kill(R, h.thread);  // the callback waits unmasked on `release`
  th::join(R, h.thread);
  EXPECT_EQ(th::status(R, h.thread), rt_word{RT_THREAD_DIED});
  EXPECT_TRUE(lock_full(R, c));
  EXPECT_GT(size_of(R, c), 0u);
}

}  // namespace
