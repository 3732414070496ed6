// MonadCont: escapes through every carrier over ContT, what each carrier
// keeps of its state or output across an escape, and label / label_.
#include "stacks.h"

using namespace bt;

namespace {

rt_word contt() { return rt_ref(&MonadContContT_val, 1); }
rt_word cont_monad() { return rt_ref(&ContMonad_val, 1); }
// Runs a ContT action over Identity to its final value.
rt_word run_cont(rt_word action) { return qm::ap1(R(), action, rt_ref(&id_val, 1)); }
// An inner (ContT) action yielding x.
rt_word inner_return(rt_word x) { return qm::ret(R(), cont_monad(), x); }
rt_word callcc(rt_word d, rt_word body) { return qm::ap1(R(), qm::fld(R(), d, BV_CONT_CALLCC), body); }

// A body that escapes with 7 after running `before`, and would yield 99 if
// it went on.
rt_word escaping_body(rt_word d, rt_word before) {
  rt_word m = qm::fld(R(), d, BV_CONT_MONAD);
  return probe::function(R(), "p", [m, before](rt_regs *R, const rt_word *a) {
    rt_word escape = qm::ap1(R, a[0], quon_mk_int(7));
    return qm::then(R, m, qm::then(R, m, before, escape), qm::ret(R, m, quon_mk_int(99)));
  });
}

TEST(MonadCont, EscapeThroughContT) {
  rt_word d = contt();
  rt_word m = qm::fld(R(), d, BV_CONT_MONAD);
  EXPECT_EQ(N(run_cont(callcc(d, escaping_body(d, qm::ret(R(), m, qp_unit()))))), 7);
  // A body that never escapes runs as it is.
  rt_word plain = probe::function(R(), "p", [m](rt_regs *R, const rt_word *) { return qm::ret(R, m, quon_mk_int(4)); });
  EXPECT_EQ(N(run_cont(callcc(d, plain))), 4);
}

TEST(MonadCont, WhatEachCarrierKeepsAcrossAnEscape) {
  rt_regs *r = R();
  rt_word w = digits_monoid();
  // State and output changed inside the body before the escape.
  rt_word bump = probe::function(r, "p", [](rt_regs *, const rt_word *a) {  // s |-> ((), s + 1)
    return inner_return(qm::pair(R(), qp_unit(), quon_mk_int(N(a[0]) + 1)));
  });
  {
    rt_word d = call(MonadContLazyStateT_val, {contt()});
    rt_word p = run_cont(qm::ap1(r, callcc(d, escaping_body(d, bump)), I(40)));
    EXPECT_EQ(N(component(p, 0)), 7);
    EXPECT_EQ(N(component(p, 1)), 41);  // the state at the escape survives
  }
  {
    rt_word d = call(MonadContStrictRWST_val, {w, contt()});
    rt_word bump_rws = probe::function(r, "pp", [](rt_regs *, const rt_word *a) {
      return inner_return(qm::triple(R(), qp_unit(), quon_mk_int(N(a[1]) + 1), quon_mk_int(3)));
    });
    rt_word t = run_cont(qm::ap2(r, callcc(d, escaping_body(d, bump_rws)), I(0), I(40)));
    EXPECT_EQ(N(component(t, 0)), 7);
    EXPECT_EQ(N(component(t, 1)), 41);
    EXPECT_EQ(N(component(t, 2)), 0);  // the told 3 is lost: mempty
  }
  {
    rt_word d = call(MonadContLazyWriterT_val, {w, contt()});
    rt_word tell3 = inner_return(qm::pair(r, qp_unit(), I(3)));
    rt_word p = run_cont(callcc(d, escaping_body(d, tell3)));
    EXPECT_EQ(N(component(p, 0)), 7);
    EXPECT_EQ(N(component(p, 1)), 0);
  }
  for (rt_obj *builder : {&MonadContCPSWriterT_val, &MonadContAccumT_val}) {
    rt_word d = call(*builder, {w, contt()});
    rt_word tell3 = probe::function(r, "p", [](rt_regs *, const rt_word *a) {
      return inner_return(qm::pair(R(), qp_unit(), quon_mk_int(N(a[0]) * 10 + 3)));
    });
    rt_word p = run_cont(qm::ap1(r, callcc(d, escaping_body(d, tell3)), I(5)));
    EXPECT_EQ(N(component(p, 0)), 7);
    EXPECT_EQ(N(component(p, 1)), 5);  // the output the callCC action received
  }
  {
    rt_word d = call(MonadContExceptT_val, {contt()});
    rt_word e = rt_eval(r, run_cont(callcc(d, escaping_body(d, qm::ret(r, qm::fld(r, d, BV_CONT_MONAD), qp_unit())))));
    EXPECT_EQ(rt_con_tag(e), 1u);
    EXPECT_EQ(N(rt_field(e, 0)), 7);
  }
  {
    rt_word d = call(MonadContReaderT_val, {contt()});
    rt_word p = run_cont(qm::ap1(r, callcc(d, escaping_body(d, qm::ret(r, qm::fld(r, d, BV_CONT_MONAD), qp_unit()))), I(1)));
    EXPECT_EQ(N(p), 7);
  }
}

// label 0 >>= \(go, v) -> if v < 3 then go (v + 1) else return v
TEST(MonadCont, LabelReentersWithTheNewValue) {
  rt_regs *r = R();
  rt_word d = contt();
  rt_word m = qm::fld(r, d, BV_CONT_MONAD);
  probe::Counter passes;
  rt_word k = probe::function(r, "p", [m, &passes](rt_regs *R, const rt_word *a) {
    passes.runs++;
    rt_word go = component(a[0], 0);
    int64_t v = N(component(a[0], 1));
    return v < 3 ? qm::ap1(R, go, quon_mk_int(v + 1)) : qm::ret(R, m, quon_mk_int(v));
  });
  EXPECT_EQ(N(run_cont(qm::bind(r, m, call(label_val, {d, I(0)}), k))), 3);
  EXPECT_EQ(passes.runs, 4);
}

// label_ over StateT: a loop that runs the re-entry action until the
// state reaches 3.
TEST(MonadCont, LabelUnitLoops) {
  rt_regs *r = R();
  rt_word d = call(MonadContLazyStateT_val, {contt()});
  rt_word m = qm::fld(r, d, BV_CONT_MONAD);
  rt_word k = probe::function(r, "p", [](rt_regs *R, const rt_word *a) {
    rt_word again = a[0];
    return probe::function(R, "p", [again](rt_regs *R, const rt_word *b) {
      int64_t s = N(b[0]);
      if (s < 3) return qm::ap1(R, again, quon_mk_int(s + 1));
      return inner_return(qm::pair(R, quon_mk_int(s * 10), quon_mk_int(s)));
    });
  });
  rt_word p = run_cont(qm::ap1(r, qm::bind(r, m, call(label__val, {d}), k), I(0)));
  EXPECT_EQ(N(component(p, 0)), 30);
  EXPECT_EQ(N(component(p, 1)), 3);
}

// liftCallCC with ContT's callCC and IdentityT's MonadTrans record behaves
// as callCC of IdentityT: an escape resumes after the whole lifted action.
TEST(MonadCont, LiftCallCCThroughIdentityT) {
  rt_regs *r = R();
  rt_word lifted = call(liftCallCC_val, {rt_ref(&MonadTransIdentityT_val, 1), cont_monad()});
  rt_word f = qm::fld(r, contt(), BV_CONT_CALLCC);
  // IdentityT over ContT has ContT's actions.
  rt_word d = call(MonadContIdentityT_val, {contt()});
  rt_word after = probe::function(r, "p", [](rt_regs *, const rt_word *a) { return inner_return(quon_mk_int(N(a[0]) + 100)); });
  rt_word escaping = qm::ap2(r, lifted, f, escaping_body(d, qm::ret(r, cont_monad(), qp_unit())));
  EXPECT_EQ(N(run_cont(qm::bind(r, cont_monad(), escaping, after))), 107);
  rt_word plain = probe::function(r, "p", [](rt_regs *, const rt_word *) { return inner_return(quon_mk_int(4)); });
  EXPECT_EQ(N(run_cont(qm::bind(r, cont_monad(), qm::ap2(r, lifted, f, plain), after))), 104);
  // Nothing is run before the lifted action is.
  probe::Counter runs;
  rt_word counted = probe::function(r, "p", [&runs](rt_regs *, const rt_word *) {
    runs.runs++;
    return inner_return(quon_mk_int(1));
  });
  rt_word action = qm::ap2(r, lifted, f, counted);
  EXPECT_EQ(runs.runs, 0);
  EXPECT_EQ(N(run_cont(action)), 1);
  EXPECT_EQ(runs.runs, 1);
}

}  // namespace
