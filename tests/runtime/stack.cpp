// Deep evaluation and running out of stack.  Evaluation continues on stack
// segments, so chains of suspended computations as deep as memory allows
// evaluate on any thread, however small its native stack, and only a chain
// past the thread's stack limit raises the stack-overflow exception.  The
// exception is caught, the thread goes on, and the computations it unwound
// through are not poisoned.  Native code that recurses past its
// stack ends the process with a message naming the thread.

#include "probes.h"
#include "quon/abi.h"

namespace {

// Thunk k demands thunk k+1 and adds one: a chain n deep gives n.  The
// second descriptor makes chains of two alternating kinds of computation.
RT_ENTRY(chain_step) {
  rt_word v = rt_eval(R, rt_obj_of(self)->p[1]);
  return quon_mk_int(quon_int(v) + 1);
}
RT_ENTRY(chain_other_step) {
  rt_word v = rt_eval(R, rt_obj_of(self)->p[1]);
  return quon_mk_int(quon_int(v) + 1);
}
const rt_info chain_step_info = {chain_step, "quon-test:Stack.step", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};
const rt_info chain_other_info = {chain_other_step, "quon-test:Stack.other", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

rt_word chain(rt_regs *R, long n, rt_word bottom = quon_mk_int(0), bool alternate = false) {
  rt_word c = bottom;
  for (long k = 0; k < n; k++)
    c = rt_thunk(R, alternate && k % 2 ? &chain_other_info : &chain_step_info, &c, 1);
  return c;
}

// In the heap's stress setting every thousandth allocation collects and
// checks the whole heap: a tenth of the depth still needs many segments.
const long kDeep = probe::stressed() ? 100000 : 1000000;

TEST(Stack, DeepChainsEvaluateOnAnyThread) {
  probe::Refs keep(3);
  rt_regs *R = rt_self();
  keep[0] = chain(R, kDeep);
  keep[1] = chain(R, kDeep);
  keep[2] = chain(R, kDeep, quon_mk_int(0), true);
  probe::on_small_stack(256 << 10, [&] {
    EXPECT_EQ(quon_int(rt_eval(rt_self(), keep[0])), kDeep);
  });
  EXPECT_EQ(quon_int(rt_eval(R, keep[1])), kDeep);  // the test's own thread
  EXPECT_EQ(quon_int(rt_eval(R, keep[2])), kDeep);  // two kinds, alternating
}

TEST(Stack, ExceptionsCrossSegmentsUnchanged) {
  probe::Refs keep(1);
  rt_regs *R = rt_self();
  keep[0] = chain(R, kDeep / 5, probe::failing(R, 17));
  probe::on_small_stack(256 << 10, [&] {
    rt_regs *R = rt_self();
    EXPECT_RAISES_PROBE(R, rt_eval(R, keep[0]), 17);
    EXPECT_RAISES_PROBE(R, rt_eval(R, keep[0]), 17);  // poisoned: a synchronous exception
  });
  EXPECT_EQ(rt_info_ref(keep[0])->kind, RT_RAISING);
}

TEST(Stack, PastTheLimitTheOverflowIsCaughtAndTheThreadGoesOn) {
  probe::Refs keep(1);
  keep[0] = chain(rt_self(), kDeep);
  rt_setStackLimit(static_cast<size_t>(kDeep) * 8);  // far less than the chain needs
  probe::on_small_stack(256 << 10, [&] {
    rt_regs *R = rt_self();
    EXPECT_RAISES_OBJ(R, rt_eval(R, keep[0]), rt_exc_stack_overflow);
    EXPECT_EQ(quon_int(rt_eval(R, chain(R, 1000))), 1000);
    EXPECT_RAISES_OBJ(R, rt_eval(R, keep[0]), rt_exc_stack_overflow);
  });
  rt_setStackLimit(0);  // back to the default
  EXPECT_EQ(rt_info_ref(keep[0])->kind, RT_THUNK);  // abandoned, not poisoned
  EXPECT_EQ(quon_int(rt_eval(rt_self(), keep[0])), kDeep);
}

__attribute__((noinline)) long recurse(volatile long *depth) {
  if (*depth < 0) return 0;
  volatile char frame[512];
  frame[0] = static_cast<char>(*depth);
  *depth = *depth + 1;
  return recurse(depth) + frame[0];
}

using StackDeathTest = ::testing::Test;
TEST(StackDeathTest, NativeOverflowIsReportedWithTheThread) {
  if (probe::sanitized()) GTEST_SKIP() << "the sanitizers report overflows themselves";
  EXPECT_EXIT(probe::on_small_stack(256 << 10,
                                    [] {
                                      volatile long depth = 0;
                                      recurse(&depth);
                                    }),
              ::testing::ExitedWithCode(251), "quon: fatal: stack overflow in thread [0-9]+");
}

}  // namespace
