// Threads blocked in a transaction's retry: a kill ends the wait and leaves
// the transaction; a commit still wakes them; and a forked thread waiting
// on variables nobody else can change gets the blocked-indefinitely
// exception of transactions.
#include <atomic>

#include "support.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"

using namespace th;

namespace {

rt_word atomically(rt_regs *R, Fn body) { return rt_atomically(R, act(R, body), 0, 0, 0, 0); }
rt_word read_tvar(rt_regs *R, rt_word tv) { return rt_readTVar(R, tv, 0, 0, 0, 0); }

// Waits in retry until tv holds a nonzero Int.
rt_word await_nonzero(rt_regs *R, rt_word tv) {
  return atomically(R, [tv](rt_regs *R) {
    rt_word v = read_tvar(R, tv);
    if (unboxed(v) == 0) rt_retry(R, 0, 0, 0, 0, 0);
    return v;
  });
}

}  // namespace

TEST(StmWaits, KillAndCommitEndARetry) {
  rt_regs *R = rt_self();
  rt_word tv = rt_newTVar(R, boxed(0), 0, 0, 0, 0);
  std::atomic<long> got[2] = {-1, -1};
  rt_word ts[2];
  for (int k = 0; k < 2; k++) {
    ts[k] = fork(R, [&, tv, k](rt_regs *R) { got[k] = unboxed(await_nonzero(R, tv)); return 0; });
    await_status(R, ts[k], RT_THREAD_BLOCKED_STM);
  }
  kill(R, ts[0]);
  join(R, ts[0]);
  EXPECT_EQ(status(R, ts[0]), (rt_word)RT_THREAD_DIED);
  EXPECT_EQ(R->trec, nullptr);
  atomically(R, [tv](rt_regs *R) { return rt_writeTVar(R, tv, boxed(5), 0, 0, 0); });
  join(R, ts[1]);
  EXPECT_EQ(got[0].load(), -1);
  EXPECT_EQ(got[1].load(), 5);
}

// A forked thread retries on a variable nobody else can reach while the
// main thread waits for its outcome: it gets the blocked-indefinitely
// exception of transactions.
TEST(StmWaits, BlockedIndefinitely) {
  rt_regs *R = rt_self();
  rt_word result = new_mvar(R);
  rt_word child = fork(R, [=](rt_regs *R) {
    rt_word lonely = rt_newTVar(R, boxed(0), 0, 0, 0, 0);
    rt_word h = handler(R, [=](rt_regs *R, rt_word e) { put(R, result, e); return 0; });
    return rt_catch_(R, act(R, [=](rt_regs *R) { return await_nonzero(R, lonely); }), h, 0, 0, 0);
  });
  EXPECT_EQ(rt_obj_of(take(R, result)), &rt_exc_blocked_stm);
  join(R, child);
}
