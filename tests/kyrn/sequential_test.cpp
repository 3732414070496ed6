// The single-threaded transaction type and its undo log.
#include "kyrn.h"
#include "quon/abi.h"

namespace {

// Every helper in this file calls the exports of this module by name.
constexpr const char *kSeq = "Control.Sequential.Kyrn";

// A Kyrn action of this module: a function of the log reference and the
// token, running body with the log reference.
rt_word act(rt_regs *R, auto body) {
  // Only a[0], the log reference, reaches body. The token in a[1] is not passed on, so body can
  // call the log-taking operations directly.
  return probe::function(R, "pv", [body](rt_regs *R2, const rt_word *a) { return body(R2, a[0]); });
}
rt_word atomically(rt_regs *R, auto body) {
  // The action's return value becomes the value of the whole call. An exception that leaves the
  // action leaves this call too.
  return ky::call(R, kSeq, "atomically", {act(R, std::move(body))});
}
rt_word new_var(rt_regs *R, long v) { return ky::call(R, kSeq, "newTVarIO", {ky::int_(R, v)}); }
// readTVarIO needs no log, so the tests can call value both inside a running action and after
// atomically has returned.
long value(rt_regs *R, rt_word var) { return ky::int_of(R, ky::call(R, kSeq, "readTVarIO", {var})); }
void write(rt_regs *R, rt_word log, rt_word var, long v) {
  // The log goes last, after the variable and the new value. The tests below check that writes
  // made through it are undone when an exception leaves.
  ky::call(R, kSeq, "writeTVar", {var, ky::int_(R, v), log});
}
rt_word arith() { return quon_value("quon-internal", "Quon.Internal.Exception", "Exception@ArithException"); }
// The tests compare against this object with probe::same_object, so the handler and the raise must
// see the identical word.
rt_word overflow() { return RT_EXC(rt_exc_overflow); }
// catchKyrn with the arithmetic exceptions' record.
rt_word catch_arith(rt_regs *R, rt_word log, rt_word body, rt_word handler) {
  // Argument order is exception record, body action, handler, then the log.
  return ky::call(R, kSeq, "catchKyrn", {arith(), body, handler, log});
}

// Two writes to one variable (1, then 2) must both be undone: the final 0 shows that rollback
// restores the value from before the first write, not the one before the last.
TEST(Sequential, ExceptionLeavingAtomicallyRestoresEveryWrite) {
  rt_regs *R = rt_self();
  rt_word v = new_var(R, 0);
  auto e = probe::escaped(R, [&] {
    atomically(R, [&](rt_regs *R2, rt_word log) -> rt_word {
      write(R2, log, v, 1);
      write(R2, log, v, 2);
      EXPECT_EQ(value(R2, v), 2);  // writes go straight into the variable
      rt_raise(R2, probe::exception(R2, 6));
    });
  });
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(probe::exception_id(*e), 6);
  // 0 is the value from before the transaction; neither 1 nor 2 survives.
  EXPECT_EQ(value(R, v), 0);
}

TEST(Sequential, NormalCompletionKeepsTheWrites) {
  rt_regs *R = rt_self();
  rt_word v = new_var(R, 0);
  // The new variable is created and read within the same log and returns 5. The plain write of 3
  // to v stays after a normal return.
  rt_word r = atomically(R, [&](rt_regs *R2, rt_word log) {
    rt_word fresh = ky::call(R2, kSeq, "newTVar", {ky::int_(R2, 5), log});
    write(R2, log, v, 3);
    return ky::call(R2, kSeq, "readTVar", {fresh, log});
  });
  EXPECT_EQ(ky::int_of(R, r), 5);
  EXPECT_EQ(value(R, v), 3);
}

// Trace: the outer write sets before=1. The body sets inside=1 and before=2, then raises overflow.
// The catch undoes only the body's two writes, so the handler sees inside=0 and before=1, giving
// 0*10+1 = 1. Its write inside=7 through a[1] survives commit.
TEST(Sequential, CaughtExceptionUndoesOnlyTheBody) {
  rt_regs *R = rt_self();
  rt_word before = new_var(R, 0), inside = new_var(R, 0);
  long seen_in_handler = -1;
  rt_word r = atomically(R, [&](rt_regs *R2, rt_word log) {
    write(R2, log, before, 1);
    rt_word body = act(R2, [&](rt_regs *R3, rt_word l) -> rt_word {
      write(R3, l, inside, 1);
      write(R3, l, before, 2);
      rt_raise(R3, overflow());
    });
    // "ppv" handlers get the exception in a[0] and the log in a[1].
    rt_word handler = probe::function(R2, "ppv", [&](rt_regs *R3, const rt_word *a) {
      EXPECT_TRUE(probe::same_object(a[0], overflow()));
      seen_in_handler = value(R3, inside) * 10 + value(R3, before);
      write(R3, a[1], inside, 7);
      return ky::int_(R3, 42);
    });
    return catch_arith(R2, log, body, handler);
  });
  EXPECT_EQ(ky::int_of(R, r), 42);
  EXPECT_EQ(seen_in_handler, 1);  // inside 0, before back to 1
  EXPECT_EQ(value(R, inside), 7);
  EXPECT_EQ(value(R, before), 1);
}

// Exception 2 is not arithmetic, so catch_arith lets it pass. The handler never runs, and both the
// outer write (before=1) and the body's write (inside=1) are rolled back to 0.
TEST(Sequential, UncaughtExceptionUndoesInsideAndBefore) {
  rt_regs *R = rt_self();
  rt_word before = new_var(R, 0), inside = new_var(R, 0);
  bool handler_ran = false;
  rt_word handler = probe::function(R, "ppv", [&](rt_regs *, const rt_word *) {
    handler_ran = true;
    return rt_word{0};
  });
  EXPECT_RAISES_PROBE(R, atomically(R, [&](rt_regs *R2, rt_word log) {
    write(R2, log, before, 1);
    rt_word body = act(R2, [&](rt_regs *R3, rt_word l) -> rt_word {
      write(R3, l, inside, 1);
      rt_raise(R3, probe::exception(R3, 2));  // not arithmetic: not accepted
    });
    return catch_arith(R2, log, body, handler);
  }), 2);
  EXPECT_FALSE(handler_ran);
  EXPECT_EQ(value(R, before), 0);
  EXPECT_EQ(value(R, inside), 0);
}

// The body finishes, so the catch keeps its writes 2 and 3. The later write 4 and exception 9 must
// then unwind through all of them: 4, 3, 2, 1, back to 0.
TEST(Sequential, LaterExceptionUndoesASuccessfulCatchNewestFirst) {
  rt_regs *R = rt_self();
  rt_word v = new_var(R, 0);
  rt_word handler = probe::function(R, "ppv", [](rt_regs *, const rt_word *) { return rt_word{0}; });
  EXPECT_RAISES_PROBE(R, atomically(R, [&](rt_regs *R2, rt_word log) -> rt_word {
    write(R2, log, v, 1);
    rt_word body = act(R2, [&](rt_regs *R3, rt_word l) {
      write(R3, l, v, 2);
      write(R3, l, v, 3);
      return rt_word{0};
    });
    catch_arith(R2, log, body, handler);
    write(R2, log, v, 4);
    EXPECT_EQ(value(R2, v), 4);
    rt_raise(R2, probe::exception(R2, 9));
  }), 9);
  EXPECT_EQ(value(R, v), 0);
}

TEST(Sequential, ThrowKyrnRaisesTheGivenException) {
  rt_regs *R = rt_self();
  rt_word v = new_var(R, 0);
  EXPECT_RAISES_OBJ(R, atomically(R, [&](rt_regs *R2, rt_word log) {
    write(R2, log, v, 1);
    // throwKyrn raises the overflow object itself, which EXPECT_RAISES_OBJ checks, and the write
    // of 1 is undone.
    return ky::call(R2, kSeq, "throwKyrn", {arith(), overflow(), log});
  }), rt_exc_overflow);
  EXPECT_EQ(value(R, v), 0);
}

TEST(Sequential, MonadMethodsThreadTheLog) {
  rt_regs *R = rt_self();
  rt_word v = new_var(R, 0);
  rt_word monad = rt_eval(R, ky::fn(kSeq, "Monad@Kyrn"));
  // Fields 1, 2 and 3 of the Monad record are used as bind, then and return; field 0 is not
  // touched here.
  rt_word bind = rt_eval(R, rt_field(monad, 1)), then = rt_eval(R, rt_field(monad, 2));
  rt_word ret = rt_eval(R, rt_field(monad, 3));
  // (writeTVar v 1 >> readTVar v) >>= \x -> writeTVar v (x+1) >> return x, then throw.
  EXPECT_RAISES_PROBE(R, atomically(R, [&](rt_regs *R2, rt_word log) -> rt_word {
    rt_word w1 = act(R2, [&](rt_regs *R3, rt_word l) { write(R3, l, v, 1); return ky::unit(); });
    rt_word rd = act(R2, [&](rt_regs *R3, rt_word l) { return ky::call(R3, kSeq, "readTVar", {v, l}); });
    rt_word k = probe::function(R2, "p", [&](rt_regs *R3, const rt_word *a) {
      long x = ky::int_of(R3, a[0]);
      rt_word w = act(R3, [x, v](rt_regs *R4, rt_word l) { write(R4, l, v, x + 1); return ky::unit(); });
      // k builds writeTVar v (x+1) >> return x from the value read.
      rt_word args[2] = {w, rt_apply(R3, ret, 1, &a[0])};
      return rt_apply(R3, then, 2, args);
    });
    rt_word first[2] = {w1, rd};
    rt_word prog[2] = {rt_apply(R2, then, 2, first), k};
    rt_word m = rt_apply(R2, bind, 2, prog);
    // The composed action is run by hand with the log and a zero token. w1 writes 1, rd reads it
    // (x=1), and k writes 2. The raise then shows that those writes were logged and undone to 0.
    rt_word args[2] = {log, 0};
    EXPECT_EQ(ky::int_of(R2, rt_apply(R2, m, 2, args)), 1);
    EXPECT_EQ(value(R2, v), 2);
    rt_raise(R2, probe::exception(R2, 1));
  }), 1);
  EXPECT_EQ(value(R, v), 0);
}

TEST(Sequential, AVariableEqualsItselfOnly) {
  rt_regs *R = rt_self();
  rt_word eq = ky::fn(kSeq, "Eq@TVar");
  // Equal contents (1 and 1) do not make two distinct variables equal.
  rt_word a = new_var(R, 1), b = new_var(R, 1);
  EXPECT_TRUE(ky::equal(R, eq, a, a));
  EXPECT_FALSE(ky::equal(R, eq, a, b));
}

}  // namespace
