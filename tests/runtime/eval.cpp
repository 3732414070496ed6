#include <chrono>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/abi.h"

extern "C" {
extern int fixture_caf_runs;
extern rt_obj fixture_counted_caf, fixture_raising_caf;
rt_word fixture_make_value(rt_regs *R) { return quon_mk_int(42); }
}

namespace {

TEST(Eval, SuspendedComputationRunsOnceAndIsShared) {
  rt_regs *R = rt_self();
  probe::Counter c;
  rt_word v = quon_mk_int(7);
  rt_word t = probe::counting(R, v, c);
  EXPECT_EQ(rt_tag_bits(t), 0u);
  rt_word r1 = rt_eval(R, t);
  rt_word r2 = rt_eval(R, t);
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(r1, v);  // the very object, with its tag
  EXPECT_EQ(r2, v);
  EXPECT_EQ(rt_info_ref(t)->kind, RT_IND);  // updated in place
}

TEST(Eval, UntaggedConstructorAndFunctionGetTheirTagBits) {
  rt_regs *R = rt_self();
  rt_word i = quon_mk_int(1);
  EXPECT_EQ(rt_eval(R, i & ~RT_TAG_MASK), i);
  rt_word f = probe::function(R, "ppp", [](rt_regs *, const rt_word *a) { return a[0]; });
  EXPECT_EQ(rt_tag_bits(f), 3u);
  EXPECT_EQ(rt_eval(R, f & ~RT_TAG_MASK), f);
}

TEST(Eval, EscapingExceptionPoisonsTheComputation) {
  rt_regs *R = rt_self();
  probe::Counter c;
  rt_word t = probe::failing(R, 11, &c);
  EXPECT_RAISES_PROBE(R, rt_eval(R, t), 11);
  EXPECT_RAISES_PROBE(R, rt_eval(R, t), 11);  // raised again, not recomputed
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(rt_info_ref(t)->kind, RT_RAISING);
}

RT_ENTRY(self_demanding) { return rt_eval(R, self & ~RT_TAG_MASK); }
const rt_info self_demanding_info = {self_demanding, "quon-test:Eval.loop", nullptr, 0, 0, RT_THUNK, 0, 0, 0, 0};

TEST(Eval, ComputationDemandingItselfRaisesLoop) {
  rt_regs *R = rt_self();
  rt_word t = rt_thunk(R, &self_demanding_info, nullptr, 0);
  EXPECT_RAISES_OBJ(R, rt_eval(R, t), rt_exc_loop);
  EXPECT_RAISES_OBJ(R, rt_eval(R, t), rt_exc_loop);
}

// A thread enters the computations it has just made without claiming them
// (quon/rt/eval.h), so a loop through them is found when the thread claims
// what it evaluates, at the latest once the stack it runs on is spent: the
// next demand then raises.  Through another computation, and on a small
// stack.
RT_ENTRY(demand_fv) { return rt_eval(R, rt_thunk_of(self)->fv[0]); }
const rt_info demand_fv_info = {demand_fv, "quon-test:Eval.demand", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

TEST(Eval, LoopsThroughFreshComputationsRaiseLoop) {
  rt_regs *R = rt_self();
  rt_word zero = 0;
  rt_word x = rt_thunk(R, &demand_fv_info, &zero, 1);
  rt_word y = rt_thunk(R, &demand_fv_info, &x, 1);
  rt_thunk_of(x)->fv[0] = y;
  EXPECT_RAISES_OBJ(R, rt_eval(R, x), rt_exc_loop);
  EXPECT_RAISES_OBJ(R, rt_eval(R, y), rt_exc_loop);
  probe::on_small_stack(256 << 10, [] {
    rt_regs *R = rt_self();
    rt_word t = rt_thunk(R, &self_demanding_info, nullptr, 0);
    EXPECT_RAISES_OBJ(R, rt_eval(R, t), rt_exc_loop);
    EXPECT_EQ(R->evaluating, nullptr);
  });
  EXPECT_EQ(R->evaluating, nullptr);
}

// A computation that takes a while, so that other threads find it claimed.
RT_ENTRY(slow_entry) {
  rt_obj *o = rt_obj_of(self);
  reinterpret_cast<probe::Counter *>(o->p[1])->runs++;
  probe::outside([&] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  return quon_mk_int(99);
}
const rt_info slow_info = {slow_entry, "quon-test:Eval.slow", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};

TEST(Eval, ConcurrentDemandsComputeOnceAndShareTheResult) {
  rt_regs *R = rt_self();
  for (int round = 0; round < 5; round++) {
    probe::Counter c;
    rt_word fv = reinterpret_cast<rt_word>(&c);
    rt_word t = rt_thunk(R, &slow_info, &fv, 1);
    probe::Refs got(8);
    std::vector<std::thread> ts;
    for (int k = 0; k < 8; k++)
      ts.emplace_back([&, k] { got[k] = rt_eval(rt_self(), t); });
    probe::outside([&] { for (auto &th : ts) th.join(); });
    EXPECT_EQ(c.runs, 1);
    for (rt_word g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(quon_int(got[0]), 99);
  }
}

TEST(Eval, ConstantsComputedOnFirstUse) {
  rt_regs *R = rt_self();
  fixture_caf_runs = 0;
  rt_word caf = rt_ref(&fixture_counted_caf, 0);
  rt_word a = rt_eval(R, caf), b = rt_eval(R, caf);
  EXPECT_EQ(a, b);
  EXPECT_EQ(quon_int(a), 42);
  EXPECT_EQ(fixture_caf_runs, 1);

  fixture_caf_runs = 0;
  rt_word raising = rt_ref(&fixture_raising_caf, 0);
  EXPECT_RAISES_OBJ(R, rt_eval(R, raising), rt_exc_divzero);
  EXPECT_RAISES_OBJ(R, rt_eval(R, raising), rt_exc_divzero);
  EXPECT_EQ(fixture_caf_runs, 1);
}

TEST(Eval, NewCafClaimsOnce) {
  rt_regs *R = rt_self();
  // Static, as every constant is: a claimed one stays listed for good, and
  // the collector would free (and the sanitizer poison) one in the heap.
  static rt_word words[RT_HDR_WORDS + 1];
  rt_obj *o = reinterpret_cast<rt_obj *>(words);
  EXPECT_EQ(newCAF(R, o), o);
  EXPECT_EQ(newCAF(R, o), nullptr);
}

}  // namespace
