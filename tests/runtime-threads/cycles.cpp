// Threads that wait on each other's claimed computations: a cycle of any
// length ends in the loop exception for every thread on it, instead of
// hanging, and the computations keep that outcome when demanded again.
#include <atomic>
#include <functional>
#include <vector>

#include "support.h"
#include "quon/rt/heap.h"
#include "quon/rt/threads.h"

namespace {

// A suspended computation running C++ code; its one word is the code.
using Code = std::function<rt_word(rt_regs *)>;
RT_ENTRY(run_code) { return (*reinterpret_cast<Code *>(rt_obj_of(self)->p[1]))(R); }
const rt_info code_thunk_info = {run_code, "quon-test:Cycles.code", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};
rt_word suspended(rt_regs *R, Code *code) {
  rt_word w = reinterpret_cast<rt_word>(code);
  return rt_thunk(R, &code_thunk_info, &w, 1);
}

// n computations in a ring, each claimed by thread k, which then waits
// until all are claimed and demands the next one.  Every thread ends with
// the loop exception.
void ring_of(int n) {
  rt_regs *R = rt_self();
  std::atomic<int> claimed{0}, looped{0}, ended{0};
  std::vector<Code> code(n);
  // Kept in a container the collector scans: only C++ code refers to them.
  probe::Refs ring(n);
  for (int k = 0; k < n; k++) {
    code[k] = [&, k](rt_regs *R) {
      claimed++;
      while (claimed.load() < n) rt_heap_safepoint(R), sched_yield();
      return rt_eval(R, ring[(k + 1) % n]);
    };
    ring[k] = suspended(R, &code[k]);
  }
  auto demand = [&](rt_regs *R, int k) {
    auto e = probe::escaped(R, [&] { rt_eval(R, ring[k]); });
    if (e && rt_obj_of(*e) == &rt_exc_loop) looped++;
    ended++;
  };
  probe::Refs threads;
  for (int k = 1; k < n; k++)
    threads.push_back(th::fork(R, [&, k](rt_regs *R) {
      demand(R, k);
      return rt_word{0};
    }));
  demand(R, 0);
  for (rt_word t : threads) th::join(R, t);
  EXPECT_EQ(ended.load(), n);
  EXPECT_EQ(looped.load(), n);
  for (int k = 0; k < n; k++) EXPECT_RAISES_OBJ(R, rt_eval(R, ring[k]), rt_exc_loop);
}

TEST(ClaimCycles, TwoThreadsWaitingOnEachOtherGetTheLoopException) { ring_of(2); }
TEST(ClaimCycles, ThreeAndMoreThreadsInARing) {
  ring_of(3);
  ring_of(5);
}

// A thread waiting on a computation that another thread finishes later is
// not a cycle, even when that other thread itself waits on a third one.
TEST(ClaimCycles, AChainThatEndsIsWaitedFor) {
  rt_regs *R = rt_self();
  std::atomic<int> stage{0};
  Code last_code = [&](rt_regs *R) {
    stage = 1;
    while (stage.load() < 2) rt_heap_safepoint(R), sched_yield();
    return th::boxed(9);
  };
  probe::Refs cells(2);
  cells[0] = suspended(R, &last_code);
  Code middle_code = [&](rt_regs *R) { return rt_eval(R, cells[0]); };
  cells[1] = suspended(R, &middle_code);
  rt_word a = th::fork(R, [&](rt_regs *R) { rt_eval(R, cells[0]); return rt_word{0}; });
  while (stage.load() < 1) rt_heap_safepoint(R), sched_yield();
  rt_word b = th::fork(R, [&](rt_regs *R) { rt_eval(R, cells[1]); return rt_word{0}; });
  th::await_status(R, b, RT_THREAD_BLOCKED_BLACKHOLE);
  stage = 2;
  EXPECT_EQ(th::unboxed(rt_eval(R, cells[1])), 9);
  th::join(R, a);
  th::join(R, b);
}

}  // namespace
