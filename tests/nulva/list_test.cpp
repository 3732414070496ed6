// Lists: the walk evaluates a cell, completes its head, then moves to the
// tail, in constant native stack; and the road of a program forcing a list
// of Int with force.
#include "nulva.h"
#include "quon/abi.h"

using namespace nt;

namespace {

struct Lists : ::testing::Test {
  rt_regs *R = rt_self();
  Log log;
  rt_word ints = apply(R, nv("NFData@[]"), {nf_int()});
};

TEST_F(Lists, HeadsCompleteBeforeTheNextCell) {
  probe::Counter third;
  rt_word rest = probe::counting(R, list(R, {quon_mk_int(3)}), third);
  rt_word xs = list(R, {logged(R, log, "1", quon_mk_int(1)), probe::failing(R, 2)}, rest);
  EXPECT_RAISES_PROBE(R, apply(R, ints, {xs}), 2);
  EXPECT_EQ(log, (Log{"1"}));
  EXPECT_EQ(third.runs, 0);
  EXPECT_EQ(apply(R, ints, {list(R, {})}), unit());
  // A cell is evaluated only after the previous head is complete.
  log.clear();
  rt_word tail = logged(R, log, "cell2", list(R, {}));
  rt_word pairs = apply(R, nv("NFData@(,)"), {nf_int(), nf_int()});
  rt_word head = tuple(R, {logged(R, log, "1a", quon_mk_int(1)), logged(R, log, "1b", quon_mk_int(1))});
  EXPECT_EQ(apply(R, apply(R, nv("NFData@[]"), {pairs}), {logged(R, log, "cell1", list(R, {head}, tail))}),
            unit());
  EXPECT_EQ(log, (Log{"cell1", "1a", "1b", "cell2"}));
}

// The element's function is evaluated when the first head is completed,
// after the first cell and before the head: never for an empty list, and
// once for a long one.  Whatever it evaluates to, an NFData record of its
// own or a partial application, it is applied to every head in order.
TEST_F(Lists, TheElementFunctionIsEvaluatedAtTheFirstHead) {
  rt_word element = logging_fn(R, log, "r");
  rt_word pap_of = probe::function(R, "pp", [this](rt_regs *R, const rt_word *a) {
    log.push_back("pap");
    return apply(R, a[0], {a[1]});
  });
  struct Case {
    rt_word function;  // evaluated, to be suspended
    Log expected;
  } cases[] = {
      {element, {"cell1", "f", "r(4)", "r(5)"}},
      {rt_ap1(R, pap_of, element, 0, 0, 0), {"cell1", "f", "pap", "r(4)", "pap", "r(5)"}},
  };
  for (const Case &c : cases) {
    log.clear();
    EXPECT_EQ(apply(R, apply(R, nv("NFData@[]"), {logged(R, log, "f", c.function)}),
                    {logged(R, log, "nil", list(R, {}))}),
              unit());
    EXPECT_EQ(log, (Log{"nil"}));
    log.clear();
    rt_word xs = list(R, {quon_mk_int(4), quon_mk_int(5)});
    EXPECT_EQ(apply(R, apply(R, nv("NFData@[]"), {logged(R, log, "f", c.function)}),
                    {logged(R, log, "cell1", xs)}),
              unit());
    EXPECT_EQ(log, c.expected);
  }
  rt_word failing = apply(R, nv("NFData@[]"), {probe::failing(R, 3)});
  EXPECT_EQ(apply(R, failing, {list(R, {})}), unit());
  EXPECT_RAISES_PROBE(R, apply(R, failing, {list(R, {quon_mk_int(4)})}), 3);
}

TEST_F(Lists, TheLiftedRecordHoldsTheWalkTwice) {
  rt_word rec = nv("NFData1@[]");
  rt_word super = apply(R, nv("$p0NFData1"), {rec});
  EXPECT_EQ(super, apply(R, nv("liftRnf"), {rec}));
  EXPECT_EQ(super, rt_eval(R, nv("NFData@[]")));
  rt_word xs = list(R, {quon_mk_int(4), quon_mk_int(5)});
  EXPECT_EQ(apply(R, super, {logging_fn(R, log, "r"), xs}), unit());
  EXPECT_EQ(log, (Log{"r(4)", "r(5)"}));
}

// The road of one call: force with the record of [Int] (the list instance
// applied to the record of Int) on a million suspended boxes, on a small
// native stack; force returns the list itself, every element now a box.
TEST_F(Lists, ForceAMillionIntsInConstantStack) {
  probe::on_small_stack(256 * 1024, [] {
    rt_regs *R = rt_self();
    // Far deeper than the stack either way; the stress setting marks the
    // whole list at each of its collections.
    const int64_t n = probe::stressed() ? 50000 : 1000000;
    rt_word box = prim("Quon.Types", "I#");
    rt_word xs = quon_nil();
    for (int64_t k = n; k > 0; k--) {
      rt_word w = static_cast<rt_word>(k);
      xs = quon_cons(rt_ap_thunk(R, box, &w, 1), xs);
    }
    rt_word ints = apply(R, nv("NFData@[]"), {nf_int()});
    rt_word got = apply(R, nv("force"), {ints, xs});
    EXPECT_TRUE(probe::same_object(got, xs));
    int64_t sum = 0, count = 0;
    for (rt_word l = got; quon_is_cons(l); l = quon_tail(l), count++) {
      rt_word h = rt_field(l, 0);
      ASSERT_EQ(rt_info_ref(h)->kind, RT_IND);  // updated by the walk
      sum += quon_int(h);
    }
    EXPECT_EQ(count, n);
    EXPECT_EQ(sum, n * (n + 1) / 2);
  });
}

// Complete evaluation of data already evaluated applies nothing in the
// loop of mconcat over Units, and only the element's function in the list
// walk: each cell is still a safe point, so an endless walk (of a cyclic
// list) lets collections through and is killed.
TEST_F(Lists, EndlessWalksOfEvaluatedListsReachSafePoints) {
  probe::watchdog_budget(10);
  Refs keep{probe::cyclic_list(quon_mk_int(1)), probe::cyclic_list(unit()), ints};
  probe::expect_interruptible([&](rt_regs *R) { apply(R, nv("force"), {keep[2], keep[0]}); });
  probe::expect_interruptible([&](rt_regs *R) { apply(R, nv("mconcatUnit"), {keep[1]}); });
}

}  // namespace
