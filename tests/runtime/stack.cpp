// Running out of native stack: evaluation past a thread's limit raises the
// stack-overflow exception, which a handler catches; the computations it
// unwound through are left to be run again; native code that recurses
// past its stack ends the process with a message naming the thread.
#include <cstdlib>

#include "probes.h"

namespace {

// Thunk k demands thunk k+1 and adds one: a chain n deep gives n.
RT_ENTRY(chain_step) {
  rt_word v = rt_eval(R, rt_obj_of(self)->p[1]);
  return quon_mk_int(quon_int(v) + 1);
}
const rt_info chain_step_info = {chain_step, "quon-test:Stack.step", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

rt_word chain(rt_regs *R, long n) {
  rt_word c = quon_mk_int(0);
  for (long k = 0; k < n; k++) c = rt_thunk(R, &chain_step_info, &c, 1);
  return c;
}

TEST(Stack, OverflowIsCaughtAndTheComputationsCanRunAgain) {
  probe::Refs keep(1);
  keep[0] = chain(rt_self(), 100000);
  probe::on_small_stack(256 << 10, [&] {
    rt_regs *R = rt_self();
    EXPECT_RAISES_OBJ(R, rt_eval(R, keep[0]), rt_exc_stack_overflow);
    // The thread goes on: a shallow chain evaluates normally.
    EXPECT_EQ(quon_int(rt_eval(R, chain(R, 100))), 100);
    // Not poisoned: demanded again it overflows again, and is not raising.
    EXPECT_RAISES_OBJ(R, rt_eval(R, keep[0]), rt_exc_stack_overflow);
  });
  EXPECT_EQ(rt_info_ref(keep[0])->kind, RT_THUNK);
  // With stack enough, the very same computations finish.
  probe::on_small_stack(256 << 20, [&] {
    rt_regs *R = rt_self();
    EXPECT_EQ(quon_int(rt_eval(R, keep[0])), 100000);
  });
}

__attribute__((noinline)) long recurse(volatile long *depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(*depth);
  ++*depth;
  return recurse(depth) + frame[0];
}

using StackDeathTest = ::testing::Test;
TEST(StackDeathTest, NativeOverflowIsReportedWithTheThread) {
  if (std::getenv("QUON_SANITIZED")) GTEST_SKIP() << "the sanitizers report overflows themselves";
  EXPECT_EXIT(probe::on_small_stack(256 << 10,
                                    [] {
                                      volatile long depth = 0;
                                      recurse(&depth);
                                    }),
              ::testing::ExitedWithCode(251), "quon: fatal: stack overflow in thread [0-9]+");
}

}  // namespace
