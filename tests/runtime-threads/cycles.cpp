// Threads that wait on each other's claimed computations: a cycle of any
// length ends in the loop exception for every thread on it, instead of
// hanging, and the computations keep that outcome when demanded again.
// Each test waits for its threads a few seconds at most: a cycle that is
// missed fails it there, not at the watchdog.
#include <atomic>
#include <chrono>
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

// How long the threads of a test may take: a cycle is found in
// microseconds, and one that is missed would keep them waiting forever.
constexpr double kDeadlineSeconds = 5;

// Waits (at safe points) until done() holds; false once the deadline has
// passed.
bool in_time(rt_regs *R, const std::function<bool()> &done) {
  auto until = std::chrono::steady_clock::now() +
               std::chrono::duration<double>(kDeadlineSeconds * (probe::sanitized() ? 4 : 1));
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    rt_heap_safepoint(R);
    sched_yield();
  }
  return true;
}
bool ended(rt_regs *R, rt_word t) { return th::status(R, t) >= RT_THREAD_FINISHED; }
// Ends threads still waiting after a failure, so that the test ends too.
void kill_all(rt_regs *R, const probe::Refs &threads) {
  for (rt_word t : threads) th::kill(R, t);
}

// n computations in a ring, each claimed by thread k, which then waits
// until all are claimed and demands the next one.  Every thread ends with
// the loop exception.
void ring_of(int n) {
  rt_regs *R = rt_self();
  std::atomic<int> claimed{0}, looped{0}, done{0};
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
  probe::Refs threads;
  for (int k = 0; k < n; k++)
    threads.push_back(th::fork(R, [&, k](rt_regs *R) {
      auto e = probe::escaped(R, [&] { rt_eval(R, ring[k]); });
      if (e && rt_obj_of(*e) == &rt_exc_loop) looped++;
      done++;
      return rt_word{0};
    }));
  if (!in_time(R, [&] { return done.load() == n; })) {
    ADD_FAILURE() << n - done.load() << " of " << n << " threads still wait on each other after "
                  << kDeadlineSeconds << " s: the cycle was missed";
    kill_all(R, threads);
    return;
  }
  for (rt_word t : threads) th::join(R, t);
  EXPECT_EQ(looped.load(), n);
  for (int k = 0; k < n; k++) EXPECT_RAISES_OBJ(R, rt_eval(R, ring[k]), rt_exc_loop);
}

TEST(ClaimCycles, TwoThreadsWaitingOnEachOtherGetTheLoopException) { ring_of(2); }
TEST(ClaimCycles, ThreeAndMoreThreadsInARing) {
  ring_of(3);
  if (!HasFailure()) ring_of(5);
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
  // a computes the last, b waits for it through the middle one, c for b.
  std::atomic<long> got_b{0}, got_c{0};
  probe::Refs threads;
  threads.push_back(th::fork(R, [&](rt_regs *R) { rt_eval(R, cells[0]); return rt_word{0}; }));
  bool waiting = in_time(R, [&] { return stage.load() >= 1; });
  for (std::atomic<long> *got : {&got_b, &got_c}) {
    if (!waiting) break;
    threads.push_back(th::fork(R, [&, got](rt_regs *R) {
      *got = th::unboxed(rt_eval(R, cells[1]));
      return rt_word{0};
    }));
    rt_word t = threads.back();
    waiting = in_time(R, [&] { return th::status(R, t) == RT_THREAD_BLOCKED_BLACKHOLE || ended(R, t); });
  }
  stage = 2;
  if (!waiting || !in_time(R, [&] {
        for (rt_word t : threads)
          if (!ended(R, t)) return false;
        return true;
      })) {
    ADD_FAILURE() << "the chain was not waited for and ended within " << kDeadlineSeconds << " s";
    kill_all(R, threads);
    return;
  }
  EXPECT_EQ(got_b.load(), 9);
  EXPECT_EQ(got_c.load(), 9);
}

}  // namespace
