// The variable helpers, TMVar, check and mfix.
#include <atomic>
#include <chrono>
#include <thread>

#include "kyrn.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"
#include "quon/rt/stm.h"
#include "quon/rt/symbols.h"
#include "quon/rt/weak.h"

namespace {

// Module names passed to ky::call and ky::fn, which look up each export by name inside
// ky::kPackage.
constexpr const char *kTVar = "Control.Concurrent.Kyrn.TVar";
constexpr const char *kTMVar = "Control.Concurrent.Kyrn.TMVar";
constexpr const char *kMonad = "Control.Monad.Kyrn";

// Allocates a fresh transactional cell holding v and wraps it in the internal TVar constructor.
// The result is a one-field constructor whose field 0 is the raw cell. committed and the
// weak-pointer test both rely on that layout.
rt_word tvar(rt_regs *R, rt_word v) {
  rt_word cell = rt_newTVar(R, v, 0, 0, 0, 0);
  return rt_con(R, static_cast<const rt_info *>(rt_lookup("quon-internal", "Quon.Internal.Kyrn", "TVar", "con")),
                &cell, 1);
}
// Evaluates the wrapper, takes the raw cell from field 0 and reads it outside any transaction. The
// value returned is the last committed one, left unforced.
rt_word committed(rt_regs *R, rt_word tv) {
  return rt_readTVarIO(R, rt_field(rt_eval(R, tv), 0), 0, 0, 0, 0);
}

TEST(TVarHelpers, ModifyIsLazyModifyPrimeIsNot) {
  rt_regs *R = rt_self();
  probe::Counter calls;
  rt_word inc = probe::function(R, "p", [&](rt_regs *R2, const rt_word *a) {
    calls.runs++;
    return ky::int_(R2, ky::int_of(R2, a[0]) + 1);
  });
  rt_word v = tvar(R, ky::int_(R, 1));
  // modifyTVar stores a suspended application of inc, so inc has not run when this transaction
  // commits.
  ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTVar, "modifyTVar", {v, inc}); });
  EXPECT_EQ(calls.runs, 0);
  ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTVar, "modifyTVar'", {v, inc}); });
  EXPECT_EQ(calls.runs, 2);  // the strict form forced the lazy one's result
  // Starting from 1, the suspended increment and the strict one together give 1 + 1 + 1 = 3.
  EXPECT_EQ(ky::int_of(R, committed(R, v)), 3);
  // swapTVar returns the content it replaced (3) and commits the new value 9.
  rt_word old = ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTVar, "swapTVar", {v, ky::int_(R2, 9)}); });
  EXPECT_EQ(ky::int_of(R, old), 3);
  EXPECT_EQ(ky::int_of(R, committed(R, v)), 9);
}

TEST(TVarHelpers, StateEvaluatesThePairNotItsComponents) {
  rt_regs *R = rt_self();
  probe::Counter pair_runs, first_runs, second_runs;
  rt_word pair_con = quon_value("quon-prim", "Quon.Tuple", "(,)");
  // f ignores the state and returns a counted suspended pair whose two components are counted
  // suspensions too. This shows which of the three stateTVar forces.
  rt_word f = probe::function(R, "p", [&](rt_regs *R2, const rt_word *) {
    rt_word fields[2] = {probe::counting(R2, ky::int_(R2, 1), first_runs),
                         probe::counting(R2, ky::int_(R2, 2), second_runs)};
    return probe::counting(R2, rt_ap_thunk(R2, pair_con, fields, 2), pair_runs);
  });
  rt_word v = tvar(R, ky::int_(R, 0));
  rt_word r = ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTVar, "stateTVar", {v, f}); });
  // The counters are checked before int_of below forces anything: inside the transaction only the
  // pair itself was evaluated.
  EXPECT_EQ(pair_runs.runs, 1);
  EXPECT_EQ(first_runs.runs, 0);
  EXPECT_EQ(second_runs.runs, 0);
  // The operation's result is the pair's first component (1) and the committed content its second
  // (2).
  EXPECT_EQ(ky::int_of(R, r), 1);
  EXPECT_EQ(ky::int_of(R, committed(R, v)), 2);
}

TEST(TVarHelpers, AnExceptionOfTheFunctionLeavesTheVariable) {
  rt_regs *R = rt_self();
  rt_word boom = probe::function(R, "p", [](rt_regs *R2, const rt_word *) -> rt_word {
    rt_raise(R2, probe::exception(R2, 4));
  });
  rt_word v = tvar(R, ky::int_(R, 5));
  // Each strict form must let probe exception 4 escape atomically. The check below then shows that
  // the raising transaction left the content at 5.
  for (const char *op : {"modifyTVar'", "stateTVar"})
    EXPECT_RAISES_PROBE(R, ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTVar, op, {v, boom}); }), 4);
  EXPECT_EQ(ky::int_of(R, committed(R, v)), 5);
}

// Each row: the operation on an empty or a full box; whether it completes,
// the box's state after, and what it returns (checked by the row).
TEST(TMVar, OperationsOnEmptyAndFullBoxes) {
  rt_regs *R = rt_self();
  // full is the box's state before the operation, full_after its committed state afterwards. check
  // is null on rows that do not complete.
  struct Row {
    const char *op;
    bool full, completes, full_after;
    std::function<void(rt_regs *, rt_word)> check;
  };
  auto is_unit = [](rt_regs *, rt_word r) { EXPECT_TRUE(probe::same_object(r, ky::unit())); };
  auto is_old = [](rt_regs *R, rt_word r) { EXPECT_EQ(ky::int_of(R, r), 1); };
  auto nothing = [](rt_regs *R, rt_word r) { EXPECT_TRUE(ky::is_nothing(R, r)); };
  auto just_old = [](rt_regs *R, rt_word r) { EXPECT_EQ(ky::int_of(R, ky::just_of(R, r)), 1); };
  auto yes = [](rt_regs *R, rt_word r) { EXPECT_TRUE(ky::is_true(R, r)); };
  auto no = [](rt_regs *R, rt_word r) { EXPECT_FALSE(ky::is_true(R, r)); };
  // In every row that does not complete, full_after equals full, because a retried transaction's
  // writes are dropped.
  std::vector<Row> rows = {
      {"takeTMVar", false, false, false, nullptr},
      {"takeTMVar", true, true, false, is_old},
      {"tryTakeTMVar", false, true, false, nothing},
      {"tryTakeTMVar", true, true, false, just_old},
      {"putTMVar", false, true, true, is_unit},
      {"putTMVar", true, false, true, nullptr},
      {"tryPutTMVar", false, true, true, yes},
      {"tryPutTMVar", true, true, true, no},
      {"readTMVar", false, false, false, nullptr},
      {"readTMVar", true, true, true, is_old},
      {"tryReadTMVar", false, true, false, nothing},
      {"tryReadTMVar", true, true, true, just_old},
      {"swapTMVar", false, false, false, nullptr},
      {"swapTMVar", true, true, true, is_old},
      {"writeTMVar", false, true, true, is_unit},
      {"writeTMVar", true, true, true, is_unit},
      {"isEmptyTMVar", false, true, false, yes},
      {"isEmptyTMVar", true, true, true, no},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.op) + (row.full ? " on a full box" : " on an empty box"));
    // A full box always starts holding 1, which is the value the is_old and just_old checks
    // expect.
    rt_word box = row.full ? ky::call(R, kTMVar, "newTMVarIO", {ky::int_(R, 1)})
                           : ky::call(R, kTMVar, "newEmptyTMVarIO", {});
    std::string op = row.op;
    // find is case-sensitive, so tryPutTMVar (spelled with Put) is only caught by the last
    // comparison. Operations that take a value get 2 as their second argument.
    bool takes_value = op.find("put") != std::string::npos || op.find("swap") != std::string::npos ||
                       op.find("write") != std::string::npos || op == "tryPutTMVar";
    rt_word result;
    // completes runs the operation under catchRetry; done is false when the operation retried, and
    // then result holds 0.
    bool done = ky::completes(R, [&](rt_regs *R2) {
      probe::Refs args = {box};
      if (takes_value) args.push_back(ky::int_(R2, 2));
      return ky::call(R2, kTMVar, op, args);
    }, &result);
    EXPECT_EQ(done, row.completes);
    if (done && row.check) row.check(R, result);
    // The test reads constructor tag 2 of the committed content as a full box and any other tag as
    // empty.
    rt_word content = rt_eval(R, committed(R, box));
    EXPECT_EQ(rt_tag_bits(content) == 2, row.full_after);
  }
}

TEST(TMVar, WriteReplacesTheValueOfAFullBox) {
  rt_regs *R = rt_self();
  rt_word box = ky::call(R, kTMVar, "newTMVarIO", {ky::int_(R, 1)});
  // writeTMVar on a full box overwrites the 1 instead of retrying, so the take below returns 7.
  ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTMVar, "writeTMVar", {box, ky::int_(R2, 7)}); });
  rt_word v = ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTMVar, "takeTMVar", {box}); });
  EXPECT_EQ(ky::int_of(R, v), 7);
}

TEST(TMVar, EqualOnlyToItself) {
  rt_regs *R = rt_self();
  rt_word eq = ky::fn(kTMVar, "Eq@TMVar");
  rt_word x = ky::int_(R, 1);
  // Two boxes built from the same value differ, so equality is identity, not content. ky::equal
  // also checks that /= gives the opposite answer.
  rt_word a = ky::call(R, kTMVar, "newTMVarIO", {x}), b = ky::call(R, kTMVar, "newTMVarIO", {x});
  EXPECT_TRUE(ky::equal(R, eq, a, a));
  EXPECT_FALSE(ky::equal(R, eq, a, b));
}

TEST(TMVar, TakeBlocksUntilAnotherThreadPuts) {
  rt_regs *R = rt_self();
  constexpr long kItems = 2000;
  rt_word box = ky::call(R, kTMVar, "newEmptyTMVarIO", {});
  long sum = 0;
  // sum is written only by the consumer and read only after the join.
  std::thread consumer([&] {
    rt_regs *C = rt_self();
    for (long k = 0; k < kItems; k++)
      sum += ky::int_of(C, ky::atomically(C, [&](rt_regs *R2) { return ky::call(R2, kTMVar, "takeTMVar", {box}); }));
  });
  // With one box, each put after the first retries until the consumer has taken the previous
  // value, so the two threads alternate.
  for (long k = 1; k <= kItems; k++)
    ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kTMVar, "putTMVar", {box, ky::int_(R2, k)}); });
  probe::outside([&] { consumer.join(); });
  // Each of 1 to 2000 taken once gives 2000 * 2001 / 2 = 2001000.
  EXPECT_EQ(sum, kItems * (kItems + 1) / 2);
}

TEST(Check, FalseBlocksUntilAVariableReadChanges) {
  rt_regs *R = rt_self();
  rt_word flag = tvar(R, quon_value("quon-prim", "Quon.Types", "False"));
  rt_word readTVar = quon_value("quon-internal", "Quon.Internal.Kyrn", "readTVar");
  // check of False retries straight away, so completes reports false. readTVar is applied to the
  // flag and a token 0.
  EXPECT_FALSE(ky::completes(R, [&](rt_regs *R2) {
    rt_word args[2] = {flag, 0};
    return ky::call(R2, kMonad, "check", {rt_apply(R2, readTVar, 2, args)});
  }));
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    rt_regs *W = rt_self();
    ky::atomically(W, [&](rt_regs *R2) {
      rt_word args[2] = {flag, 0};
      return ky::call(R2, kMonad, "check", {rt_apply(R2, readTVar, 2, args)});
    });
    passed = true;
  });
  // After 20 ms the waiter must still be blocked in its retry.
  probe::outside([&] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  EXPECT_FALSE(passed);
  ky::atomically(R, [&](rt_regs *R2) {
    // Writing True to the raw cell that the waiter's transaction read lets its retry finish.
    // rt_word{0} is only the action's result.
    rt_writeTVar(R2, rt_field(rt_eval(R2, flag), 0), quon_value("quon-prim", "Quon.Types", "True"), 0, 0, 0);
    return rt_word{0};
  });
  probe::outside([&] { waiter.join(); });
  EXPECT_TRUE(passed);
}

TEST(Mfix, RunsOnceAndSeesItsOwnResultLazily) {
  rt_regs *R = rt_self();
  rt_word cons = quon_value("quon-prim", "Quon.Types", ":");
  rt_word v = tvar(R, ky::int_(R, 0));
  int runs = 0;
  // f xs = do modifyTVar' v (+1); return (1 : xs): a cyclic list.
  rt_word f = probe::function(R, "pv", [&](rt_regs *R2, const rt_word *a) {
    runs++;
    rt_word inc = probe::function(R2, "p", [](rt_regs *R3, const rt_word *b) {
      return ky::int_(R3, ky::int_of(R3, b[0]) + 1);
    });
    ky::call(R2, kTVar, "modifyTVar'", {v, inc});
    rt_word fields[2] = {ky::int_(R2, 1), a[0]};
    return rt_apply(R2, cons, 2, fields);
  });
  rt_word xs = ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kMonad, "mfix", {f}); });
  // mfix ran the body exactly once; the result was fed back lazily rather than by re-running it.
  EXPECT_EQ(runs, 1);
  rt_word cell = rt_eval(R, xs);
  // The tail evaluates to the very same cons cell, so the list is cyclic.
  EXPECT_TRUE(probe::same_object(rt_eval(R, rt_field(cell, 1)), cell));
  // The body's single increment was committed with the transaction.
  EXPECT_EQ(ky::int_of(R, committed(R, v)), 1);
  // The MonadFix record holds the Monad record of Kyrn, then mfix.
  rt_word rec = rt_eval(R, ky::fn(kMonad, "MonadFix@Kyrn"));
  EXPECT_TRUE(probe::same_object(rt_field(rec, 0), quon_value("quon-internal", "Quon.Internal.Kyrn", "Monad@Kyrn")));
  EXPECT_TRUE(probe::same_object(rt_field(rec, 1), ky::fn(kMonad, "mfix")));
}

// Weak pointers to a variable: the key is the variable's cell and the value
// the variable, so the pointer gives the variable back while its cell
// lives, held through the variable or on its own (as channels and arrays
// hold their cells), and once the cell is dropped a collection kills the
// pointer and runs the finalizer once.  Everything that touches the
// variable runs on threads of its own, so that no word of this thread's
// stack can keep it alive.
TEST(WeakVariables, GiveTheVariableBackWhileItsCellLivesAndFinalizeOnceAfter) {
  const rt_info *weak_con =
      static_cast<const rt_info *>(rt_lookup("quon-internal", "Quon.Internal.Weak", "Weak", "con"));
  ASSERT_NE(weak_con, nullptr);
  struct Row {
    const char *module, *op;
    std::function<rt_word(rt_regs *)> make;
  } rows[] = {
      {kTVar, "mkWeakTVar", [](rt_regs *R) { return tvar(R, ky::int_(R, 7)); }},
      {kTMVar, "mkWeakTMVar", [](rt_regs *R) { return ky::call(R, kTMVar, "newTMVarIO", {ky::int_(R, 7)}); }},
  };
  for (const Row &row : rows)
    for (bool cell_only : {false, true}) {
      SCOPED_TRACE(std::string(row.op) + (cell_only ? ", the cell held alone" : ", the variable held"));
      // Descriptor: an IO action of the variable and the finalizer.
      auto *info = static_cast<const rt_info *>(rt_lookup(ky::kPackage, row.module, row.op, "info"));
      ASSERT_NE(info, nullptr);
      // The export must be an action taking the variable, the finalizer and the token, flagged
      // RT_F_TOKEN.
      EXPECT_EQ(info->arity, 3);
      EXPECT_STREQ(info->args, "ppv");
      EXPECT_EQ(info->flags, RT_F_TOKEN);
      std::atomic<int> runs{0};
      probe::Refs keep(3);  // the variable or its cell, the finalizer, the weak pointer
      // The finalizer counts its runs; runs is atomic because collections may run it on another
      // thread.
      keep[1] = probe::function(rt_self(), "v", [&runs](rt_regs *, const rt_word *) {
        runs++;
        return ky::unit();
      });
      auto elsewhere = [](const std::function<void(rt_regs *)> &f) {
        probe::on_small_stack(1 << 20, [&] { f(rt_self()); });
      };
      elsewhere([&](rt_regs *R) {
        rt_word var = row.make(R);
        keep[2] = ky::call(R, row.module, row.op, {var, keep[1]});
        // keep[0] roots either the whole wrapper or only its raw cell. The finalizer and the weak
        // pointer stay rooted in keep[1] and keep[2] in both cases.
        keep[0] = cell_only ? rt_field(rt_eval(R, var), 0) : var;
      });
      // Three collections while keep[0] holds the cell, directly or through the variable, must
      // leave the weak pointer alive.
      for (int k = 0; k < 3; k++) rt_collect();
      elsewhere([&](rt_regs *R) {
        rt_word box = rt_eval(R, keep[2]);
        EXPECT_EQ(rt_info_ref(box), weak_con);
        // rt_deRefWeak returns 1 for a live pointer and leaves the variable in R->ret[1].
        ASSERT_EQ(rt_deRefWeak(R, rt_field(box, 0), 0, 0, 0, 0), 1u);
        rt_word var = rt_eval(R, R->ret[1]);
        // The variable itself, or one over the cell held.
        EXPECT_TRUE(probe::same_object(cell_only ? rt_field(var, 0) : var, keep[0]));
        rt_word content = committed(R, var);
        // A TVar holds 7 directly, a TMVar holds Just 7. The comparison with kTVar is by pointer,
        // which works because the row stores that same constant.
        EXPECT_EQ(ky::int_of(R, row.module == kTVar ? content : ky::just_of(R, content)), 7);
      });
      EXPECT_EQ(runs.load(), 0);
      // Clearing keep[0] drops the last root of the cell.
      keep[0] = 0;
      bool finalized = false;
      // Up to 400 rounds of a collection and a 5 ms pause, about two seconds, since the finalizer
      // may run after the collection that kills the pointer.
      for (int k = 0; k < 400 && !finalized; k++) {
        rt_collect();
        finalized = runs.load() == 1;
        if (!finalized) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      ASSERT_TRUE(finalized);
      rt_regs *R = rt_self();
      // A dead weak pointer dereferences to 0.
      EXPECT_EQ(rt_deRefWeak(R, rt_field(rt_eval(R, keep[2]), 0), 0, 0, 0, 0), 0u);
      // Further collections and a pause confirm that the finalizer is not run a second time.
      for (int k = 0; k < 3; k++) rt_collect();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(runs.load(), 1);
    }
}

}  // namespace
