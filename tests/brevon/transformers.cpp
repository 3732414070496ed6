// The transformer layer's Monad instances: the lazy variants take their
// pairs and triples apart only on demand, the strict and continuation-
// passing ones when the action runs; outputs combine in order.
#include "stacks.h"

using namespace bt;

namespace {

rt_word monad_fn(rt_obj &instance, std::initializer_list<rt_word> records) {
  return call(instance, records);
}

// An action whose inner result fails, followed by one that ignores it.
rt_word ignore_then(rt_word d, rt_word first, rt_word next) {
  return qm::bind(R(), d, first,
                  probe::function(R(), "p", [next](rt_regs *, const rt_word *) { return rt_eval(R(), next); }));
}

// A failing action of the function carriers: applied, its inner action
// (an Identity value) fails.
rt_word failing_pair_fn(int arity) {
  const char *kinds = arity == 1 ? "p" : arity == 2 ? "pp" : "ppp";
  return probe::function(R(), kinds, [](rt_regs *R, const rt_word *) -> rt_word {
    rt_raise(R, probe::exception(R, 1));
  });
}

TEST(Transformers, LazyVariantsDoNotTakeAFailingResultApart) {
  struct Case {
    const char *name;
    std::function<rt_word()> monad;
    rt_word failing;  // an action whose inner result fails
    std::function<rt_word(rt_word)> run;
    bool lazy;
  };
  rt_regs *r = R();
  rt_word w = digits_monoid();
  rt_word id = identity();
  probe::Refs keep{w};
  auto first = [](rt_word t) { return component(t, 0); };
  probe::Traced<Case> cases = {
      {"State.Lazy", [id] { return monad_fn(StateLazyMonad_val, {id}); }, failing_pair_fn(1),
       [first](rt_word a) { return first(qm::ap1(R(), a, I(0))); }, true},
      {"State.Strict", [id] { return monad_fn(StateStrictMonad_val, {id}); }, failing_pair_fn(1),
       [first](rt_word a) { return first(qm::ap1(R(), a, I(0))); }, false},
      {"Writer.Lazy", [w, id] { return monad_fn(WriterLazyMonad_val, {w, id}); }, probe::failing(r, 1),
       first, true},
      {"Writer.Strict", [w, id] { return monad_fn(WriterStrictMonad_val, {w, id}); }, probe::failing(r, 1),
       first, false},
      {"Writer.CPS", [id] { return monad_fn(WriterCPSMonad_val, {id}); }, failing_pair_fn(1),
       [first](rt_word a) { return first(qm::ap1(R(), a, I(0))); }, false},
      {"RWS.Lazy", [w, id] { return monad_fn(RWSLazyMonad_val, {w, id}); }, failing_pair_fn(2),
       [first](rt_word a) { return first(qm::ap2(R(), a, I(0), I(0))); }, true},
      {"RWS.Strict", [w, id] { return monad_fn(RWSStrictMonad_val, {w, id}); }, failing_pair_fn(2),
       [first](rt_word a) { return first(qm::ap2(R(), a, I(0), I(0))); }, false},
      {"RWS.CPS", [id] { return monad_fn(RWSCPSMonad_val, {id}); }, failing_pair_fn(3),
       [first](rt_word a) { return first(qm::ap3(R(), a, I(0), I(0), I(0))); }, false},
      {"Accum", [w, id] { return monad_fn(AccumMonad_val, {w, id, id}); }, failing_pair_fn(1),
       [first](rt_word a) { return first(qm::ap1(R(), a, I(0))); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    rt_word d = c.monad();
    // Over Identity, building a WriterT action already runs it.
    auto run = [&] { return N(c.run(ignore_then(d, c.failing, qm::ret(r, d, I(42))))); };
    if (c.lazy)
      EXPECT_EQ(run(), 42);
    else
      EXPECT_RAISES_PROBE(r, run(), 1);
  }
}

// tell-like actions built from return: outputs combine left to right.
TEST(Transformers, OutputsCombineInOrder) {
  rt_regs *r = R();
  rt_word w = digits_monoid();
  rt_word id = identity();
  // An action of each carrier that yields unit with output `digit`.
  struct Case {
    const char *name;
    rt_word d;
    std::function<rt_word(int64_t)> emit;
    std::function<int64_t(rt_word)> output;
  } cases[] = {
      {"Writer.Lazy", monad_fn(WriterLazyMonad_val, {w, id}),
       [](int64_t k) { return qm::pair(R(), qp_unit(), I(k)); },
       [](rt_word a) { return N(component(a, 1)); }},
      {"Writer.Strict", monad_fn(WriterStrictMonad_val, {w, id}),
       [](int64_t k) { return qm::pair(R(), qp_unit(), I(k)); },
       [](rt_word a) { return N(component(a, 1)); }},
      {"Writer.CPS", monad_fn(WriterCPSMonad_val, {id}),
       [w](int64_t k) {
         return probe::function(R(), "p", [w, k](rt_regs *R, const rt_word *a) {
           return qm::pair(R, qp_unit(), qm::ap2(R, qm::fld(R, qm::fld(R, w, 0), 0), a[0], I(k)));
         });
       },
       [](rt_word a) { return N(component(qm::ap1(R(), a, I(9)), 1)); }},
      {"RWS.Lazy", monad_fn(RWSLazyMonad_val, {w, id}),
       [](int64_t k) {
         return probe::function(R(), "pp", [k](rt_regs *R, const rt_word *a) {
           return qm::triple(R, qp_unit(), a[1], I(k));
         });
       },
       [](rt_word a) { return N(component(qm::ap2(R(), a, I(0), I(0)), 2)); }},
      {"RWS.Strict", monad_fn(RWSStrictMonad_val, {w, id}),
       [](int64_t k) {
         return probe::function(R(), "pp", [k](rt_regs *R, const rt_word *a) {
           return qm::triple(R, qp_unit(), a[1], I(k));
         });
       },
       [](rt_word a) { return N(component(qm::ap2(R(), a, I(0), I(0)), 2)); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    rt_word a = qm::then(r, c.d, qm::then(r, c.d, c.emit(1), c.emit(2)), c.emit(3));
    int64_t expected = std::string(c.name) == "Writer.CPS" ? 9123 : 123;
    EXPECT_EQ(c.output(a), expected);
  }
}

TEST(Transformers, ExceptAndMaybeStopAtTheFirstFailure) {
  rt_regs *r = R();
  rt_word id = identity();
  probe::Counter c;
  rt_word after = probe::counting(r, qm::con(r, Right_con, {I(1)}), c);
  rt_word d = monad_fn(ExceptMonad_val, {id});
  rt_word left = qm::con(r, Left_con, {I(7)});
  rt_word e = rt_eval(r, qm::then(r, d, left, after));
  EXPECT_EQ(rt_con_tag(e), 0u);
  EXPECT_EQ(N(rt_field(e, 0)), 7);
  EXPECT_EQ(c.runs, 0);
  rt_word dm = monad_fn(MaybeMonad_val, {id});
  EXPECT_EQ(rt_con_tag(rt_eval(r, qm::then(r, dm, rt_ref(&Nothing_val, 1), after))), 0u);
  EXPECT_EQ(c.runs, 0);
}

TEST(Transformers, ContAndSelect) {
  rt_regs *r = R();
  rt_word cont = rt_ref(&ContMonad_val, 1);
  // (return 20 >>= \x -> return (x + 1)) run with the continuation (* 2).
  rt_word k = probe::function(r, "p", [cont](rt_regs *R, const rt_word *a) {
    return qm::ret(R, cont, I(N(a[0]) + 1));
  });
  rt_word act = qm::bind(r, cont, qm::ret(r, cont, I(20)), k);
  EXPECT_EQ(N(qm::ap1(r, act, int_fn([](int64_t x) { return x * 2; }))), 42);
  // SelectT over Identity: choose between 3 and 8 the one the selection
  // function scores higher.
  rt_word sel = monad_fn(SelectMonad_val, {identity()});
  rt_word pick = probe::function(r, "p", [](rt_regs *R, const rt_word *a) {
    rt_word k = a[0];
    return N(qm::ap1(R, k, I(3))) >= N(qm::ap1(R, k, I(8))) ? I(3) : I(8);
  });
  rt_word doubled = qm::bind(r, sel, pick, probe::function(r, "p", [sel](rt_regs *R, const rt_word *a) {
                               return qm::ret(R, sel, I(N(a[0]) * 2));
                             }));
  EXPECT_EQ(N(qm::ap1(r, doubled, int_fn([](int64_t x) { return -x; }))), 6);
  EXPECT_EQ(N(qm::ap1(r, doubled, int_fn([](int64_t x) { return x; }))), 16);
}

}  // namespace

namespace {

// The Applicative and Functor methods derived from >>= and return, on the
// strict StateT over Identity: each runs its actions left to right.
TEST(Transformers, DerivedApplicativeMethods) {
  rt_regs *r = R();
  rt_word d = call(StateStrictMonad_val, {identity()});
  rt_word app = qm::fld(r, d, QI_MONAD_APPLICATIVE);
  rt_word functor = qm::fld(r, app, QI_APP_FUNCTOR);
  // tick k: s |-> (k, s * 10 + k)
  auto tick = [](int64_t k) {
    return probe::function(R(), "p", [k](rt_regs *R, const rt_word *a) {
      return qm::pair(R, quon_mk_int(k), quon_mk_int(N(a[0]) * 10 + k));
    });
  };
  auto run = [](rt_word act) { return qm::ap1(R(), act, I(0)); };
  rt_word plus = probe::function(r, "pp", [](rt_regs *, const rt_word *a) { return I(N(a[0]) * 100 + N(a[1])); });
  struct Row {
    const char *what;
    rt_word action;
    int64_t result, state;
  } rows[] = {
      {"liftA2", qm::ap3(r, qm::fld(r, app, QI_LIFTA2), plus, tick(1), tick(2)), 102, 12},
      {"*>", qm::ap2(r, qm::fld(r, app, QI_THEN_R), tick(1), tick(2)), 2, 12},
      {"<*", qm::ap2(r, qm::fld(r, app, QI_THEN_L), tick(1), tick(2)), 1, 12},
      {"<$", qm::ap2(r, qm::fld(r, functor, QI_REPLACE), I(9), tick(3)), 9, 3},
      {"fmap", qm::ap2(r, qm::fld(r, functor, QI_FMAP), int_fn([](int64_t x) { return x + 1; }), tick(3)), 4, 3},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    rt_word p = run(row.action);
    EXPECT_EQ(N(component(p, 0)), row.result);
    EXPECT_EQ(N(component(p, 1)), row.state);
  }
}

// lift of each static MonadTrans record over Identity: the lifted action
// yields the inner value, with the carrier's own arguments passed through;
// the superclass field is the carrier's Monad instance.
TEST(Transformers, LiftThroughEveryStaticMonadTrans) {
  rt_regs *r = R();
  rt_word id = identity();
  auto first = [](rt_word p) { return component(p, 0); };
  auto second = [](rt_word p) { return component(p, 1); };
  struct Row {
    const char *name;
    rt_obj &trans;
    std::function<rt_word(rt_word)> run;      // the lifted action to the inner value
    std::function<void(rt_word)> check_rest;  // what the carrier passes through
  } rows[] = {
      {"IdentityT", MonadTransIdentityT_val, [](rt_word a) { return a; }, nullptr},
      {"ReaderT", MonadTransReaderT_val, [](rt_word a) { return qm::ap1(R(), a, I(9)); }, nullptr},
      {"SelectT", MonadTransSelectT_val, [](rt_word a) { return qm::ap1(R(), a, I(9)); }, nullptr},
      {"MaybeT", MonadTransMaybeT_val, [](rt_word a) { return rt_field(rt_eval(R(), a), 0); }, nullptr},
      {"ExceptT", MonadTransExceptT_val, [](rt_word a) { return rt_field(rt_eval(R(), a), 0); }, nullptr},
      {"Lazy.StateT", MonadTransLazyStateT_val, [first](rt_word a) { return first(qm::ap1(R(), a, I(9))); },
       [second](rt_word a) { EXPECT_EQ(N(second(qm::ap1(R(), a, I(9)))), 9); }},
      {"Strict.StateT", MonadTransStrictStateT_val, [first](rt_word a) { return first(qm::ap1(R(), a, I(9))); },
       [second](rt_word a) { EXPECT_EQ(N(second(qm::ap1(R(), a, I(9)))), 9); }},
      {"CPS.WriterT", MonadTransCPSWriterT_val, [first](rt_word a) { return first(qm::ap1(R(), a, I(9))); },
       [second](rt_word a) { EXPECT_EQ(N(second(qm::ap1(R(), a, I(9)))), 9); }},
      {"CPS.RWST", MonadTransCPSRWST_val, [first](rt_word a) { return first(qm::ap3(R(), a, I(1), I(2), I(3))); },
       [](rt_word a) {
         rt_word t = qm::ap3(R(), a, I(1), I(2), I(3));
         EXPECT_EQ(N(component(t, 1)), 2);
         EXPECT_EQ(N(component(t, 2)), 3);
       }},
      {"ContT", MonadTransContT_val, [](rt_word a) { return qm::ap1(R(), a, rt_ref(&id_val, 1)); }, nullptr},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    rt_word t = rt_ref(&row.trans, 1);
    rt_word lifted = call(lift_val, {t, id, I(5)});
    EXPECT_EQ(N(row.run(lifted)), 5);
    if (row.check_rest) row.check_rest(lifted);
    // The transformed Monad record's return agrees with lift.
    rt_word tm = call(MonadTransSuper_val, {t, id});
    EXPECT_EQ(N(row.run(qm::ret(r, tm, I(6)))), 6);
  }
  // select of SelectT over Identity hands the ranking function to f.
  rt_word f = probe::function(r, "p", [](rt_regs *R, const rt_word *a) { return qm::ap1(R, a[0], quon_mk_int(3)); });
  rt_word k = int_fn([](int64_t x) { return x * 2; });
  EXPECT_EQ(N(call(SelectSelect_val, {f, k})), 6);
}

}  // namespace
