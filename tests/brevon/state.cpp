// MonadState: one state program through every carrier down to Identity,
// the defaults and helpers, and the laziness and evaluation points of the
// instances.
#include "stacks.h"

using namespace bt;

namespace {

// What one run of a state action yields once the carrier's own wrapping is removed.
struct Out {
  rt_word result;
  rt_word state;
  rt_word output;  // 0 where the carrier has none
};

// Runs the inner lazy StateT action of a lifted stack from s0.
Out run_state(rt_word inner, rt_word s0) {
  // The inner lazy StateT action maps the start state to a (result, state) pair. component forces
  // that pair before taking each side, so the pair is evaluated here while its components may stay
  // suspended.
  rt_word p = qm::ap1(R(), inner, s0);
  return {component(p, 0), component(p, 1), 0};
}
// The MonadState record of lazy StateT over Identity. Every lifted carrier in stacks() sits on it
// and finishes through run_state.
rt_word inner_state() { return call(MonadStateLazyStateT_val, {identity()}); }
// Takes the single field of an evaluated constructor, the Right or Just payload; callers check the
// tag themselves.
rt_word payload(rt_word con) { return rt_field(rt_eval(R(), con), 0); }

struct Stack {
  const char *name;
  std::function<rt_word()> build;                     // the MonadState record
  std::function<Out(rt_word action, rt_word s0)> run;  // down to Identity
};

const rt_word kEnv = 0;  // environments and selection functions are ignored

// Fifteen carriers: the first five run directly on Identity, the other ten lift inner_state and
// end in run_state.
std::vector<Stack> stacks() {
  auto w = [] { return digits_monoid(); };
  // RWST actions return a (result, state, output) triple. The lazy and strict ones take
  // environment and state, and the continuation-passing one also takes a starting output of 5.
  auto triple_out = [](rt_word t) { return Out{component(t, 0), component(t, 1), component(t, 2)}; };
  return {
      {"LazyStateT", [] { return call(MonadStateLazyStateT_val, {identity()}); },
       [](rt_word a, rt_word s) { return run_state(a, s); }},
      {"StrictStateT", [] { return call(MonadStateStrictStateT_val, {identity()}); },
       [](rt_word a, rt_word s) { return run_state(a, s); }},
      {"LazyRWST", [w] { return call(MonadStateLazyRWST_val, {identity(), w()}); },
       [triple_out](rt_word a, rt_word s) { return triple_out(qm::ap2(R(), a, I(0), s)); }},
      {"StrictRWST", [w] { return call(MonadStateStrictRWST_val, {identity(), w()}); },
       [triple_out](rt_word a, rt_word s) { return triple_out(qm::ap2(R(), a, I(0), s)); }},
      {"CPSRWST", [] { return call(MonadStateCPSRWST_val, {identity()}); },
       [triple_out](rt_word a, rt_word s) { return triple_out(qm::ap3(R(), a, I(0), s, I(5))); }},
      {"ExceptT", [] { return call(MonadStateExceptT_val, {inner_state()}); },
       [](rt_word a, rt_word s) {
         // ExceptT keeps its Either in the inner result, so the state is read as usual and only
         // the result is unwrapped.
         Out o = run_state(a, s);
         EXPECT_EQ(rt_con_tag(rt_eval(R(), o.result)), 1u);  // Right
         return Out{payload(o.result), o.state, 0};
       }},
      {"MaybeT", [] { return call(MonadStateMaybeT_val, {inner_state()}); },
       [](rt_word a, rt_word s) {
         Out o = run_state(a, s);
         EXPECT_EQ(rt_con_tag(rt_eval(R(), o.result)), 1u);  // Just
         return Out{payload(o.result), o.state, 0};
       }},
      {"IdentityT", [] { return call(MonadStateIdentityT_val, {inner_state()}); },
       [](rt_word a, rt_word s) { return run_state(a, s); }},
      {"ReaderT", [] { return call(MonadStateReaderT_val, {inner_state()}); },
       [](rt_word a, rt_word s) { return run_state(qm::ap1(R(), a, I(kEnv)), s); }},
      {"SelectT", [] { return call(MonadStateSelectT_val, {inner_state()}); },
       [](rt_word a, rt_word s) { return run_state(qm::ap1(R(), a, I(kEnv)), s); }},
      {"ContT", [] { return call(MonadStateContT_val, {inner_state()}); },
       [](rt_word a, rt_word s) {
         // The final continuation returns the result in the inner monad.
         rt_word inner_return = qm::fld(R(), monad_of(inner_state()), QI_RETURN);
         // Given the continuation, the ContT action becomes an inner state action, which is then
         // run from s.
         return run_state(qm::ap1(R(), a, inner_return), s);
       }},
      {"LazyWriterT", [w] { return call(MonadStateLazyWriterT_val, {w(), inner_state()}); },
       [](rt_word a, rt_word s) {
         Out o = run_state(a, s);
         // The writers keep (value, output) as the inner result, so the output is its second side
         // while the state comes from the inner pair.
         return Out{component(o.result, 0), o.state, component(o.result, 1)};
       }},
      {"StrictWriterT", [w] { return call(MonadStateStrictWriterT_val, {w(), inner_state()}); },
       [](rt_word a, rt_word s) {
         Out o = run_state(a, s);
         return Out{component(o.result, 0), o.state, component(o.result, 1)};
       }},
      {"CPSWriterT", [w] { return call(MonadStateCPSWriterT_val, {w(), inner_state()}); },
       [](rt_word a, rt_word s) {
         // The CPS writer is first given its starting output 5, and only then becomes an inner
         // state action.
         Out o = run_state(qm::ap1(R(), a, I(5)), s);
         return Out{component(o.result, 0), o.state, component(o.result, 1)};
       }},
      {"AccumT", [w] { return call(MonadStateAccumT_val, {w(), inner_state()}); },
       [](rt_word a, rt_word s) {
         // AccumT likewise first takes the accumulation 5 before the inner state action runs.
         Out o = run_state(qm::ap1(R(), a, I(5)), s);
         return Out{component(o.result, 0), o.state, component(o.result, 1)};
       }},
  };
}

// The output a state program leaves: mempty, or the output so far for the
// continuation-passing carriers (started with 5).
int64_t expected_output(const std::string &name) {
  // CPSRWST and CPSWriterT carry the output they started with, 5, to the end. For every other
  // carrier the expected output is mempty 0.
  return name == "CPSRWST" || name == "CPSWriterT" ? 5 : 0;
}

// put 3 >> modify (+1) >> modify' (*2) >> state (\s -> (s + 100, s + 1))
//   >>= \a -> gets (\s -> a * 1000 + s)
// from any state: result 108009, final state 9.
rt_word program(rt_word d) {
  rt_regs *r = R();
  rt_word m = monad_of(d);
  // put 3 overwrites any start state, so the trace is the same from 40 or anywhere. The state goes
  // to 3, then modify gives 4 and modify' gives 8.
  rt_word step1 = qm::ap1(r, qm::fld(r, d, BV_STATE_PUT), I(3));
  rt_word step2 = call(modify_val, {d, int_fn([](int64_t s) { return s + 1; })});
  rt_word step3 = call(modifyStrict_val, {d, int_fn([](int64_t s) { return s * 2; })});
  // From state 8 the transition returns result 108 and new state 9.
  rt_word transition = probe::function(r, "p", [](rt_regs *, const rt_word *a) {
    int64_t s = quon_int(a[0]);
    return qm::pair(R(), quon_mk_int(s + 100), quon_mk_int(s + 1));
  });
  rt_word step4 = qm::ap1(r, qm::fld(r, d, BV_STATE_STATE), transition);
  rt_word last = probe::function(r, "p", [d](rt_regs *, const rt_word *a) {
    int64_t x = quon_int(a[0]);
    // Under state 9, gets gives 108 * 1000 + 9 = 108009.
    return call(gets_val, {d, int_fn([x](int64_t s) { return x * 1000 + s; })});
  });
  // The four steps are sequenced left-nested with then, which drops their results; only step4's
  // result 108 reaches last.
  rt_word seq = qm::then(r, m, qm::then(r, m, qm::then(r, m, step1, step2), step3), step4);
  return qm::bind(r, m, seq, last);
}

TEST(MonadState, OneProgramThroughEveryCarrier) {
  for (const Stack &st : stacks()) {
    SCOPED_TRACE(st.name);
    probe::Refs keep;
    rt_word d = st.build();
    keep.push_back(d);
    // The start state 40 is overwritten by the program's first put.
    Out o = st.run(program(d), I(40));
    EXPECT_EQ(N(o.result), 108009);
    EXPECT_EQ(N(o.state), 9);
    // Only carriers that report an output are checked; for the rest Out.output is 0.
    if (o.output) EXPECT_EQ(N(o.output), expected_output(st.name));
  }
}

TEST(MonadState, GetReadsThePresentStateThroughEveryCarrier) {
  for (const Stack &st : stacks()) {
    SCOPED_TRACE(st.name);
    rt_word d = st.build();
    // get returns the present state and leaves it in place, so from 17 both result and state are
    // 17.
    Out o = st.run(call(get_val, {d}), I(17));
    EXPECT_EQ(N(o.result), 17);
    EXPECT_EQ(N(o.state), 17);
  }
}

TEST(MonadState, DefaultsAgreeWithTheInstanceMethods) {
  rt_word d = call(MonadStateLazyStateT_val, {identity()});
  // Each default is built from d's own methods and run from state 6.
  Out g = run_state(call(defaultGet_val, {d}), I(6));
  EXPECT_EQ(N(g.result), 6);
  EXPECT_EQ(N(g.state), 6);
  Out p = run_state(call(defaultPut_val, {d, I(8)}), I(6));
  // The evaluated result of put is compared, as an object, with the unit value.
  EXPECT_EQ(rt_obj_of(rt_eval(R(), p.result)), rt_obj_of(qp_unit()));
  EXPECT_EQ(N(p.state), 8);
  rt_word swap = probe::function(R(), "p", [](rt_regs *, const rt_word *a) {
    return qm::pair(R(), quon_mk_int(quon_int(a[0]) * 3), quon_mk_int(quon_int(a[0]) - 1));
  });
  // swap on 6 returns (6 * 3, 6 - 1) = (18, 5).
  Out s = run_state(call(defaultState_val, {d, swap}), I(6));
  EXPECT_EQ(N(s.result), 18);
  EXPECT_EQ(N(s.state), 5);
}

// ---- laziness and evaluation points.

TEST(MonadState, ModifyLeavesTheNewStateSuspendedAndModifyStrictDoesNot) {
  rt_regs *r = R();
  rt_word d = call(MonadStateLazyStateT_val, {identity()});
  rt_word boom = probe::function(r, "p", [](rt_regs *R, const rt_word *) -> rt_word {
    rt_raise(R, probe::exception(R, 7));
  });
  // modify with a raising function still runs. The result is unit at once, and the new state is a
  // suspension of boom applied to 1.
  Out o = run_state(call(modify_val, {d, boom}), I(1));
  EXPECT_EQ(rt_obj_of(rt_eval(r, o.result)), rt_obj_of(qp_unit()));
  // Forcing that state calls boom and raises probe 7.
  EXPECT_RAISES_PROBE(r, rt_eval(r, o.state), 7);
  // modifyStrict applies boom while the action runs, so the run itself raises.
  EXPECT_RAISES_PROBE(r, run_state(call(modifyStrict_val, {d, boom}), I(1)), 7);
  // gets f never evaluates f s itself.
  Out g = run_state(call(gets_val, {d, boom}), I(1));
  // gets leaves the state at 1; only forcing the result calls boom.
  EXPECT_EQ(N(g.state), 1);
  EXPECT_RAISES_PROBE(r, rt_eval(r, g.result), 7);
}

TEST(MonadState, LazyRWSTStateRunsWithAFailingTransitionAndStrictRWSTFails) {
  rt_regs *r = R();
  for (rt_obj *builder : {&MonadStateLazyRWST_val, &MonadStateStrictRWST_val}) {
    bool lazy = builder == &MonadStateLazyRWST_val;
    SCOPED_TRACE(lazy ? "lazy" : "strict");
    rt_word d = call(*builder, {identity(), digits_monoid()});
    probe::Counter c;
    // c counts how many times the transition is actually called.
    rt_word failing_transition = probe::function(r, "p", [&c](rt_regs *R, const rt_word *) -> rt_word {
      c.runs++;
      rt_raise(R, probe::exception(R, 3));
    });
    rt_word action = qm::ap1(r, qm::fld(r, d, BV_STATE_STATE), failing_transition);
    if (lazy) {
      // Lazy RWST: running from environment 0 and state 1 returns the triple without calling the
      // transition.
      rt_word t = qm::ap2(r, action, I(0), I(1));
      EXPECT_EQ(N(component(t, 2)), 0);  // mempty
      EXPECT_EQ(c.runs, 0);
      EXPECT_RAISES_PROBE(r, rt_eval(r, component(t, 0)), 3);
      EXPECT_RAISES_PROBE(r, rt_eval(r, component(t, 1)), 3);
      EXPECT_EQ(c.runs, 1);  // one transition result shared by both components
    } else {
      // Strict RWST: the transition is called during the run, so applying the action to
      // environment and state raises.
      EXPECT_RAISES_PROBE(r, qm::ap2(r, action, I(0), I(1)), 3);
    }
  }
}

TEST(MonadState, StrictRWSTStateEvaluatesThePairButNotItsComponents) {
  rt_regs *r = R();
  rt_word d = call(MonadStateStrictRWST_val, {identity(), digits_monoid()});
  // The transition's pair exists at once, but each side fails only when forced, with a different
  // probe so the two can be told apart.
  rt_word transition = probe::function(r, "p", [](rt_regs *R, const rt_word *) {
    return qm::pair(R, probe::failing(R, 1), probe::failing(R, 2));
  });
  // The run succeeds: the strict state method forces the pair to split it but leaves both
  // components suspended.
  rt_word t = qm::ap2(r, qm::ap1(r, qm::fld(r, d, BV_STATE_STATE), transition), I(0), I(1));
  EXPECT_RAISES_PROBE(r, rt_eval(r, component(t, 0)), 1);
  EXPECT_RAISES_PROBE(r, rt_eval(r, component(t, 1)), 2);
}

TEST(MonadState, GetThroughReaderAndSelectIgnoresTheArgument) {
  rt_regs *r = R();
  for (rt_obj *builder : {&MonadStateReaderT_val, &MonadStateSelectT_val}) {
    rt_word d = call(*builder, {inner_state()});
    // For ReaderT and SelectT, get is a function of the environment or selection function.
    rt_word get = qm::fld(r, d, BV_STATE_GET);
    // Applying it to 1 and to a failing argument gives the same object. The argument is neither
    // forced nor used, and each application returns one shared lifted get.
    rt_word x = qm::ap1(r, get, I(1)), y = qm::ap1(r, get, probe::failing(r, 9));
    EXPECT_TRUE(probe::same_object(x, y));
  }
}

TEST(MonadState, IdentityTHandsTheInnerOperationsThrough) {
  rt_regs *r = R();
  rt_word inner = inner_state();
  rt_word d = call(MonadStateIdentityT_val, {inner});
  // IdentityT's get is the inner get object itself, not a wrapper.
  EXPECT_TRUE(probe::same_object(qm::fld(r, d, BV_STATE_GET), qm::fld(r, inner, BV_STATE_GET)));
  // put 4 through IdentityT runs as the inner put: from state 1 the state becomes 4.
  Out o = run_state(qm::ap1(r, qm::fld(r, d, BV_STATE_PUT), I(4)), I(1));
  EXPECT_EQ(N(o.state), 4);
}

TEST(MonadState, PutKeepsTheOutputOfTheWriters) {
  struct Row {
    rt_obj *builder;
    bool passes_output;  // continuation-passing: run with output 5
    int64_t output;
  } rows[] = {{&MonadStateLazyWriterT_val, false, 0},
              {&MonadStateStrictWriterT_val, false, 0},
              {&MonadStateCPSWriterT_val, true, 5}};
  rt_regs *r = R();
  for (const Row &row : rows) {
    rt_word d = call(*row.builder, {digits_monoid(), inner_state()});
    // put 2 from state 1; every row must end in state 2.
    rt_word action = qm::ap1(r, qm::fld(r, d, BV_STATE_PUT), I(2));
    // The CPS writer's action is first given its starting output 5.
    if (row.passes_output) action = qm::ap1(r, action, I(5));
    Out o = run_state(action, I(1));
    EXPECT_EQ(N(o.state), 2);
    // The output is the second side of the inner result: mempty 0 for the lazy and strict writers,
    // and the starting 5 unchanged for the CPS writer. put adds nothing to it.
    EXPECT_EQ(N(component(o.result, 1)), row.output);
  }
}

// Lifted instances evaluate nothing while they are built; the bodies of
// ExceptT, MaybeT and the writers need the inner Monad record at once, those
// of ReaderT, SelectT, ContT and AccumT do not.
TEST(MonadState, EvaluationPointsOfTheLiftedBodies) {
  rt_regs *r = R();
  struct Row {
    // put is the lifted put function itself. It is called directly with the inner record, and the
    // monoid for the writers, so its body's evaluation point shows apart from the builder's.
    rt_obj *builder, *put;
    bool with_monoid, needs_monad;
  } rows[] = {
      {&MonadStateExceptT_val, &putExceptT_val, false, true},
      {&MonadStateMaybeT_val, &putMaybeT_val, false, true},
      {&MonadStateLazyWriterT_val, &putLazyWriterT_val, true, true},
      {&MonadStateStrictWriterT_val, &putStrictWriterT_val, true, true},
      {&MonadStateCPSWriterT_val, &putCPSWriterT_val, true, true},
      {&MonadStateReaderT_val, &putReaderT_val, false, false},
      {&MonadStateSelectT_val, &putSelectT_val, false, false},
      {&MonadStateContT_val, &putContT_val, false, false},
      {&MonadStateAccumT_val, &putAccumT_val, true, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(rt_info_of(row.builder)->name);
    // An inner record whose Monad field fails when demanded.
    rt_word inner = qm::con(r, MonadStateRecord_con,
                            {probe::failing(r, 4), probe::failing(r, 5), probe::failing(r, 5),
                             probe::failing(r, 5)});
    // The inner record's Monad field fails with 4 and its get, put and state fields with 5. A
    // raised 4 therefore shows that a put body demanded the inner Monad field.
    rt_word w = digits_monoid();
    if (row.with_monoid) {
      // The builder gets a failing inner record and its result is dropped; that the call returns
      // at all shows building forces nothing.
      call(*row.builder, {w, probe::failing(r, 6)});  // builds without a look inside
      // Bodies that need the inner Monad raise probe 4 as soon as put is applied. The others
      // return an evaluated value without raising.
      if (row.needs_monad)
        EXPECT_RAISES_PROBE(r, call(*row.put, {w, inner, I(1)}), 4);
      else
        EXPECT_TRUE(rt_tag_bits(call(*row.put, {w, inner, I(1)})));
    } else {
      call(*row.builder, {probe::failing(r, 6)});
      if (row.needs_monad)
        EXPECT_RAISES_PROBE(r, call(*row.put, {inner, I(1)}), 4);
      else
        EXPECT_TRUE(rt_tag_bits(call(*row.put, {inner, I(1)})));
    }
  }
}

TEST(MonadState, EachBuilderCallMakesItsOwnRecord) {
  rt_regs *r = R();
  rt_word inner = inner_state();
  // Two calls with the same inner record must yield distinct records.
  rt_word d1 = call(MonadStateExceptT_val, {inner});
  rt_word d2 = call(MonadStateExceptT_val, {inner});
  EXPECT_FALSE(probe::same_object(d1, d2));
  // Demanding d1's get forces that field of d1 only.
  qm::fld(r, d1, BV_STATE_GET);
  // Reading d2's get field directly, without forcing, finds it still a thunk, so d2's fields are
  // evaluated apart from d1's.
  rt_word other = rt_field(rt_eval(r, d2), BV_STATE_GET);
  EXPECT_EQ(rt_info_ref(other)->kind, RT_THUNK);
}

TEST(MonadState, LiftedPutSharesItsInnerActionAcrossRuns) {
  rt_regs *r = R();
  probe::Counter c;
  rt_word base = inner_state();
  // An inner record whose put counts its applications.
  rt_word counted_put = probe::function(r, "p", [&c, base](rt_regs *R, const rt_word *a) {
    c.runs++;
    return qm::ap1(R, qm::fld(R, base, BV_STATE_PUT), a[0]);
  });
  // Fields are laid out Monad, get, put, state: base's Monad, get and state are copied in, with
  // counted_put in the put slot.
  rt_word inner = qm::con(r, MonadStateRecord_con,
                          {qm::raw(r, base, BV_STATE_MONAD), qm::raw(r, base, BV_STATE_GET),
                           counted_put, qm::raw(r, base, BV_STATE_STATE)});
  rt_word d = call(MonadStateReaderT_val, {inner});
  // The lifted put 3 is built once and then run under three environments.
  rt_word action = qm::ap1(r, qm::fld(r, d, BV_STATE_PUT), I(3));
  // Each run starts from state 0 and ends in state 3.
  for (int env = 0; env < 3; env++) EXPECT_EQ(N(run_state(qm::ap1(r, action, I(env)), I(0)).state), 3);
  // The inner put was applied once for all three runs, so the ReaderT put holds one inner action
  // that every environment shares.
  EXPECT_EQ(c.runs, 1);
}

}  // namespace
