// MonadSelect: the static SelectT-over-Identity record, select through
// every lifted carrier and through LiftingSelect, and that a builder
// evaluates nothing.
#include <map>

#include "carriers.h"

using namespace bt;

namespace {

rt_word selectt() { return rt_ref(&MonadSelectSelectT_val, 1); }
rt_word field(rt_word d, unsigned k) { return qm::fld(R(), d, k); }
// A SelectT r Identity action run with the ranking function k.
rt_word run_select(rt_word action, rt_word k) { return qm::ap1(R(), action, k); }
// Picks whichever of 1 and 2 ranks higher.
rt_word pick_better() {
  return probe::function(R(), "p", [](rt_regs *R, const rt_word *a) {
    return quon_mk_int(N(qm::ap1(R, a[0], quon_mk_int(1))) >= N(qm::ap1(R, a[0], quon_mk_int(2))) ? 1 : 2);
  });
}

TEST(MonadSelect, SelectTOverIdentity) {
  rt_regs *r = R();
  rt_word d = selectt();
  rt_word m1 = field(d, BV_SELECT_MONAD), m2 = field(d, BV_SELECT_MONAD);
  EXPECT_TRUE(probe::same_object(m1, m2));  // computed once
  rt_word act = qm::ap1(r, field(d, BV_SELECT_SELECT), pick_better());
  EXPECT_EQ(N(run_select(act, int_fn([](int64_t x) { return -x; }))), 1);
  EXPECT_EQ(N(run_select(act, int_fn([](int64_t x) { return x; }))), 2);
  // The Monad record sequences selections: the second sees the first's pick.
  rt_word sel = field(d, BV_SELECT_SELECT);
  rt_word k = probe::function(r, "p", [m1](rt_regs *R, const rt_word *a) { return qm::ret(R, m1, quon_mk_int(N(a[0]) * 10)); });
  EXPECT_EQ(N(run_select(qm::bind(r, m1, qm::ap1(r, sel, pick_better()), k), int_fn([](int64_t x) { return x; }))), 20);
}

TEST(MonadSelect, SelectThroughEveryCarrier) {
  rt_regs *r = R();
  rt_word inner = selectt();
  rt_word inner_monad = field(inner, BV_SELECT_MONAD);
  const Builders builders = {
      {"MaybeT", &MonadSelectMaybeT_val},         {"ExceptT", &MonadSelectExceptT_val},
      {"IdentityT", &MonadSelectIdentityT_val},   {"ReaderT", &MonadSelectReaderT_val},
      {"ContT", &MonadSelectContT_val},           {"Lazy.StateT", &MonadSelectLazyStateT_val},
      {"Strict.StateT", &MonadSelectStrictStateT_val}, {"CPS.WriterT", &MonadSelectCPSWriterT_val},
      {"Lazy.WriterT", &MonadSelectLazyWriterT_val}, {"Strict.WriterT", &MonadSelectStrictWriterT_val},
      {"Lazy.RWST", &MonadSelectLazyRWST_val},     {"Strict.RWST", &MonadSelectStrictRWST_val},
      {"CPS.RWST", &MonadSelectCPSRWST_val},       {"AccumT", &MonadSelectAccumT_val},
  };
  rt_word own = digits_monoid();
  int covered = through_every_carrier(builders, inner, own, [&](const Carrier &c, rt_word d) {
    // A selection that ignores the ranking, so the carrier's own wrapping
    // of results does not matter; applying select runs nothing, each run
    // of the action runs it once.
    probe::Counter runs;
    rt_word seven = probe::function(r, "p", [&runs](rt_regs *, const rt_word *) {
      runs.runs++;
      return quon_mk_int(7);
    });
    rt_word act = qm::ap1(r, field(d, BV_SELECT_SELECT), seven);
    rt_word k = int_fn([](int64_t) { return 0; });
    EXPECT_EQ(runs.runs, 0);
    EXPECT_EQ(N(c.result(run_select(c.run(act, inner_monad), k))), 7);
    EXPECT_EQ(runs.runs, 1);
    EXPECT_EQ(N(c.result(run_select(c.run(act, inner_monad), k))), 7);
    EXPECT_EQ(runs.runs, 2);
  });
  EXPECT_EQ(covered, 14);
}

// Through ReaderT the environment is ignored: the ranking reaches the
// selection unchanged; LiftingSelect with ReaderT's lift does the same.
TEST(MonadSelect, ReaderTAndLiftingSelectPassTheRankingThrough) {
  rt_regs *r = R();
  rt_word inner = selectt();
  rt_word inner_monad = field(inner, BV_SELECT_MONAD);
  rt_word reader = call(MonadSelectReaderT_val, {inner});
  rt_word n = call(ReaderMonad_val, {inner_monad});
  rt_word lifting = call(MonadSelectLiftingSelect_val, {rt_ref(&MonadTransReaderT_val, 1), inner, n});
  for (rt_word d : {reader, lifting}) {
    rt_word act = qm::ap1(r, field(d, BV_SELECT_SELECT), pick_better());
    for (int64_t env : {1, 2}) {
      rt_word inner_act = qm::ap1(r, act, I(env));
      EXPECT_EQ(N(run_select(inner_act, int_fn([](int64_t x) { return -x; }))), 1);
      EXPECT_EQ(N(run_select(inner_act, int_fn([](int64_t x) { return x; }))), 2);
    }
  }
  // The LiftingSelect Monad record is ReaderT's, field by field.
  rt_word m = field(lifting, BV_SELECT_MONAD);
  EXPECT_TRUE(probe::same_object(field(m, QI_RETURN), field(n, QI_RETURN)));
  EXPECT_TRUE(probe::same_object(field(field(m, QI_MONAD_APPLICATIVE), QI_PURE),
                                 field(field(n, QI_MONAD_APPLICATIVE), QI_PURE)));
}

// Building evaluates nothing: an inner record that fails fails only where
// the result is used.
TEST(MonadSelect, BuildersEvaluateNothing) {
  rt_regs *r = R();
  rt_word inner_monad = field(selectt(), BV_SELECT_MONAD);
  std::map<std::string, rt_obj *> builders = {
      {"MaybeT", &MonadSelectMaybeT_val}, {"ReaderT", &MonadSelectReaderT_val}, {"ContT", &MonadSelectContT_val}};
  for (const Carrier &c : carriers()) {
    auto b = builders.find(c.name);
    if (b == builders.end()) continue;
    SCOPED_TRACE(c.name);
    rt_word d = call(*b->second, {probe::failing(r, 3)});
    rt_word k = int_fn([](int64_t x) { return x; });
    if (c.name != "ContT")  // ContT's Monad field is the static record
      EXPECT_RAISES_PROBE(r, run_select(c.run(qm::ret(r, field(d, BV_SELECT_MONAD), I(1)), inner_monad), k), 3);
    EXPECT_RAISES_PROBE(r, run_select(c.run(qm::ap1(r, field(d, BV_SELECT_SELECT), pick_better()), inner_monad), k), 3);
  }
  // Lazy WriterT takes the inner Monad field when select is applied.
  rt_word d = call(MonadSelectLazyWriterT_val, {probe::failing(r, 4), probe::failing(r, 5)});
  EXPECT_RAISES_PROBE(r, qm::ap1(r, field(d, BV_SELECT_SELECT), pick_better()), 4);
}

}  // namespace
