// MonadWriter: one output program through every carrier, the pair
// instance's laziness, the continuation-passing combinations, and listen
// and pass through ExceptT and MaybeT when the action fails.
#include "stacks.h"

using namespace bt;

namespace {

// Picks the Monad superclass field out of a MonadWriter record; every >>=, >> and return in these
// tests goes through it.
rt_word writer_monad(rt_word d) { return qm::fld(R(), d, BV_WRITER_MONAD); }
// The lazy WriterT over Identity with the digit-string monoid, used as the inner record for the
// carriers that lift MonadWriter from another record (ExceptT, MaybeT, IdentityT, ReaderT, the
// StateTs, AccumT).
rt_word inner_writer() { return call(MonadWriterLazyWriterT_val, {digits_monoid(), identity()}); }

struct Out {
  int64_t result, output;
};
// result_at names the component holding the result and the other is the output, so the pair
// instance, whose values hold the output first, passes 1.
Out from_pair(rt_word p, unsigned result_at = 0) {  // (a, w) or (w, a)
  return {N(component(p, result_at)), N(component(p, 1 - result_at))};
}
// Checks that the action ended in the constructor with tag 1 (tag 0 is Left or Nothing in these
// tests) and returns its single field.
rt_word payload(rt_word con) {
  EXPECT_EQ(rt_con_tag(rt_eval(R(), con)), 1u);
  return rt_field(rt_eval(R(), con), 0);
}

// One carrier: build makes its MonadWriter record and run reduces an action of it to its result
// and total output.
struct Stack {
  const char *name;
  std::function<rt_word()> build;
  std::function<Out(rt_word action)> run;
  int64_t output_before;  // the continuation-passing carriers start from 9
};

// Function carriers are applied to 0 for environment and state; the continuation-passing ones get
// 9 as the output so far, so outputs 1, 2, 8 read 9128 instead of 128.
std::vector<Stack> stacks() {
  auto w = [] { return digits_monoid(); };
  return {
      {"pair", [w] { return call(MonadWriterPair_val, {w()}); }, [](rt_word a) { return from_pair(a, 1); }, 0},
      {"LazyWriterT", [w] { return call(MonadWriterLazyWriterT_val, {w(), identity()}); },
       [](rt_word a) { return from_pair(a); }, 0},
      {"StrictWriterT", [w] { return call(MonadWriterStrictWriterT_val, {w(), identity()}); },
       [](rt_word a) { return from_pair(a); }, 0},
      {"CPSWriterT", [w] { return call(MonadWriterCPSWriterT_val, {w(), identity()}); },
       [](rt_word a) { return from_pair(qm::ap1(R(), a, I(9))); }, 9},
      {"LazyRWST", [w] { return call(MonadWriterLazyRWST_val, {w(), identity()}); },
       [](rt_word a) {
         // RWS results are triples of result, state and output, so the output is component 2.
         rt_word t = qm::ap2(R(), a, I(0), I(0));
         return Out{N(component(t, 0)), N(component(t, 2))};
       }, 0},
      {"StrictRWST", [w] { return call(MonadWriterStrictRWST_val, {w(), identity()}); },
       [](rt_word a) {
         rt_word t = qm::ap2(R(), a, I(0), I(0));
         return Out{N(component(t, 0)), N(component(t, 2))};
       }, 0},
      {"CPSRWST", [w] { return call(MonadWriterCPSRWST_val, {w(), identity()}); },
       [](rt_word a) {
         // The CPS RWST takes the output so far as a third argument after environment and state.
         rt_word t = qm::ap3(R(), a, I(0), I(0), I(9));
         return Out{N(component(t, 0)), N(component(t, 2))};
       }, 9},
      {"ExceptT", [] { return call(MonadWriterExceptT_val, {inner_writer()}); },
       [](rt_word a) { return Out{N(payload(component(a, 0))), N(component(a, 1))}; }, 0},
      {"MaybeT", [] { return call(MonadWriterMaybeT_val, {inner_writer()}); },
       [](rt_word a) { return Out{N(payload(component(a, 0))), N(component(a, 1))}; }, 0},
      {"IdentityT", [] { return call(MonadWriterIdentityT_val, {inner_writer()}); },
       [](rt_word a) { return from_pair(a); }, 0},
      {"ReaderT", [] { return call(MonadWriterReaderT_val, {inner_writer()}); },
       [](rt_word a) { return from_pair(qm::ap1(R(), a, I(0))); }, 0},
      {"LazyStateT", [] { return call(MonadWriterLazyStateT_val, {inner_writer()}); },
       [](rt_word a) {
         // StateT over the inner writer yields ((result, state), output), hence the nested
         // component for the result.
         rt_word p = qm::ap1(R(), a, I(0));
         return Out{N(component(component(p, 0), 0)), N(component(p, 1))};
       }, 0},
      {"StrictStateT", [] { return call(MonadWriterStrictStateT_val, {inner_writer()}); },
       [](rt_word a) {
         rt_word p = qm::ap1(R(), a, I(0));
         return Out{N(component(component(p, 0), 0)), N(component(p, 1))};
       }, 0},
      {"AccumT", [w] { return call(MonadWriterAccumT_val, {w(), inner_writer()}); },
       [](rt_word a) {
         // AccumT over the inner writer has the same nesting as StateT: ((result, accumulated),
         // output).
         rt_word p = qm::ap1(R(), a, I(0));
         return Out{N(component(component(p, 0), 0)), N(component(p, 1))};
       }, 0},
  };
}

rt_word method(rt_word d, unsigned field) { return qm::fld(R(), d, field); }

// tell 1 >> listen (tell 2 >> return 7) >>= \p ->
//   censor (+5) (tell 3) >> return (fst p * 100 + snd p)
// result 702, output 1 2 8.
rt_word program(rt_word d) {
  // Trace: listen reports (7, 2), so x = 7 * 100 + 2 = 702; censor turns the told 3 into 8; the
  // digit outputs 1, 2, 8 combine to 128.
  rt_regs *r = R();
  rt_word m = writer_monad(d);
  rt_word tell = method(d, BV_WRITER_TELL);
  rt_word inner = qm::then(r, m, qm::ap1(r, tell, I(2)), qm::ret(r, m, I(7)));
  rt_word listened = qm::ap1(r, method(d, BV_WRITER_LISTEN), inner);
  rt_word k = probe::function(r, "p", [d, m, tell](rt_regs *R, const rt_word *a) {
    int64_t x = N(component(a[0], 0)) * 100 + N(component(a[0], 1));
    rt_word censored = call(censor_val, {d, int_fn([](int64_t w) { return w + 5; }), qm::ap1(R, tell, I(3))});
    return qm::then(R, m, censored, qm::ret(R, m, I(x)));
  });
  return qm::bind(r, m, qm::then(r, m, qm::ap1(r, tell, I(1)), listened), k);
}

// Each carrier gets a fresh record, so the two programs share no output.
TEST(MonadWriter, OneProgramThroughEveryCarrier) {
  for (const Stack &st : stacks()) {
    SCOPED_TRACE(st.name);
    rt_word d = st.build();
    Out o = st.run(program(d));
    EXPECT_EQ(o.result, 702);
    EXPECT_EQ(o.output, st.output_before ? 9128 : 128);
    // writer, the defaults and pass.
    rt_word m = writer_monad(d);
    // The pair (4, w * 2) hands pass a result and a function that doubles the output of the action
    // it wraps.
    rt_word doubled = qm::ret(R(), m, qm::pair(R(), I(4), int_fn([](int64_t w) { return w * 2; })));
    rt_word passed = qm::ap1(R(), method(d, BV_WRITER_PASS),
                             qm::then(R(), m, call(defaultTell_val, {d, I(3)}), doubled));
    // writer (0, 1) outputs 1; pass doubles defaultTell's 3 to 6; defaultWriter (6, 5) outputs 5
    // and yields 6, so the output reads 165 and the result is 6.
    rt_word seq = qm::then(R(), m, qm::ap1(R(), method(d, BV_WRITER_WRITER), qm::pair(R(), I(0), I(1))),
                           qm::then(R(), m, passed, call(defaultWriter_val, {d, qm::pair(R(), I(6), I(5))})));
    o = st.run(seq);
    EXPECT_EQ(o.result, 6);
    EXPECT_EQ(o.output, st.output_before ? 9165 : 165);
  }
}

TEST(MonadWriter, PairInstanceEvaluatesNothing) {
  rt_regs *r = R();
  rt_word d = call(MonadWriterPair_val, {digits_monoid()});
  // listen is handed a failing action; the failure should surface only when the listened pair's
  // first component is demanded.
  rt_word l = qm::ap1(r, method(d, BV_WRITER_LISTEN), probe::failing(r, 1));
  EXPECT_NE(rt_tag_bits(l), 0u);
  EXPECT_RAISES_PROBE(r, rt_eval(r, component(l, 0)), 1);
  // The pair instance holds (output, value): pass on (4, (1, +1)) applies the function to 4 and
  // keeps the value 1.
  rt_word p = qm::ap1(r, method(d, BV_WRITER_PASS),
                      qm::pair(r, I(4), qm::pair(r, I(1), int_fn([](int64_t w) { return w + 1; }))));
  EXPECT_EQ(N(component(p, 0)), 5);
  EXPECT_EQ(N(component(p, 1)), 1);
  // writer swaps (value 2, output 3) into the instance's (output, value) order.
  rt_word wr = qm::ap1(r, method(d, BV_WRITER_WRITER), qm::pair(r, I(2), I(3)));
  EXPECT_EQ(N(component(wr, 0)), 3);
  EXPECT_EQ(N(component(wr, 1)), 2);
}

// tell 4 from the output so far 9 gives 94; listen runs its sub-action from the empty output, so
// it reports 4 while the total stays 94.
TEST(MonadWriter, CPSListenRunsTheSubActionFromEmpty) {
  rt_regs *r = R();
  rt_word d = call(MonadWriterCPSWriterT_val, {digits_monoid(), identity()});
  rt_word told = qm::ap1(r, method(d, BV_WRITER_TELL), I(4));
  rt_word p = qm::ap1(r, told, I(9));
  EXPECT_NE(rt_tag_bits(rt_field(rt_eval(r, p), 1)), 0u);  // combined already
  EXPECT_EQ(N(component(p, 1)), 94);
  rt_word l = qm::ap1(r, qm::ap1(r, method(d, BV_WRITER_LISTEN), told), I(9));
  EXPECT_EQ(N(component(component(l, 0), 1)), 4);  // the sub-action's own output
  EXPECT_EQ(N(component(l, 1)), 94);
}

// The inner action tells 3 and then returns Left 8; listen and pass must hand back the Left
// unchanged with the output 3 kept.
TEST(MonadWriter, ListenAndPassKeepAFailureThroughExceptAndMaybe) {
  rt_regs *r = R();
  rt_word inner = inner_writer();
  rt_word im = writer_monad(inner);
  rt_word de = call(MonadWriterExceptT_val, {inner});
  // tell 3 inside, then Left 8.
  rt_word left = qm::then(r, im, qm::ap1(r, method(inner, BV_WRITER_TELL), I(3)),
                          qm::ret(r, im, qm::con(r, Left_con, {I(8)})));
  for (unsigned field : {BV_WRITER_LISTEN, BV_WRITER_PASS}) {
    rt_word p = qm::ap1(r, method(de, field), left);
    rt_word e = rt_eval(r, component(p, 0));
    EXPECT_EQ(rt_con_tag(e), 0u);
    EXPECT_EQ(N(rt_field(e, 0)), 8);
    EXPECT_EQ(N(component(p, 1)), 3);
  }
  // The same check for MaybeT, where the inner action returns Nothing (tag 0) after telling 3.
  rt_word dm = call(MonadWriterMaybeT_val, {inner});
  rt_word nothing = qm::then(r, im, qm::ap1(r, method(inner, BV_WRITER_TELL), I(3)),
                             qm::ret(r, im, rt_ref(&Nothing_val, 1)));
  for (unsigned field : {BV_WRITER_LISTEN, BV_WRITER_PASS}) {
    rt_word p = qm::ap1(r, method(dm, field), nothing);
    EXPECT_EQ(rt_con_tag(rt_eval(r, component(p, 0))), 0u);
    EXPECT_EQ(N(component(p, 1)), 3);
  }
}

// The inner record copies the base record but replaces the fourth field with a tell that counts
// its runs.
TEST(MonadWriter, TellThroughReaderSharesTheInnerAction) {
  rt_regs *r = R();
  rt_word base = inner_writer();
  probe::Counter c;
  rt_word counted = probe::function(r, "p", [&c, base](rt_regs *R, const rt_word *a) {
    c.runs++;
    return qm::ap1(R, method(base, BV_WRITER_TELL), a[0]);
  });
  rt_word inner = qm::con(r, MonadWriterRecord_con,
                          {qm::raw(r, base, 0), qm::raw(r, base, 1), qm::raw(r, base, 2), counted,
                           qm::raw(r, base, 4), qm::raw(r, base, 5)});
  rt_word d = call(MonadWriterReaderT_val, {inner});
  rt_word told = qm::ap1(r, method(d, BV_WRITER_TELL), I(6));
  // Telling through ReaderT ignores the environment, so both applications yield the same object
  // and the inner tell runs once.
  rt_word x = qm::ap1(r, told, I(1)), y = qm::ap1(r, told, I(2));
  EXPECT_TRUE(probe::same_object(x, y));
  EXPECT_EQ(c.runs, 1);
}

// listens over a failing function still yields unit and the output 2; the function's component
// raises probe 3 only when evaluated.
TEST(MonadWriter, ListensLeavesTheFunctionUnapplied) {
  rt_regs *r = R();
  rt_word d = call(MonadWriterLazyWriterT_val, {digits_monoid(), identity()});
  rt_word a = call(listens_val, {d, probe::failing(r, 3), qm::ap1(r, method(d, BV_WRITER_TELL), I(2))});
  rt_word result = component(a, 0);
  EXPECT_EQ(N(component(a, 1)), 2);
  EXPECT_EQ(rt_obj_of(rt_eval(r, component(result, 0))), rt_obj_of(qp_unit()));
  EXPECT_RAISES_PROBE(r, rt_eval(r, component(result, 1)), 3);
}

}  // namespace
