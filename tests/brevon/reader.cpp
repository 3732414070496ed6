// MonadReader: one environment program through every carrier, how local
// reaches through the carriers that call back (ContT, SelectT) or thread an
// output (the continuation-passing WriterT), and the base records.
#include "stacks.h"

using namespace bt;

namespace {

// The MonadReader record of ReaderT over Identity. The lifted carriers below sit on it, and its
// actions are functions of the environment, run by run_reader.
rt_word inner_reader() { return call(MonadReaderReaderT_val, {identity()}); }
// Applies an inner ReaderT action to the environment r as an Int. Identity adds no wrapper, so
// this gives the bare result.
rt_word run_reader(rt_word inner, int64_t r) { return qm::ap1(R(), inner, I(r)); }

// One carrier under test. build makes its MonadReader record, and result runs an action with
// environment r and strips the carrier's own wrapping, so every row compares a plain Int.
struct Stack {
  const char *name;
  std::function<rt_word()> build;
  std::function<rt_word(rt_word action, int64_t r)> result;  // down to Identity
};

std::vector<Stack> stacks() {
  // A lambda rather than a value, so each row's builder makes its own digits monoid.
  auto w = [] { return digits_monoid(); };
  auto payload = [](rt_word con) {
    // Tag 1 is the success case of ExceptT and MaybeT; the single field under it is the action's
    // result.
    EXPECT_EQ(rt_con_tag(rt_eval(R(), con)), 1u);
    return rt_field(rt_eval(R(), con), 0);
  };
  // Runs the inner reader and takes the value side of the (value, state or output) pair that it
  // returns.
  auto first_of_inner = [](rt_word inner, int64_t r) { return component(run_reader(inner, r), 0); };
  // The rows differ only in what is applied around the environment. RWST actions take environment
  // and state, and CPSRWST also takes an output, here 0. StateT, SelectT, CPSWriterT and AccumT
  // actions first take a state, selection function or output of 0. The plain writers need only the
  // inner run.
  return {
      {"function", [] { return rt_ref(&MonadReaderFunction_val, 1); },
       [](rt_word a, int64_t r) { return run_reader(a, r); }},
      {"ReaderT", [] { return inner_reader(); }, [](rt_word a, int64_t r) { return run_reader(a, r); }},
      {"CPSRWST", [] { return call(MonadReaderCPSRWST_val, {identity()}); },
       [](rt_word a, int64_t r) { return component(qm::ap3(R(), a, I(r), I(0), I(0)), 0); }},
      {"LazyRWST", [w] { return call(MonadReaderLazyRWST_val, {identity(), w()}); },
       [](rt_word a, int64_t r) { return component(qm::ap2(R(), a, I(r), I(0)), 0); }},
      {"StrictRWST", [w] { return call(MonadReaderStrictRWST_val, {identity(), w()}); },
       [](rt_word a, int64_t r) { return component(qm::ap2(R(), a, I(r), I(0)), 0); }},
      {"ContT", [] { return call(MonadReaderContT_val, {inner_reader()}); },
       [](rt_word a, int64_t r) {
         // ContT is run by handing the inner monad's return as the final continuation. This leaves
         // an inner reader action still waiting for the environment.
         rt_word inner_return = qm::fld(R(), monad_of(inner_reader()), QI_RETURN);
         return run_reader(qm::ap1(R(), a, inner_return), r);
       }},
      {"ExceptT", [] { return call(MonadReaderExceptT_val, {inner_reader()}); },
       [payload](rt_word a, int64_t r) { return payload(run_reader(a, r)); }},
      {"MaybeT", [] { return call(MonadReaderMaybeT_val, {inner_reader()}); },
       [payload](rt_word a, int64_t r) { return payload(run_reader(a, r)); }},
      {"IdentityT", [] { return call(MonadReaderIdentityT_val, {inner_reader()}); },
       [](rt_word a, int64_t r) { return run_reader(a, r); }},
      {"LazyStateT", [] { return call(MonadReaderLazyStateT_val, {inner_reader()}); },
       [first_of_inner](rt_word a, int64_t r) { return first_of_inner(qm::ap1(R(), a, I(0)), r); }},
      {"StrictStateT", [] { return call(MonadReaderStrictStateT_val, {inner_reader()}); },
       [first_of_inner](rt_word a, int64_t r) { return first_of_inner(qm::ap1(R(), a, I(0)), r); }},
      {"SelectT", [] { return call(MonadReaderSelectT_val, {inner_reader()}); },
       [](rt_word a, int64_t r) { return run_reader(qm::ap1(R(), a, I(0)), r); }},
      {"LazyWriterT", [w] { return call(MonadReaderLazyWriterT_val, {w(), inner_reader()}); },
       [first_of_inner](rt_word a, int64_t r) { return first_of_inner(a, r); }},
      {"StrictWriterT", [w] { return call(MonadReaderStrictWriterT_val, {w(), inner_reader()}); },
       [first_of_inner](rt_word a, int64_t r) { return first_of_inner(a, r); }},
      {"CPSWriterT", [w] { return call(MonadReaderCPSWriterT_val, {w(), inner_reader()}); },
       [first_of_inner](rt_word a, int64_t r) { return first_of_inner(qm::ap1(R(), a, I(0)), r); }},
      {"AccumT", [w] { return call(MonadReaderAccumT_val, {w(), inner_reader()}); },
       [first_of_inner](rt_word a, int64_t r) { return first_of_inner(qm::ap1(R(), a, I(0)), r); }},
  };
}

// local (+10) (asks (*2)) >>= \a -> ask >>= \r -> return (a * 1000 + r)
rt_word program(rt_word d) {
  rt_regs *r = R();
  rt_word m = monad_of(d);
  // asks applied to d gives a function still waiting for the projection; the next line supplies
  // (*2).
  rt_word inside = call(asks_val, {d});
  inside = qm::ap1(r, inside, int_fn([](int64_t e) { return e * 2; }));
  // With r = 5 the local action sees 15, so asks yields 30.
  rt_word local = qm::ap2(r, qm::fld(r, d, BV_READER_LOCAL), int_fn([](int64_t e) { return e + 10; }), inside);
  // k runs after local has finished, so its ask sees the start environment again.
  rt_word k = probe::function(r, "p", [d, m](rt_regs *R, const rt_word *a) {
    int64_t x = quon_int(a[0]);
    return qm::bind(R, m, qm::fld(R, d, BV_READER_ASK), probe::function(R, "p", [m, x](rt_regs *R, const rt_word *b) {
                      return qm::ret(R, m, quon_mk_int(x * 1000 + quon_int(b[0])));
                    }));
  });
  return qm::bind(r, m, local, k);
}

TEST(MonadReader, OneProgramThroughEveryCarrier) {
  for (const Stack &st : stacks()) {
    SCOPED_TRACE(st.name);
    rt_word d = st.build();
    // a = 2 * (5 + 10) = 30 under the local environment, then the outer ask gives 5: 30 * 1000 +
    // 5.
    EXPECT_EQ(N(st.result(program(d), 5)), 30005);
    // The defaults agree with the instance's methods.
    EXPECT_EQ(N(st.result(call(defaultAsk_val, {d}), 8)), 8);
    // defaultReader with (subtract 1) under environment 8 gives 7.
    EXPECT_EQ(N(st.result(call(defaultReader_val, {d, int_fn([](int64_t e) { return e - 1; })}), 8)), 7);
  }
}

// What the continuation or the selection function runs is under the
// environment of the start, not the local one.
TEST(MonadReader, LocalThroughContAndSelectLeavesTheCallBackAtTheStart) {
  rt_regs *r = R();
  rt_word inner = inner_reader();
  rt_word im = monad_of(inner);
  auto add10 = int_fn([](int64_t e) { return e + 10; });
  // A continuation / selection function that asks: x |-> ask >>= r |-> return (x * 1000 + r)
  rt_word asking = probe::function(r, "p", [inner, im](rt_regs *R, const rt_word *a) {
    int64_t x = quon_int(a[0]);
    return qm::bind(R, im, qm::fld(R, inner, BV_READER_ASK), probe::function(R, "p", [im, x](rt_regs *R, const rt_word *b) {
                      return qm::ret(R, im, quon_mk_int(x * 1000 + quon_int(b[0])));
                    }));
  });
  // ContT: local (+10) ask, continued by `asking`.
  rt_word dc = call(MonadReaderContT_val, {inner});
  // local (+10) ask over ContT: the ask runs under 15, so asking receives x = 15.
  rt_word lc = qm::ap2(r, qm::fld(r, dc, BV_READER_LOCAL), add10, qm::fld(r, dc, BV_READER_ASK));
  // asking's own ask sees the start environment 5, not 15: 15 * 1000 + 5 = 15005.
  EXPECT_EQ(N(run_reader(qm::ap1(r, lc, asking), 5)), 15005);
  // SelectT: an action that hands 7 to the selection function and yields
  // what it scores; the score is asked under the start environment.
  rt_word ds = call(MonadReaderSelectT_val, {inner});
  // A SelectT action that calls the selection function with 7 and yields whatever that call
  // returns.
  rt_word hands7 = probe::function(r, "p", [](rt_regs *R, const rt_word *a) { return qm::ap1(R, a[0], quon_mk_int(7)); });
  rt_word ls = qm::ap2(r, qm::fld(r, ds, BV_READER_LOCAL), add10, hands7);
  // asking(7) is asked under the start environment 5, giving 7005; under the local environment it
  // would give 7015.
  EXPECT_EQ(N(run_reader(qm::ap1(r, ls, asking), 5)), 7005);
}

TEST(MonadReader, LocalThroughCPSWriterStartsTheSubActionFromEmpty) {
  rt_regs *r = R();
  rt_word w = digits_monoid();
  rt_word inner = inner_reader();
  rt_word d = call(MonadReaderCPSWriterT_val, {w, inner});
  // m: w' |-> return ((), w' <> 3) in the inner monad; it records what it was given.
  probe::Refs seen;
  // A CPSWriterT action: given the output so far, it records that value in seen. It then returns
  // an inner reader action that ignores the environment and yields ((), output <> 3).
  rt_word m = probe::function(r, "p", [&seen, w](rt_regs *R, const rt_word *a) {
    seen.push_back(a[0]);
    // Field 0 of the monoid record is its semigroup record, and field 0 of that is append, as
    // digits_monoid lays them out.
    rt_word out = qm::ap2(R, qm::fld(R, qm::fld(R, w, 0), 0), a[0], quon_mk_int(3));
    return probe::function(R, "p", [out](rt_regs *R, const rt_word *) { return qm::pair(R, qp_unit(), out); });
  });
  // The identity function as the environment change, so only the handling of the output is under
  // test.
  rt_word local = qm::ap2(r, qm::fld(r, d, BV_READER_LOCAL), int_fn([](int64_t e) { return e; }), m);
  // The whole action starts from output 5 and runs under environment 0.
  rt_word p = run_reader(qm::ap1(r, local, I(5)), 0);
  ASSERT_EQ(seen.size(), 1u);
  // m was applied once, and with mempty rather than the outer 5, so the sub-action's output is
  // built on its own.
  EXPECT_EQ(N(seen[0]), 0);  // mempty
  rt_word out = rt_field(rt_eval(r, p), 1);
  EXPECT_NE(rt_tag_bits(out), 0u);  // already evaluated
  // Inside, 0 <> 3 = 3; appended to the outer 5 this gives 5 <> 3 = 53.
  EXPECT_EQ(N(out), 53);
}

TEST(MonadReader, LocalThroughStateTPassesTheStateThrough) {
  rt_regs *r = R();
  for (rt_obj *builder : {&MonadReaderLazyStateT_val, &MonadReaderStrictStateT_val}) {
    rt_word d = call(*builder, {inner_reader()});
    // m s r = (s * 100 + r, s + 1)
    rt_word m = probe::function(r, "p", [](rt_regs *R, const rt_word *a) {
      int64_t s = quon_int(a[0]);
      return probe::function(R, "p", [s](rt_regs *R, const rt_word *b) {
        return qm::pair(R, quon_mk_int(s * 100 + quon_int(b[0])), quon_mk_int(s + 1));
      });
    });
    // m sees environment 5 + 10 = 15 and state 3, giving (3 * 100 + 15, 3 + 1). The state passes
    // through local unchanged.
    rt_word local = qm::ap2(r, qm::fld(r, d, BV_READER_LOCAL), int_fn([](int64_t e) { return e + 10; }), m);
    rt_word p = run_reader(qm::ap1(r, local, I(3)), 5);
    EXPECT_EQ(N(component(p, 0)), 315);
    EXPECT_EQ(N(component(p, 1)), 4);
  }
}

TEST(MonadReader, LazyRWSTReaderLeavesTheProjectionSuspended) {
  rt_regs *r = R();
  rt_word d = call(MonadReaderLazyRWST_val, {identity(), digits_monoid()});
  // reader is applied to a failing projection, then to environment 1 and state 9. It returns the
  // (value, state, output) triple without calling the projection.
  rt_word t = qm::ap2(r, qm::ap1(r, qm::fld(r, d, BV_READER_READER), probe::failing(r, 2)), I(1), I(9));
  // The state comes back untouched even though the value component would raise.
  EXPECT_EQ(N(component(t, 1)), 9);
  EXPECT_EQ(N(component(t, 2)), 0);
  // Only forcing the value component calls the projection and raises probe 2.
  EXPECT_RAISES_PROBE(r, rt_eval(r, component(t, 0)), 2);
}

TEST(MonadReader, TheFunctionRecordAndIdentityT) {
  rt_regs *r = R();
  rt_word d = rt_ref(&MonadReaderFunction_val, 1);
  // For the function record ask is the identity: environment 4 gives 4.
  EXPECT_EQ(N(qm::ap1(r, qm::fld(r, d, BV_READER_ASK), I(4))), 4);
  rt_word times3 = int_fn([](int64_t e) { return e * 3; });
  // local f m r = m (f r), so times3 applied to 4 + 1 gives 15.
  EXPECT_EQ(N(qm::ap3(r, qm::fld(r, d, BV_READER_LOCAL), int_fn([](int64_t e) { return e + 1; }), times3, I(4))), 15);
  // reader on functions returns its argument object itself, not a new closure.
  EXPECT_TRUE(probe::same_object(qm::ap1(r, qm::fld(r, d, BV_READER_READER), times3), times3));
  rt_word inner = inner_reader();
  rt_word di = call(MonadReaderIdentityT_val, {inner});
  // IdentityT's ask is the inner ReaderT ask object, not a new wrapper.
  EXPECT_TRUE(probe::same_object(qm::fld(r, di, BV_READER_ASK), qm::fld(r, inner, BV_READER_ASK)));
}

}  // namespace
