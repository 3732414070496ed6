// Deep evaluation and application, and running out of stack.  Evaluation
// and generic application continue on stack segments, so chains of
// suspended computations and recursions through application as deep as
// memory allows run on any thread, however small its native stack, inside
// prompt# too, and only past the thread's stack limit comes the
// stack-overflow exception.  The exception is caught, the thread goes on,
// and the computations it unwound through are not poisoned.  Exceptions of
// any kind cross segments, the transaction engine's re-runs included.
// Native code that recurses past its stack ends the process with a message
// naming the thread.

#include <chrono>
#include <thread>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/continuation.h"
#include "quon/rt/stm.h"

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

// A function of one word that applies itself to one less and adds one to
// what comes back (not a tail call: every level keeps its frame), through
// each of the application paths: rt_ap1, rt_apply with a count known at
// the call, rt_apply with a count known only when it runs, a known call
// (of the code its descriptor names: a call of the code by name would be
// turned into a loop by the compiler).
volatile size_t one = 1;
template <int Path>
RT_ENTRY(depth_entry) {
  if (a0 == 0) return 0;
  rt_word arg = a0 - 1, v;
  if constexpr (Path == 0) v = rt_ap1(R, self, arg, 0, 0, 0);
  else if constexpr (Path == 1) v = rt_apply(R, self, 1, &arg);
  else if constexpr (Path == 2) v = rt_apply(R, self, one, &arg);
  else v = rt_known_call(R, 1, rt_known_code(self, 1), self, arg, 0, 0, 0);
  return v + 1;
}
template <int Path>
const rt_info depth_info = {depth_entry<Path>, "quon-test:Stack.depth", "w", 0, 0, RT_FUN, 1, 1, 0, 0};
const rt_info *const depth_paths[] = {&depth_info<0>, &depth_info<1>, &depth_info<2>, &depth_info<3>};

rt_word depth(rt_regs *R, const rt_info *path, rt_word n) {
  return rt_ap1(R, probe::code_value(R, path), n, 0, 0, 0);
}
rt_word in_prompt(rt_regs *R, const std::function<rt_word(rt_regs *)> &f) {
  rt_word action = probe::function(R, "v", [&f](rt_regs *R, const rt_word *) { return f(R); });
  return rt_prompt(R, rt_newPromptTag(R, 0, 0, 0, 0, 0), action, 0, 0, 0);
}

TEST(Stack, DeepApplicationRunsOnAnyThreadAndInsidePrompts) {
  const rt_word n = probe::sanitized() ? 100000 : 1000000;
  probe::on_small_stack(256 << 10, [&] {
    rt_regs *R = rt_self();
    for (const rt_info *path : depth_paths) {
      SCOPED_TRACE(path - depth_paths[0]);
      EXPECT_EQ(depth(R, path, n), n);
      EXPECT_EQ(in_prompt(R, [&](rt_regs *R) { return depth(R, path, n); }), n);
    }
  });
  EXPECT_EQ(depth(rt_self(), &depth_info<0>, n), n);  // the test's own thread
}

// Prompts nested n deep: each level's action (a prompt tag and n) runs the
// next level inside a prompt# of its own and adds one.
RT_ENTRY(nested_entry);
const rt_info nested_info = {nested_entry, "quon-test:Stack.nested", "v", 1, 1, RT_FUN, 2, 1, RT_F_TOKEN, 0};
rt_word nested_action(rt_regs *R, rt_word tag, rt_word n) {
  rt_word fields[2] = {tag, n};
  return rt_con(R, &nested_info, fields, 2);
}
RT_ENTRY(nested_entry) {
  rt_word tag = rt_obj_of(self)->p[0], n = rt_obj_of(self)->p[1];
  if (n == 0) return 0;
  return rt_prompt(R, tag, nested_action(R, tag, n - 1), 0, 0, 0) + 1;
}
rt_word nested_prompts(rt_regs *R, rt_word n) {
  rt_word tag = rt_newPromptTag(R, 0, 0, 0, 0, 0);
  return rt_prompt(R, tag, nested_action(R, tag, n), 0, 0, 0);
}

TEST(Stack, ApplicationPastTheLimitRaisesTheOverflowAndTheThreadGoesOn) {
  rt_setStackLimit(4 << 20);  // far less than 10^6 levels need
  probe::on_small_stack(256 << 10, [&] {
    rt_regs *R = rt_self();
    for (const rt_info *path : depth_paths) {
      EXPECT_RAISES_OBJ(R, depth(R, path, 1000000), rt_exc_stack_overflow);
      EXPECT_EQ(depth(R, path, 1000), 1000u);
      EXPECT_RAISES_OBJ(R, in_prompt(R, [&](rt_regs *R) { return depth(R, path, 1000000); }),
                        rt_exc_stack_overflow);
      EXPECT_EQ(in_prompt(R, [&](rt_regs *R) { return depth(R, path, 1000); }), 1000u);
    }
    // Every prompt# takes a segment out of the same budget.
    EXPECT_RAISES_OBJ(R, nested_prompts(R, 5), rt_exc_stack_overflow);  // 4 MiB: 4 prompts
    EXPECT_EQ(nested_prompts(R, 2), 2u);
  });
  rt_setStackLimit(0);
}

// A transaction found invalid runs again by unwinding a C++ exception of
// the engine's own, not a language exception, from wherever the check
// found it: here from evaluations deep on segments.  Each segment crossed
// must still give the thread its stack back on the way out, or the
// collector later scans ranges of stacks that are gone.
TEST(Stack, TransactionRerunsCrossSegments) {
  probe::Refs keep(1);
  rt_regs *R = rt_self();
  keep[0] = rt_newTVar(R, quon_mk_int(0), 0, 0, 0, 0);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    rt_regs *W = rt_self();
    rt_word bump = probe::function(W, "v", [&](rt_regs *W, const rt_word *) {
      rt_word v = rt_readTVar(W, keep[0], 0, 0, 0, 0);
      rt_writeTVar(W, keep[0], quon_mk_int(quon_int(v) + 1), 0, 0, 0);
      return rt_word{0};
    });
    while (!stop.load()) {
      rt_atomically(W, bump, 0, 0, 0, 0);
      probe::outside([] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    }
  });
  const long deep = probe::sanitized() || probe::stressed() ? 20000 : 100000;
  std::atomic<long> runs{0}, done{0};
  probe::on_small_stack(256 << 10, [&] {
    rt_regs *R = rt_self();
    rt_word body = probe::function(R, "v", [&](rt_regs *R, const rt_word *) {
      runs++;
      rt_readTVar(R, keep[0], 0, 0, 0, 0);
      return rt_eval(R, chain(R, deep));
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      EXPECT_EQ(quon_int(rt_atomically(R, body, 0, 0, 0, 0)), deep);
      done++;
    }
  });
  stop = true;
  probe::outside([&] { writer.join(); });
  EXPECT_GT(runs.load(), done.load()) << "no transaction ran again";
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
