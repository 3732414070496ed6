// Solo and the tuples of 2 to 9 fields: the tuple first, then the
// components completely, from the first to the last; lifted records built
// from the records of the fixed components.
#include "nulva.h"
#include "quon/abi.h"

using namespace nt;

namespace {

struct Tuples : ::testing::Test {
  rt_regs *R = rt_self();
  Log log;
  std::string type(size_t n) { return "(" + std::string(n - 1, ',') + ")"; }
  // The Int k at component k; the first `logging` of them logged "c<k>"
  // when evaluated (the others are left to logging element functions).
  rt_word logged_tuple(size_t n, size_t logging = 99) {
    Refs c;
    for (size_t k = 1; k <= n; k++) {
      rt_word i = quon_mk_int((int64_t)k);
      c.push_back(k <= logging ? logged(R, log, "c" + std::to_string(k), i) : i);
    }
    return tuple(R, c);
  }
};

TEST_F(Tuples, EveryComponentInOrder) {
  for (size_t n = 2; n <= 9; n++) {
    SCOPED_TRACE(n);
    log.clear();
    Log expected;
    for (size_t k = 1; k <= n; k++) expected.push_back("c" + std::to_string(k));
    rt_word outer = logged(R, log, "tuple", logged_tuple(n));
    expected.insert(expected.begin(), "tuple");
    EXPECT_EQ(apply(R, apply(R, nv("NFData@" + type(n)), Refs(n, nf_int())), {outer}), unit());
    EXPECT_EQ(log, expected);
  }
}

TEST_F(Tuples, AFailingComponentStopsTheWalk) {
  probe::Counter first, third;
  rt_word t = tuple(R, {probe::counting(R, quon_mk_int(1), first), probe::failing(R, 2),
                        probe::counting(R, quon_mk_int(3), third)});
  EXPECT_RAISES_PROBE(R, apply(R, nv("NFData@(,,)"), {nf_int(), nf_int(), nf_int(), t}), 2);
  EXPECT_EQ(first.runs, 1);
  EXPECT_EQ(third.runs, 0);
}

TEST_F(Tuples, LiftedRecordsFixTheLeadingComponents) {
  // NFData1 of triples from Int and Char: r only on the third component.
  rt_word nf_char = nv("NFData@Char");
  rt_word one = apply(R, nv("NFData1@(,,)"), {nf_int(), nf_char});
  rt_word t = tuple(R, {logged(R, log, "c1", quon_mk_int(1)), logged(R, log, "c2", quon_mk_char('x')),
                        quon_mk_int(3)});
  EXPECT_EQ(apply(R, apply(R, nv("liftRnf"), {one}), {logging_fn(R, log, "r"), t}), unit());
  EXPECT_EQ(log, (Log{"c1", "c2", "r(3)"}));
  // NFData2 of 4-tuples from two records: r1 on component 3, r2 on 4.
  log.clear();
  rt_word two = apply(R, nv("NFData2@(,,,)"), {nf_int(), nf_int()});
  rt_word lift2 = apply(R, nv("liftRnf2"), {two});
  EXPECT_EQ(apply(R, lift2, {logging_fn(R, log, "r1"), logging_fn(R, log, "r2"), logged_tuple(4, 2)}),
            unit());
  EXPECT_EQ(log, (Log{"c1", "c2", "r1(3)", "r2(4)"}));
  // Superclass chain of triples: NFData2 -> NFData1 -> NFData, as the instance.
  log.clear();
  rt_word from2 = apply(R, apply(R, nv("$p0NFData2"), {apply(R, nv("NFData2@(,,)"), {nf_int()})}), {nf_int()});
  rt_word rnf = apply(R, apply(R, nv("$p0NFData1"), {from2}), {nf_int()});
  EXPECT_EQ(apply(R, rnf, {logged_tuple(3)}), unit());
  EXPECT_EQ(log, (Log{"c1", "c2", "c3"}));
  // Pairs: the static NFData2 record; its superclass is the NFData1 builder.
  log.clear();
  rt_word pairs1 = apply(R, apply(R, nv("$p0NFData2"), {nv("NFData2@(,)")}), {nf_int()});
  EXPECT_EQ(apply(R, apply(R, nv("liftRnf"), {pairs1}), {logging_fn(R, log, "r"), logged_tuple(2, 1)}), unit());
  EXPECT_EQ(apply(R, apply(R, nv("liftRnf2"), {nv("NFData2@(,)")}),
                  {logging_fn(R, log, "a"), logging_fn(R, log, "b"), logged_tuple(2, 0)}),
            unit());
  EXPECT_EQ(log, (Log{"c1", "r(2)", "a(1)", "b(2)"}));
}

TEST_F(Tuples, LiftedRecordsOfEverySize) {
  for (size_t n = 2; n <= 9; n++) {
    SCOPED_TRACE(n);
    log.clear();
    rt_word one = apply(R, nv("NFData1@" + type(n)), Refs(n - 1, nf_int()));
    EXPECT_EQ(apply(R, apply(R, nv("liftRnf"), {one}), {logging_fn(R, log, "r"), logged_tuple(n, n - 1)}), unit());
    Log expected;
    for (size_t k = 1; k < n; k++) expected.push_back("c" + std::to_string(k));
    expected.push_back("r(" + std::to_string(n) + ")");
    EXPECT_EQ(log, expected);
    if (n < 3) continue;
    log.clear();
    rt_word two = apply(R, nv("NFData2@" + type(n)), Refs(n - 2, nf_int()));
    EXPECT_EQ(apply(R, apply(R, nv("liftRnf2"), {two}),
                    {logging_fn(R, log, "a"), logging_fn(R, log, "b"), logged_tuple(n, n - 2)}),
              unit());
    expected.pop_back();
    expected.pop_back();
    expected.push_back("a(" + std::to_string(n - 1) + ")");
    expected.push_back("b(" + std::to_string(n) + ")");
    EXPECT_EQ(log, expected);
  }
}

TEST_F(Tuples, SoloEvaluatesItselfBeforeItsField) {
  int calls = 0;
  rt_word counting_rnf = fn1(R, [&](rt_regs *, rt_word) { calls++; return unit(); });
  EXPECT_RAISES_PROBE(R, apply(R, nv("NFData@Solo"), {counting_rnf, probe::failing(R, 1)}), 1);
  EXPECT_EQ(calls, 0);
  rt_word solo = tuple(R, {logged(R, log, "x", quon_mk_int(5))});
  EXPECT_EQ(apply(R, nv("NFData@Solo"), {nf_int(), solo}), unit());
  rt_word solo1 = nv("NFData1@Solo");
  EXPECT_EQ(apply(R, apply(R, nv("liftRnf"), {solo1}), {logging_fn(R, log, "r"), tuple(R, {quon_mk_int(6)})}),
            unit());
  EXPECT_EQ(apply(R, apply(R, nv("$p0NFData1"), {solo1}), {nf_int(), tuple(R, {logged(R, log, "y", quon_mk_int(7))})}),
            unit());
  EXPECT_EQ(log, (Log{"x", "r(6)", "y"}));
}

}  // namespace
