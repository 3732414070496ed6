// MonadError: the static Maybe and Either records, throwing and catching
// through every carrier over ExceptT, the helpers, and what a handler sees
// of the state and output of the action that failed.
#include "stacks.h"
#include "quon/base-internal.h"

using namespace bt;

namespace {

// Each stack builds on a fresh ExceptT-over-identity MonadError record, so every carrier's throw
// and catch bottom out in an Either value.
rt_word inner_error() { return call(MonadErrorExceptT_val, {identity()}); }
rt_word error_monad(rt_word d) { return qm::fld(R(), d, BV_ERROR_MONAD); }

// failed is true for a Left, and value then holds the error; otherwise value holds the carrier's
// result.
struct Outcome {
  bool failed;
  int64_t value;
};
// An Either value whose Right holds the carrier's result at `result_at`
// (-1: the Right's payload itself).
Outcome outcome(rt_word either, int result_at = -1) {
  // Tag 0 is Left: its payload is the error itself, and result_at is ignored. For a Right,
  // result_at picks the result out of the carrier's tuple. For example, StateT's Right (result,
  // state) is read with result_at 0.
  rt_word e = rt_eval(R(), either);
  rt_word x = rt_field(e, 0);
  if (rt_con_tag(e) == 0) return {true, N(x)};
  return {false, N(result_at < 0 ? x : component(x, (unsigned)result_at))};
}

// build gives the carrier's MonadError record. run supplies the carrier's own arguments
// (environment, state and output, all 0) and reads the inner Either back as an Outcome.
struct Stack {
  const char *name;
  std::function<rt_word()> build;
  std::function<Outcome(rt_word action)> run;
};

std::vector<Stack> stacks() {
  auto w = [] { return digits_monoid(); };
  // at0 reads component 0 of the Right payload, where every pair- or triple-shaped carrier keeps
  // its result.
  auto at0 = [](rt_word e) { return outcome(e, 0); };
  return {
      {"Either", [] { return rt_ref(&MonadErrorEither_val, 1); }, [](rt_word a) { return outcome(a); }},
      {"ExceptT", [] { return inner_error(); }, [](rt_word a) { return outcome(a); }},
      {"IdentityT", [] { return call(MonadErrorIdentityT_val, {inner_error()}); },
       [](rt_word a) { return outcome(a); }},
      {"MaybeT", [] { return call(MonadErrorMaybeT_val, {inner_error()}); },
       [](rt_word a) {
         // MaybeT over ExceptT gives an Either whose Right holds a Maybe. A Left is read as the
         // failure; otherwise the result is taken from inside the Just.
         Outcome o = {rt_con_tag(rt_eval(R(), a)) == 0, 0};
         if (o.failed) return outcome(a);
         rt_word just = rt_field(rt_eval(R(), a), 0);
         return Outcome{false, N(rt_field(rt_eval(R(), just), 0))};
       }},
      {"ReaderT", [] { return call(MonadErrorReaderT_val, {inner_error()}); },
       [](rt_word a) { return outcome(qm::ap1(R(), a, I(0))); }},
      {"LazyStateT", [] { return call(MonadErrorLazyStateT_val, {inner_error()}); },
       [at0](rt_word a) { return at0(qm::ap1(R(), a, I(0))); }},
      {"StrictStateT", [] { return call(MonadErrorStrictStateT_val, {inner_error()}); },
       [at0](rt_word a) { return at0(qm::ap1(R(), a, I(0))); }},
      {"LazyWriterT", [w] { return call(MonadErrorLazyWriterT_val, {w(), inner_error()}); }, at0},
      {"StrictWriterT", [w] { return call(MonadErrorStrictWriterT_val, {w(), inner_error()}); }, at0},
      {"CPSWriterT", [w] { return call(MonadErrorCPSWriterT_val, {w(), inner_error()}); },
       [at0](rt_word a) { return at0(qm::ap1(R(), a, I(0))); }},
      {"LazyRWST", [w] { return call(MonadErrorLazyRWST_val, {w(), inner_error()}); },
       [at0](rt_word a) { return at0(qm::ap2(R(), a, I(0), I(0))); }},
      {"StrictRWST", [w] { return call(MonadErrorStrictRWST_val, {w(), inner_error()}); },
       [at0](rt_word a) { return at0(qm::ap2(R(), a, I(0), I(0))); }},
      {"CPSRWST", [w] { return call(MonadErrorCPSRWST_val, {w(), inner_error()}); },
       [at0](rt_word a) { return at0(qm::ap3(R(), a, I(0), I(0), I(0))); }},
      {"AccumT", [w] { return call(MonadErrorAccumT_val, {w(), inner_error()}); },
       [at0](rt_word a) { return at0(qm::ap1(R(), a, I(0))); }},
  };
}

// throw_error applies the record's throw field to the error, and returning uses its Monad's
// return. Both stay lazy until st.run forces them.
rt_word throw_error(rt_word d, int64_t e) { return qm::ap1(R(), qm::fld(R(), d, BV_ERROR_THROW), I(e)); }
rt_word returning(rt_word d, int64_t x) { return qm::ret(R(), error_monad(d), I(x)); }

// Every stack runs the same rows, so each carrier must agree on throw and catch and on the four
// helpers.
TEST(MonadError, ThrowCatchAndTheHelpersThroughEveryCarrier) {
  for (const Stack &st : stacks()) {
    SCOPED_TRACE(st.name);
    rt_regs *r = R();
    rt_word d = st.build();
    rt_word m = error_monad(d);
    // The handler returns twice the error in the carrier's monad. A caught throw of 5 gives 10,
    // handleError of 6 gives 12, and a success of 4 passes through untouched as 4.
    auto doubled = probe::function(r, "p", [m](rt_regs *R, const rt_word *a) {
      return qm::ret(R, m, quon_mk_int(quon_int(a[0]) * 2));
    });
    struct Row {
      const char *what;
      rt_word action;
      Outcome expected;
    } rows[] = {
        {"throwError", throw_error(d, 5), {true, 5}},
        {"catchError", qm::ap2(r, qm::fld(r, d, BV_ERROR_CATCH), throw_error(d, 5), doubled), {false, 10}},
        {"catchError of a success", qm::ap2(r, qm::fld(r, d, BV_ERROR_CATCH), returning(d, 4), doubled), {false, 4}},
        {"handleError", call(handleError_val, {d, doubled, throw_error(d, 6)}), {false, 12}},
        {"withError", call(withError_val, {d, int_fn([](int64_t e) { return e + 1; }), throw_error(d, 3)}), {true, 4}},
        {"withError of a success", call(withError_val, {d, int_fn([](int64_t e) { return e + 1; }), returning(d, 3)}), {false, 3}},
        {"liftEither Left", call(liftEither_val, {d, qm::con(r, Left_con, {I(7)})}), {true, 7}},
        {"liftEither Right", call(liftEither_val, {d, qm::con(r, Right_con, {I(8)})}), {false, 8}},
    };
    for (const Row &row : rows) {
      SCOPED_TRACE(row.what);
      Outcome o = st.run(row.action);
      EXPECT_EQ(o.failed, row.expected.failed);
      EXPECT_EQ(o.value, row.expected.value);
    }
    // tryError turns the failure into a Left result.
    rt_word tried = call(tryError_val, {d, throw_error(d, 9)});
    // read maps tryError's Either to a number that shows which branch was taken: Left e becomes -e
    // and Right v stays v. A throw of 9 gives -9 and a success of 2 gives 2.
    rt_word read = probe::function(r, "p", [m](rt_regs *R, const rt_word *a) {
      rt_word e = rt_eval(R, a[0]);
      int64_t v = N(rt_field(e, 0));
      return qm::ret(R, m, quon_mk_int(rt_con_tag(e) == 0 ? -v : v));
    });
    Outcome o = st.run(qm::bind(r, m, tried, read));
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.value, -9);
    o = st.run(qm::bind(r, m, call(tryError_val, {d, returning(d, 2)}), read));
    EXPECT_EQ(o.value, 2);
  }
}

// IO, errors of type IOException: only an exception whose value is of type
// IOException reaches the handler; any other goes on as the very object.
rt_word run_io(rt_word act) {
  // An IO action is run by applying it to one token argument of 0.
  rt_word token = 0;
  return rt_apply(R(), act, 1, &token);
}
// raising_io gives an IO action that raises exc as the very object when it is run.
rt_word raising_io(rt_word exc) {
  return probe::function(R(), "v", [exc](rt_regs *R, const rt_word *) -> rt_word { rt_raise(R, exc); });
}
rt_word io_error_d() { return rt_ref(&MonadErrorIO_val, 1); }

TEST(MonadError, IOCatchesIOExceptionsOnly) {
  rt_regs *r = R();
  rt_word d = io_error_d();
  // The Monad field is the MonadIO record object itself, not a copy.
  EXPECT_TRUE(probe::same_object(qm::fld(r, d, BV_ERROR_MONAD), rt_ref(&MonadIO_val, 1)));
  rt_word catch_error = qm::fld(r, d, BV_ERROR_CATCH), throw_error = qm::fld(r, d, BV_ERROR_THROW);
  rt_word description = I(42);
  // io_exc is userError of 42. The handler must receive this value unwrapped, whether it came from
  // throwError or from a raised SomeException carrying the IOException record.
  rt_word io_exc = qm::ap1(r, value_of(userError_val), description);
  // A SomeException of another type: the arithmetic exceptions' record.
  rt_word other = qm::con(r, SomeException_con, {rt_ref(&ExceptionArith_val, 1), I(1)});
  rt_word probe_exc = probe::exception(r, 3);
  rt_word arith_with_stack = rt_exc_with_stack(r, RT_EXC(rt_exc_overflow), rt_ref(&throwErrorIOCallStack_val, 2));
  // Either the handler runs and its 7 is the result, or the exception in escapes leaves the catch
  // as the same object and the handler never runs.
  struct Row {
    const char *what;
    rt_word action;
    bool handled;          // the handler runs (and its result is the outcome)
    rt_word escapes;       // otherwise: the object that escapes
  } rows[] = {
      {"throwError", qm::ap1(r, throw_error, io_exc), true, 0},
      {"ioError of quon-internal", raising_io(rt_exc_with_stack(r, qm::con(r, SomeException_con,
                                                  {rt_ref(&ExceptionIO_val, 1), io_exc}), qp_unit())), true, 0},
      {"an arithmetic exception", raising_io(RT_EXC(rt_exc_divzero)), false, RT_EXC(rt_exc_divzero)},
      {"one carrying a call stack", raising_io(arith_with_stack), false, arith_with_stack},
      {"a SomeException of another type", raising_io(other), false, other},
      {"a probe exception", raising_io(probe_exc), false, probe_exc},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // runs and seen are fresh for each row and are captured by reference in the handler, so each
    // row checks only its own calls.
    int runs = 0;
    rt_word seen = 0;
    rt_word h = probe::function(r, "p", [&](rt_regs *R, const rt_word *a) {
      runs++;
      seen = a[0];
      return qm::ret(R, rt_ref(&MonadIO_val, 1), quon_mk_int(7));
    });
    rt_word result = 0;
    // probe::escaped captures whatever exception leaves the run; result is set only when nothing
    // escapes.
    auto e = probe::escaped(r, [&] { result = run_io(qm::ap2(r, catch_error, row.action, h)); });
    if (row.handled) {
      ASSERT_FALSE(e.has_value()) << rt_exception_text(*e);
      EXPECT_EQ(N(result), 7);
      EXPECT_EQ(runs, 1);
      EXPECT_TRUE(probe::same_object(seen, io_exc));
    } else {
      ASSERT_TRUE(e.has_value());
      // The escaped object must be the raised one itself, so a call stack or another SomeException
      // is passed on unchanged.
      EXPECT_TRUE(probe::same_object(*e, row.escapes)) << rt_exception_text(*e);
      EXPECT_EQ(runs, 0);
    }
  }
  // A success passes through; the handler gets the value unevaluated.
  rt_word ok = qm::ret(r, rt_ref(&MonadIO_val, 1), I(5));
  // never fails the test if it is called, which proves a success skips the handler.
  rt_word never = probe::function(r, "p", [](rt_regs *, const rt_word *) -> rt_word { ADD_FAILURE(); return 0; });
  EXPECT_EQ(N(run_io(qm::ap2(r, catch_error, ok, never))), 5);
  // lazy_h ignores its argument, so the failing(6) error value is never forced. A result of 8
  // shows the error reaches the handler unevaluated.
  rt_word lazy_h = probe::function(r, "p", [](rt_regs *R, const rt_word *) {
    return qm::ret(R, rt_ref(&MonadIO_val, 1), quon_mk_int(8));
  });
  EXPECT_EQ(N(run_io(qm::ap2(r, catch_error, qm::ap1(r, throw_error, probe::failing(r, 6)), lazy_h))), 8);
}

TEST(MonadError, IOThrowErrorCarriesItsCallStackAndHandlerFailuresGoOn) {
  rt_regs *r = R();
  rt_word d = io_error_d();
  rt_word io_exc = qm::ap1(r, value_of(userError_val), I(1));
  // throwError raises io_exc with throwErrorIOCallStack attached, and the escaped object exposes
  // that stack.
  auto e = probe::escaped(r, [&] { run_io(qm::ap1(r, qm::fld(r, d, BV_ERROR_THROW), io_exc)); });
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(probe::same_object(rt_exc_call_stack(*e), rt_ref(&throwErrorIOCallStack_val, 2)));
  // fromException of IOException finds the value again.
  rt_word from = qm::fld(r, rt_ref(&ExceptionIO_val, 1), QI_EXC_FROMEXCEPTION);
  // fromException gives Just (tag 1) holding io_exc for the thrown object, and Nothing (tag 0) for
  // an arithmetic overflow.
  rt_word just = rt_eval(r, qm::ap1(r, from, *e));
  ASSERT_EQ(rt_con_tag(just), 1u);
  EXPECT_TRUE(probe::same_object(rt_field(just, 0), io_exc));
  EXPECT_EQ(rt_con_tag(rt_eval(r, qm::ap1(r, from, RT_EXC(rt_exc_overflow)))), 0u);
  // An exception raised by the handler escapes, the same object, after
  // catch2 has seen both.
  rt_word second = probe::exception(r, 11);
  // The handler ignores the error it receives and raises a second exception. That second exception
  // must escape the catch as the same object.
  rt_word h = probe::function(r, "p", [second](rt_regs *R, const rt_word *) -> rt_word { rt_raise(R, second); });
  auto e2 = probe::escaped(r, [&] { run_io(qm::ap2(r, qm::fld(r, d, BV_ERROR_CATCH), raising_io(*e), h)); });
  ASSERT_TRUE(e2.has_value());
  EXPECT_TRUE(probe::same_object(*e2, second));
}

TEST(MonadError, MaybeAndEither) {
  rt_regs *r = R();
  rt_word dm = rt_ref(&MonadErrorMaybe_val, 1);
  // Maybe's throw gives Nothing (tag 0) for any error value, but it still forces that value. That
  // is why failing(1) raises.
  EXPECT_EQ(rt_con_tag(rt_eval(r, qm::ap1(r, qm::fld(r, dm, BV_ERROR_THROW), qp_unit()))), 0u);
  EXPECT_RAISES_PROBE(r, qm::ap1(r, qm::fld(r, dm, BV_ERROR_THROW), probe::failing(r, 1)), 1);
  // The handler checks that it received unit and answers Just 1, so catching Nothing gives 1.
  rt_word h = probe::function(r, "p", [](rt_regs *R, const rt_word *a) {
    EXPECT_EQ(rt_obj_of(rt_eval(R, a[0])), rt_obj_of(qp_unit()));
    return qm::con(R, Just_con, {quon_mk_int(1)});
  });
  EXPECT_EQ(N(rt_field(qm::ap2(r, qm::fld(r, dm, BV_ERROR_CATCH), rt_ref(&Nothing_val, 1), h), 0)), 1);
  rt_word just = qm::con(r, Just_con, {I(2)});
  // Catching a Just returns the very same Just without calling the handler.
  EXPECT_TRUE(probe::same_object(qm::ap2(r, qm::fld(r, dm, BV_ERROR_CATCH), just, h), just));

  rt_word de = rt_ref(&MonadErrorEither_val, 1);
  // Either's throw builds a Left without evaluating the error, so failing(2) never raises.
  rt_word left = qm::ap1(r, qm::fld(r, de, BV_ERROR_THROW), probe::failing(r, 2));  // not evaluated
  EXPECT_EQ(rt_con_tag(left), 0u);
  rt_word right = qm::con(r, Right_con, {I(3)});
  EXPECT_TRUE(probe::same_object(qm::ap2(r, qm::fld(r, de, BV_ERROR_CATCH), right, h), right));
}

// The handler starts from the state, output or environment the catching
// action was given; what the failed action changed is lost.
TEST(MonadError, TheHandlerStartsFromWhereTheCatchStarted) {
  rt_regs *r = R();
  rt_word inner = inner_error();
  // Raw carrier actions over ExceptT Identity (an Either).
  auto right = [](rt_word x) { return qm::con(R(), Right_con, {x}); };
  // Both StateT variants must restart the handler from the state the catch was given.
  for (rt_obj *builder : {&MonadErrorLazyStateT_val, &MonadErrorStrictStateT_val}) {
    rt_word d = call(*builder, {inner});
    rt_word m = error_monad(d);
    rt_word bump = probe::function(r, "p", [right](rt_regs *R, const rt_word *a) {  // s |-> ((), s + 1)
      return right(qm::pair(R, qp_unit(), quon_mk_int(quon_int(a[0]) + 1)));
    });
    // get answers the current state as both the result and the new state.
    rt_word get = probe::function(r, "p", [right](rt_regs *R, const rt_word *a) { return right(qm::pair(R, a[0], a[0])); });
    rt_word handler = probe::function(r, "p", [get](rt_regs *, const rt_word *) { return get; });
    // bump moves the state from 40 to 41 and then throws. Because the handler starts over from 40,
    // get yields 40, not 41.
    rt_word failing = qm::then(r, m, bump, throw_error(d, 1));
    rt_word caught = qm::ap2(r, qm::fld(r, d, BV_ERROR_CATCH), failing, handler);
    Outcome o = outcome(qm::ap1(r, caught, I(40)), 0);
    EXPECT_FALSE(o.failed);
    EXPECT_EQ(o.value, 40);
  }
  // CPS WriterT: output written before the failure is lost.
  rt_word d = call(MonadErrorCPSWriterT_val, {digits_monoid(), inner});
  rt_word m = error_monad(d);
  // write7 turns output w into w*10+7. Starting from 5, it would leave 57.
  rt_word write7 = probe::function(r, "p", [right](rt_regs *R, const rt_word *a) {
    return right(qm::pair(R, qp_unit(), quon_mk_int(quon_int(a[0]) * 10 + 7)));
  });
  rt_word recover = probe::function(r, "p", [m](rt_regs *R, const rt_word *) { return qm::ret(R, m, quon_mk_int(0)); });
  rt_word caught = qm::ap2(r, qm::fld(r, d, BV_ERROR_CATCH), qm::then(r, m, write7, throw_error(d, 1)), recover);
  // The evaluated Right holds the (result, output) pair. Output 5 shows that the 7 written before
  // the failure was dropped.
  rt_word p = rt_field(rt_eval(r, qm::ap1(r, caught, I(5))), 0);
  EXPECT_EQ(N(component(p, 1)), 5);
}

TEST(MonadError, MapAndModifyError) {
  rt_regs *r = R();
  rt_word de = rt_ref(&MonadErrorEither_val, 1);
  rt_word dx = inner_error();
  // mapError: an Either action's error lands in ExceptT; f converts the
  // tried action (Right (Left e) here) into one of the target monad.
  rt_word f = probe::function(r, "p", [](rt_regs *R, const rt_word *a) {
    rt_word tried = rt_eval(R, rt_field(rt_eval(R, a[0]), 0));
    if (rt_con_tag(tried) == 0)
      return qm::con(R, Right_con, {qm::con(R, Left_con, {quon_mk_int(N(rt_field(tried, 0)) * 10)})});
    return qm::con(R, Right_con, {tried});
  });
  Outcome o = outcome(call(mapError_val, {de, dx, f, qm::con(r, Left_con, {I(4)})}));
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(o.value, 40);
  // modifyError: an ExceptT action over Either whose Left becomes an Either failure.
  rt_word inner_left = qm::con(r, Right_con, {qm::con(r, Left_con, {I(2)})});
  o = outcome(call(modifyError_val, {de, int_fn([](int64_t e) { return e + 100; }), inner_left}));
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(o.value, 102);
  rt_word inner_right = qm::con(r, Right_con, {qm::con(r, Right_con, {I(3)})});
  o = outcome(call(modifyError_val, {de, int_fn([](int64_t e) { return e + 100; }), inner_right}));
  EXPECT_FALSE(o.failed);
  EXPECT_EQ(o.value, 3);
}

}  // namespace
