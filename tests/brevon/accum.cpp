// MonadAccum: AccumT over Identity, the defaults and looks, look / add /
// accum through every lifted carrier and through LiftingAccum, and when a
// builder evaluates its inner record.
#include <map>

#include "carriers.h"

using namespace bt;

namespace {

// The inner monad: AccumT over Identity, an action w -> (result, appended).
rt_word accumt(rt_word w) { return call(MonadAccumAccumT_val, {w}); }
struct Outcome {
  rt_word result;
  int64_t appended;
};
Outcome run_accum(rt_word action, int64_t w) {
  rt_word p = qm::ap1(R(), action, I(w));
  return {component(p, 0), N(component(p, 1))};
}
rt_word field(rt_word d, unsigned k) { return qm::fld(R(), d, k); }
// w |-> (w * 2, 4)
rt_word transition() {
  return probe::function(R(), "p", [](rt_regs *R, const rt_word *a) {
    return qm::pair(R, quon_mk_int(N(a[0]) * 2), quon_mk_int(4));
  });
}

TEST(MonadAccum, AccumTOverIdentity) {
  rt_regs *r = R();
  rt_word w = digits_monoid();
  rt_word d = accumt(w);
  EXPECT_TRUE(probe::same_object(field(d, BV_ACCUM_MONOID), w));
  Outcome o = run_accum(field(d, BV_ACCUM_LOOK), 5);
  EXPECT_EQ(N(o.result), 5);
  EXPECT_EQ(o.appended, 0);
  o = run_accum(qm::ap1(r, field(d, BV_ACCUM_ADD), I(7)), 5);
  EXPECT_TRUE(probe::same_object(o.result, qp_unit()));
  EXPECT_EQ(o.appended, 7);
  // accum f run with w is exactly f w.
  rt_word fw = qm::pair(r, I(1), I(2));
  rt_word f = probe::function(r, "p", [fw](rt_regs *, const rt_word *) { return fw; });
  EXPECT_TRUE(probe::same_object(qm::ap1(r, qm::ap1(r, field(d, BV_ACCUM_ACCUM), f), I(3)), fw));
  // add and accum are the same static functions in every record.
  rt_word d2 = accumt(w);
  EXPECT_FALSE(probe::same_object(d, d2));
  EXPECT_TRUE(probe::same_object(field(d, BV_ACCUM_ADD), field(d2, BV_ACCUM_ADD)));
  // The Monad field binds in order: look, then add what it saw plus one.
  rt_word m = field(d, BV_ACCUM_MONAD);
  rt_word add = field(d, BV_ACCUM_ADD);
  rt_word k = probe::function(r, "p", [add](rt_regs *R, const rt_word *a) { return qm::ap1(R, add, quon_mk_int(N(a[0]) + 1)); });
  o = run_accum(qm::bind(r, m, field(d, BV_ACCUM_LOOK), k), 5);
  EXPECT_EQ(o.appended, 6);
}

TEST(MonadAccum, DefaultsAndLooks) {
  rt_regs *r = R();
  rt_word base = accumt(digits_monoid());
  rt_word d = call(MonadAccumCon_val, {field(base, BV_ACCUM_MONOID), field(base, BV_ACCUM_MONAD),
                                       field(base, BV_ACCUM_LOOK), field(base, BV_ACCUM_ADD), field(base, BV_ACCUM_ACCUM)});
  Outcome o = run_accum(call(defaultLook_val, {d}), 12);
  EXPECT_EQ(N(o.result), 12);
  EXPECT_EQ(o.appended, 0);
  o = run_accum(call(defaultAdd_val, {d, I(3)}), 12);
  EXPECT_EQ(o.appended, 3);
  // Default accum: look, then add the appended component; the transition
  // runs at most once, and only when a component is demanded.
  probe::Counter calls;
  rt_word f = probe::function(r, "p", [&calls](rt_regs *R, const rt_word *a) {
    calls.runs++;
    return qm::pair(R, quon_mk_int(N(a[0]) * 2), quon_mk_int(4));
  });
  rt_word act = call(defaultAccum_val, {d, f});
  EXPECT_EQ(calls.runs, 0);
  o = run_accum(act, 12);
  EXPECT_EQ(N(o.result), 24);
  EXPECT_EQ(o.appended, 4);
  EXPECT_EQ(calls.runs, 1);
  // A transition whose result is never used still runs look and add.
  rt_word p = qm::ap1(r, act, I(12));
  EXPECT_EQ(N(component(p, 1)), 4);
  o = run_accum(call(looks_val, {d, int_fn([](int64_t x) { return x + 100; })}), 12);
  EXPECT_EQ(N(o.result), 112);
  EXPECT_EQ(o.appended, 0);
}

TEST(MonadAccum, LookAddAccumThroughEveryCarrier) {
  rt_regs *r = R();
  rt_word w = digits_monoid();
  rt_word inner = accumt(w);
  rt_word inner_monad = field(inner, BV_ACCUM_MONAD);
  const Builders builders = {
      {"MaybeT", &MonadAccumMaybeT_val},         {"ExceptT", &MonadAccumExceptT_val},
      {"IdentityT", &MonadAccumIdentityT_val},   {"ReaderT", &MonadAccumReaderT_val},
      {"SelectT", &MonadAccumSelectT_val},       {"ContT", &MonadAccumContT_val},
      {"Lazy.StateT", &MonadAccumLazyStateT_val}, {"Strict.StateT", &MonadAccumStrictStateT_val},
      {"CPS.WriterT", &MonadAccumCPSWriterT_val}, {"Lazy.WriterT", &MonadAccumLazyWriterT_val},
      {"Strict.WriterT", &MonadAccumStrictWriterT_val}, {"Lazy.RWST", &MonadAccumLazyRWST_val},
      {"Strict.RWST", &MonadAccumStrictRWST_val}, {"CPS.RWST", &MonadAccumCPSRWST_val},
  };
  rt_word writer_monoid = digits_monoid();  // the carrier's own output, separate from w
  int covered = through_every_carrier(builders, inner, writer_monoid, [&](const Carrier &c, rt_word d) {
    EXPECT_TRUE(probe::same_object(field(d, BV_ACCUM_MONOID), w));
    struct Row {
      const char *what;
      rt_word action;
      int64_t result;  // -1: unit
      int64_t appended;
    } rows[] = {
        {"look", field(d, BV_ACCUM_LOOK), 12, 0},
        {"add", qm::ap1(r, field(d, BV_ACCUM_ADD), I(3)), -1, 3},
        {"accum", qm::ap1(r, field(d, BV_ACCUM_ACCUM), transition()), 24, 4},
    };
    for (const Row &row : rows) {
      SCOPED_TRACE(row.what);
      Outcome o = run_accum(c.run(row.action, inner_monad), 12);
      rt_word x = c.result(o.result);
      if (row.result < 0)
        EXPECT_TRUE(probe::same_object(rt_eval(R(), x), qp_unit()));
      else
        EXPECT_EQ(N(x), row.result);
      EXPECT_EQ(o.appended, row.appended);
    }
    // The carrier's Monad field sequences look after add.
    rt_word m = field(d, BV_ACCUM_MONAD);
    Outcome o = run_accum(c.run(qm::then(r, m, qm::ap1(r, field(d, BV_ACCUM_ADD), I(3)), field(d, BV_ACCUM_LOOK)), inner_monad), 12);
    EXPECT_EQ(N(c.result(o.result)), 123);
    EXPECT_EQ(o.appended, 3);
  });
  EXPECT_EQ(covered, 14);
}

// LiftingAccum over StateT: the transformer's own lift, the instance's
// Monad record built from StateT's.
TEST(MonadAccum, LiftingAccumLiftsWithTheTransformersLift) {
  rt_regs *r = R();
  rt_word inner = accumt(digits_monoid());
  rt_word inner_monad = field(inner, BV_ACCUM_MONAD);
  rt_word n = call(StateLazyMonad_val, {inner_monad});
  rt_word d = call(MonadAccumLiftingAccum_val, {rt_ref(&MonadTransLazyStateT_val, 1), n, inner});
  rt_word m = field(d, BV_ACCUM_MONAD);
  // Every Monad, Applicative and Functor method is StateT's own.
  EXPECT_TRUE(probe::same_object(field(m, QI_BIND), field(n, QI_BIND)));
  rt_word app = field(m, QI_MONAD_APPLICATIVE), app_n = field(n, QI_MONAD_APPLICATIVE);
  EXPECT_TRUE(probe::same_object(field(app, QI_PURE), field(app_n, QI_PURE)));
  EXPECT_TRUE(probe::same_object(field(field(app, QI_APP_FUNCTOR), QI_FMAP), field(field(app_n, QI_APP_FUNCTOR), QI_FMAP)));
  Carrier state = carriers()[6];
  ASSERT_EQ(state.name, "Lazy.StateT");
  Outcome o = run_accum(state.run(qm::then(r, m, qm::ap1(r, field(d, BV_ACCUM_ADD), I(3)), field(d, BV_ACCUM_LOOK)), inner_monad), 12);
  EXPECT_EQ(N(state.result(o.result)), 123);
  EXPECT_EQ(o.appended, 3);
  o = run_accum(state.run(qm::ap1(r, field(d, BV_ACCUM_ACCUM), transition()), inner_monad), 5);
  EXPECT_EQ(N(state.result(o.result)), 10);
  EXPECT_EQ(o.appended, 4);
}

// A builder evaluates the inner record's Monoid field before it returns;
// the Monad field is needed only where it is used.
TEST(MonadAccum, WhatABuilderEvaluates) {
  rt_regs *r = R();
  rt_word base = accumt(digits_monoid());
  rt_word no_monoid = call(MonadAccumCon_val, {probe::failing(r, 1), field(base, BV_ACCUM_MONAD),
                                               field(base, BV_ACCUM_LOOK), field(base, BV_ACCUM_ADD), field(base, BV_ACCUM_ACCUM)});
  EXPECT_RAISES_PROBE(r, call(MonadAccumMaybeT_val, {no_monoid}), 1);
  EXPECT_RAISES_PROBE(r, call(MonadAccumReaderT_val, {no_monoid}), 1);
  EXPECT_RAISES_PROBE(r, call(MonadAccumLiftingAccum_val, {rt_ref(&MonadTransReaderT_val, 1), base, no_monoid}), 1);
  rt_word no_monad = call(MonadAccumCon_val, {field(base, BV_ACCUM_MONOID), probe::failing(r, 2),
                                              field(base, BV_ACCUM_LOOK), field(base, BV_ACCUM_ADD), field(base, BV_ACCUM_ACCUM)});
  rt_word d = call(MonadAccumMaybeT_val, {no_monad});
  EXPECT_RAISES_PROBE(r, qm::ret(r, field(d, BV_ACCUM_MONAD), I(1)), 2);
  EXPECT_RAISES_PROBE(r, qm::ap1(r, field(d, BV_ACCUM_ADD), I(1)), 2);
  // ReaderT never needs the inner Monad record.
  rt_word dr = call(MonadAccumReaderT_val, {no_monad});
  EXPECT_EQ(run_accum(qm::ap1(r, qm::ap1(r, field(dr, BV_ACCUM_ADD), I(5)), I(0)), 1).appended, 5);
}

}  // namespace
