// The classes' selectors and record constructors, rwhnf, rnf1, rnf2, nulva,
// force, $!! and <$!!>: what each evaluates, in which order, and what it
// returns.
#include "nulva.h"
#include "quon/abi.h"

using namespace nt;

namespace {

struct Core : ::testing::Test {
  rt_regs *R = rt_self();
  Log log;
  rt_word pairs = apply(R, nv("NFData@(,)"), {nf_int(), nf_int()});
};

TEST_F(Core, SelectorsEvaluateTheRecordThenTheField) {
  // C:NFData1 evaluates neither field; each selector evaluates only its own.
  rt_word rec = apply(R, nv("C:NFData1"), {probe::failing(R, 1), probe::failing(R, 2)});
  EXPECT_RAISES_PROBE(R, apply(R, nv("$p0NFData1"), {rec}), 1);
  EXPECT_RAISES_PROBE(R, apply(R, nv("liftRnf"), {rec}), 2);
  rt_word rec2 = apply(R, nv("C:NFData2"), {logged(R, log, "super", nv("rwhnf")),
                                            logged(R, log, "lift", nf_int())});
  EXPECT_EQ(apply(R, nv("liftRnf2"), {rec2}), rt_eval(R, nf_int()));
  EXPECT_EQ(apply(R, nv("$p0NFData2"), {rec2}), rt_eval(R, nv("rwhnf")));
  EXPECT_EQ(log, (Log{"lift", "super"}));
  // rnf and grnf: the record is the method; a suspended record is evaluated.
  for (const char *sel : {"rnf", "grnf"})
    EXPECT_EQ(apply(R, nv(sel), {logged(R, log, sel, nf_int())}), rt_eval(R, nf_int()));
  EXPECT_EQ(log, (Log{"lift", "super", "rnf", "grnf"}));
}

TEST_F(Core, RwhnfStopsAtTheOutsideButRnfGoesIn) {
  rt_word p = tuple(R, {probe::failing(R, 1), probe::failing(R, 2)});
  EXPECT_EQ(apply(R, nv("rwhnf"), {p}), unit());
  EXPECT_RAISES_PROBE(R, apply(R, pairs, {p}), 1);
  EXPECT_RAISES_PROBE(R, apply(R, nv("rwhnf"), {probe::failing(R, 3)}), 3);
}

TEST_F(Core, ForceReturnsTheSameObjectCompletelyEvaluated) {
  probe::Counter a, b;
  rt_word p = tuple(R, {probe::counting(R, quon_mk_int(1), a), probe::counting(R, quon_mk_int(2), b)});
  rt_word got = apply(R, nv("force"), {pairs, p});
  EXPECT_TRUE(probe::same_object(got, p));
  EXPECT_EQ(a.runs + b.runs, 2);
  // A suspended value: the result is what the computation was replaced by.
  rt_word q = later(R, prim("Quon.Tuple", "(,)"), {quon_mk_int(3), quon_mk_int(4)});
  EXPECT_TRUE(probe::same_object(apply(R, nv("force"), {pairs, q}), rt_eval(R, q)));
}

TEST_F(Core, TheCompleteEvaluationComesFirst) {
  probe::Counter second;
  rt_word bad = tuple(R, {quon_mk_int(1), probe::failing(R, 7)});
  // nulva: the failure of a is raised before b is touched.
  EXPECT_RAISES_PROBE(R, apply(R, nv("nulva"), {pairs, bad, probe::counting(R, quon_mk_int(0), second)}), 7);
  EXPECT_EQ(second.runs, 0);
  rt_word good = tuple(R, {logged(R, log, "x1", quon_mk_int(1)), logged(R, log, "x2", quon_mk_int(2))});
  EXPECT_EQ(quon_int(apply(R, nv("nulva"), {pairs, good, logged(R, log, "b", quon_mk_int(9))})), 9);
  EXPECT_EQ(log, (Log{"x1", "x2", "b"}));
  // $!!: f is never called when x fails, and is called on x afterwards.
  int calls = 0;
  rt_word f = fn1(R, [&](rt_regs *R, rt_word x) {
    calls++;
    log.push_back("f");
    return rt_field(rt_eval(R, x), 1);
  });
  EXPECT_RAISES_PROBE(R, apply(R, nv("$!!"), {pairs, f, bad}), 7);
  EXPECT_EQ(calls, 0);
  log.clear();
  rt_word x = tuple(R, {logged(R, log, "x1", quon_mk_int(1)), logged(R, log, "x2", quon_mk_int(2))});
  EXPECT_EQ(quon_int(apply(R, nv("$!!"), {pairs, f, x})), 2);
  EXPECT_EQ(log, (Log{"x1", "x2", "f"}));
}

TEST_F(Core, Rnf1AndRnf2ArePartialApplicationsOfTheLiftedMethods) {
  rt_word ints = apply(R, nv("rnf1"), {nv("NFData1@[]"), nf_int()});
  EXPECT_EQ(rt_info_ref(ints)->kind, RT_PAP);
  rt_word xs = list(R, {logged(R, log, "1", quon_mk_int(1)), logged(R, log, "2", quon_mk_int(2))});
  EXPECT_EQ(apply(R, ints, {xs}), unit());
  EXPECT_EQ(log, (Log{"1", "2"}));
  log.clear();
  rt_word both = apply(R, nv("rnf2"), {nv("NFData2@(,)"), logging_fn(R, log, "a"), logging_fn(R, log, "b")});
  EXPECT_EQ(apply(R, both, {tuple(R, {quon_mk_int(5), quon_mk_int(6)})}), unit());
  EXPECT_EQ(log, (Log{"a(5)", "b(6)"}));
}

// Monads for <$!!>: an action is a value, bind evaluates it and applies the
// continuation to it, pure returns its argument.  The second bind never runs the
// continuation.
const rt_info &record_con(const char *name) {
  return *static_cast<const rt_info *>(quon_lookup("quon-internal", "Quon.Internal.Monad", name, "con"));
}

rt_word identity_monad(rt_regs *R, Log &log, bool runs_continuation) {
  rt_word pure = fn1(R, [&log](rt_regs *R, rt_word y) {
    log.push_back("pure");
    return rt_eval(R, y);
  });
  rt_word app_fields[6] = {0, pure, 0, 0, 0, 0};
  rt_word app = rt_con(R, &record_con("C:Applicative"), app_fields, 6);
  rt_word bind = probe::function(R, "pp", [runs_continuation, &log](rt_regs *R, const rt_word *a) {
    log.push_back(">>=");
    if (!runs_continuation) return unit();
    rt_word x = rt_eval(R, a[0]);
    return rt_eval(R, rt_ap1(R, a[1], x, 0, 0, 0));
  });
  rt_word monad_fields[4] = {logged(R, log, "Applicative", app), bind, 0, 0};
  return rt_con(R, &record_con("C:Monad"), monad_fields, 4);
}

TEST_F(Core, StrictFmapEvaluatesTheResultBeforeReturningIt) {
  rt_word f = fn1(R, [&](rt_regs *R, rt_word x) {
    log.push_back("f");
    int64_t n = quon_int(x);
    return tuple(R, {logged(R, log, "y1", quon_mk_int(n)), logged(R, log, "y2", quon_mk_int(n + 1))});
  });
  rt_word m = identity_monad(R, log, true);
  rt_word action = logged(R, log, "m", quon_mk_int(10));
  rt_word got = apply(R, nv("<$!!>"), {m, pairs, f, action});
  EXPECT_EQ(quon_int(rt_field(got, 1)), 11);
  EXPECT_EQ(log, (Log{"Applicative", ">>=", "m", "f", "y1", "y2", "pure"}));

  log.clear();
  int calls = 0;
  rt_word g = fn1(R, [&](rt_regs *, rt_word x) { calls++; return x; });
  apply(R, nv("<$!!>"), {identity_monad(R, log, false), pairs, g, probe::failing(R, 1)});
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(log, (Log{"Applicative", ">>="}));
}

}  // namespace
