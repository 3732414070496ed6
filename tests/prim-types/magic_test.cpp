// Quon.Magic, Quon.Magic.Dict, Quon.Prim.Ext and Quon.Prim.Exception.
#include <thread>

#include "prim.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"

namespace {

struct Fn {
  const char *module, *binding;
};

// At run time these are all "evaluate the argument and return it": the
// evaluation-control functions, and the selectors of one-method classes.
const Fn kEvaluators[] = {{"Quon.Magic", "inline"},     {"Quon.Magic", "noinline"},
                          {"Quon.Magic", "lazy"},       {"Quon.Magic", "oneShot"},
                          {"Quon.Magic", "dataToTag#"}, {"Quon.Magic.Dict", "withDict"}};

TEST(Evaluators, ReturnTheVeryValueAndFailWhenTheirArgumentFails) {
  rt_regs *R = rt_self();
  long id = 20;
  for (const auto &e : kEvaluators) {
    SCOPED_TRACE(e.binding);
    rt_word f = prim::value(e.module, e.binding);
    rt_word v = quon_mk_int(1);
    EXPECT_EQ(prim::call(R, f, {v}), v);
    probe::Counter c;
    EXPECT_EQ(prim::call(R, f, {probe::counting(R, v, c)}), v);
    EXPECT_EQ(c.runs, 1);
    EXPECT_RAISES_PROBE(R, prim::call(R, f, {probe::failing(R, id)}), id);
    id++;
  }
}

// oneShot and the class selectors give back a function that, applied, is
// the function itself.
TEST(Evaluators, FunctionsComeBackApplicable) {
  rt_regs *R = rt_self();
  rt_word twice = probe::function(R, "w", [](rt_regs *, const rt_word *a) { return 2 * a[0]; });
  for (const char *b : {"oneShot", "dataToTag#"}) {
    rt_word g = prim::call(R, prim::value("Quon.Magic", b), {twice});
    EXPECT_EQ(g, twice);
    EXPECT_EQ(prim::call(R, g, {21}), 42u);
  }
}

TEST(RunRW, AppliesToTheTokenAndPassesAnUnboxedPairThrough) {
  rt_regs *R = rt_self();
  rt_word st = probe::function(R, "v", [](rt_regs *R, const rt_word *) {
    R->ret[1] = 0x5EC0;
    return rt_word{0xF1257};
  });
  rt_word first = prim::call(R, prim::value("Quon.Magic", "runRW#"), {st});
  EXPECT_EQ(first, 0xF1257u);
  EXPECT_EQ(R->ret[1], 0x5EC0u);
}

TEST(AllocationCounter, CountsWhatTheThreadAllocates) {
  rt_regs *R = rt_self();
  rt_word get = prim::value("Quon.Prim.Ext", "getThreadAllocationCounter#");
  rt_word before = prim::call(R, get, {0});
  rt_newByteArray(R, 1000 * sizeof(rt_word), 0, 0, 0, 0);
  rt_word after = prim::call(R, get, {0});
  EXPECT_GE(after - before, 1000 * sizeof(rt_word));
  EXPECT_EQ(after, R->alloc_bytes);
}

struct Raising {
  const char *binding;
  rt_obj *exception;
};
const Raising kRaising[] = {{"raiseOverflow", &rt_exc_overflow},
                            {"raiseUnderflow", &rt_exc_underflow},
                            {"raiseDivZero", &rt_exc_divzero}};

// Eight threads demand the constant at once: one computes it, the others
// wait for it or find it raising; each sees the exception.
TEST(ArithmeticExceptions, ThreadsRacingForTheConstantAllRaise) {
  rt_word k = prim::value("Quon.Prim.Exception", "raiseDivZero");
  std::atomic<int> raised{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; i++)
    ts.emplace_back([&] {
      rt_regs *R = rt_self();
      auto e = probe::escaped(R, [&] { rt_eval(R, k); });
      if (e && rt_obj_of(*e) == &rt_exc_divzero) raised++;
    });
  probe::outside([&] { for (auto &t : ts) t.join(); });
  EXPECT_EQ(raised, 8);
}

// The constants never obtain a value: every evaluation raises, the first
// one and all later ones, and a handler sees the runtime's exception.
TEST(ArithmeticExceptions, EveryEvaluationRaises) {
  rt_regs *R = rt_self();
  for (const auto &r : kRaising) {
    SCOPED_TRACE(r.binding);
    rt_word k = prim::value("Quon.Prim.Exception", r.binding);
    EXPECT_EQ(rt_tag_bits(k), 0u);
    for (int i = 0; i < 3; i++) EXPECT_RAISES_OBJ(R, rt_eval(R, k), *r.exception);

    rt_word caught = 0;
    rt_word action = probe::function(R, "v", [k](rt_regs *R, const rt_word *) { return rt_eval(R, k); });
    rt_word handler = probe::function(R, "pv", [&](rt_regs *, const rt_word *a) {
      caught = a[0];
      return rt_word{0};
    });
    rt_catch(R, action, handler);
    EXPECT_EQ(rt_obj_of(caught), r.exception);
  }
}

}  // namespace
