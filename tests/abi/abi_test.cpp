// The C interface refusing bad input: every mistake of a C caller is an
// error exception naming the call, caught here as a language handler would.
#include <gtest/gtest.h>

#include <string>

#include "probes.h"
#include "quon/abi.h"

namespace {

const char *const P = "quon-prim";

// The text of the exception that escaped f, or "" if none did.
std::string refusal(rt_regs *R, const std::function<void()> &f) {
  auto e = probe::escaped(R, f);
  return e ? rt_exception_text(*e) : "";
}

TEST(CInterface, NullNamesFindNothing) {
  const char *names[][4] = {
      {nullptr, "Quon.Types", "I#", "con"}, {P, nullptr, "I#", "con"},
      {P, "Quon.Types", nullptr, "con"},    {P, "Quon.Types", "I#", nullptr},
  };
  ASSERT_NE(quon_lookup(P, "Quon.Types", "I#", "con"), nullptr);
  for (auto &n : names) {
    EXPECT_EQ(quon_lookup(n[0], n[1], n[2], n[3]), nullptr);
    if (n[3]) EXPECT_EQ(quon_value(n[0], n[1], n[2]), 0u);
  }
  EXPECT_EQ(quon_exception_text(0), nullptr);
}

TEST(CInterface, BadValuesAreRefusedWithTheirCall) {
  rt_regs *R = rt_self();
  rt_word args[2] = {quon_mk_int(1), quon_nil()};
  const struct {
    const char *what;
    std::function<void()> f;
    const char *message;
  } cases[] = {
      {"int of []", [] { quon_int(quon_nil()); }, "quon_int: not an Int"},
      {"int of a Word", [] { quon_int(quon_mk_word(3)); }, "quon_int: not an Int"},
      {"word of an Int", [] { quon_word(quon_mk_int(3)); }, "quon_word: not a Word"},
      {"char of a Double", [] { quon_char(quon_mk_double(1)); }, "quon_char: not a Char"},
      {"double of a Float", [] { quon_double(quon_mk_float(1)); }, "quon_double: not a Double"},
      {"float of a Char", [] { quon_float(quon_mk_char(65)); }, "quon_float: not a Float"},
      {"head of []", [] { quon_head(quon_nil()); }, "quon_head: the empty list"},
      {"tail of []", [] { quon_tail(quon_nil()); }, "quon_tail: the empty list"},
      {"head of an Int", [] { quon_head(quon_mk_int(2)); }, "quon_head: not a list"},
      {"is_cons of an Int", [] { quon_is_cons(quon_mk_int(2)); }, "quon_is_cons: not a list"},
      {"is_true of an Int", [] { quon_is_true(quon_mk_int(1)); }, "quon_is_true: not a Bool"},
      {"eval of 0", [] { quon_eval(0); }, "quon_eval: 0 is not a value"},
      {"int of 0", [] { quon_int(0); }, "quon_int: 0 is not a value"},
      {"apply 0", [&] { quon_apply(0, 2, args); }, "quon_apply: 0 is not a function"},
      {"suspend 0", [&] { quon_suspend(0, 2, args); }, "quon_suspend: 0 is not a function"},
      {"apply without arguments", [] { quon_apply(quon_value(P, "Quon.Types", ":"), 2, nullptr); },
       "quon_apply: no argument array"},
      {"cons of 0", [] { quon_cons(0, quon_nil()); }, "quon_cons: 0 is not a value"},
  };
  for (auto &c : cases) {
    std::string text = refusal(R, c.f);
    EXPECT_EQ(text.rfind(c.message, 0), 0u) << c.what << ": " << text;
  }
  // The readers still read what they are given the right way.
  rt_word raw = 12;
  EXPECT_EQ(quon_int(quon_suspend(quon_value(P, "Quon.Types", "I#"), 1, &raw)), 12);
  EXPECT_FALSE(quon_is_cons(quon_nil()));
}

TEST(CInterface, RunTakesOnlyActions) {
  rt_regs *R = rt_self();
  int runs = 0;
  rt_word action = probe::function(R, "v", [&runs](rt_regs *, const rt_word *) { ++runs; return quon_mk_int(7); });
  rt_word adder = probe::function(R, "pv", [&runs](rt_regs *, const rt_word *a) { ++runs; return a[0]; });
  rt_word pair = probe::function(R, "pp", [&runs](rt_regs *, const rt_word *a) { ++runs; return a[0]; });
  rt_word one = quon_mk_int(1);
  const struct {
    const char *what;
    rt_word value;
    const char *message;  // nullptr: an action that runs
  } cases[] = {
      {"an action", action, nullptr},
      {"a function applied up to its token", quon_apply(adder, 1, &one), nullptr},
      {"a function missing an argument and the token", adder, "quon_run: not an action but a function missing 2"},
      {"a function missing a value argument", quon_apply(pair, 1, &one), "quon_run: not an action but a function missing 1"},
      {"a constructor's function", quon_value(P, "Quon.Types", ":"), "quon_run: not an action but a function missing 2"},
      {"a constructor value", one, "quon_run: not an action but"},
      {"0", 0, "quon_run: 0 is not a value"},
  };
  for (auto &c : cases) {
    runs = 0;
    rt_word result = 0, exc = 0;
    int raised = quon_run(c.value, &result, &exc);
    if (!c.message) {
      EXPECT_EQ(raised, 0) << c.what << ": " << quon_exception_text(exc);
      EXPECT_EQ(runs, 1) << c.what;
      continue;
    }
    ASSERT_EQ(raised, 1) << c.what;
    EXPECT_EQ(runs, 0) << c.what;
    EXPECT_EQ(std::string(quon_exception_text(exc)).rfind(c.message, 0), 0u) << c.what << ": " << quon_exception_text(exc);
  }
  // Either result pointer may be left out.
  EXPECT_EQ(quon_run(action, nullptr, nullptr), 0);
  EXPECT_EQ(quon_run(adder, nullptr, nullptr), 1);
  EXPECT_EQ(quon_try(0, nullptr, nullptr), 1);
  EXPECT_EQ(quon_try(one, nullptr, nullptr), 0);
}

// A C caller's misuse of the runtime's entries, through the wrappers of
// Quon.PrimopWrappers as a C program reaches them: an object of another kind
// (a mailbox entry given a variable, a queue, ...), a transactional action
// run outside atomically#, a function still missing arguments given as an
// action, a result given more arguments than it takes.  Each raises an
// error exception naming the call and what it got, which quon_run or
// quon_try catches, where it would crash, hang or do nothing.
TEST(CInterface, MisusedEntriesRaiseWhereTheyWouldCrashOrHang) {
  const char *W = "Quon.PrimopWrappers", *K = "kyrn-2.5.3.1-08c6", *Q = "Control.Concurrent.Kyrn.TQueue";
  auto wrapper = [&](const char *name) { return probe::exported(P, W, name); };
  auto ap = [](rt_word f, probe::Refs args) { return quon_apply(f, args.size(), args.data()); };
  auto atomically = [&](rt_word stm) { return ap(wrapper("atomically#"), {stm}); };
  auto run = [](rt_word io) {
    rt_word r = 0;
    return quon_run(io, &r, nullptr) == 0 ? r : 0;
  };
  probe::Refs objs;  // a mailbox, a variable, a port, a queue, a value, the Ord@Int compare
  objs.push_back(run(wrapper("newMVar#")));
  objs.push_back(run(ap(wrapper("newTVar#"), {quon_mk_int(0)})));
  objs.push_back(run(wrapper("newIOPort#")));
  objs.push_back(run(probe::exported(K, Q, "newTQueueIO")));
  objs.push_back(quon_mk_int(5));
  rt_word ord_int = quon_value(P, "Quon.Classes", "Ord@Int");
  objs.push_back(ap(quon_value(P, "Quon.Classes", "compare"), {ord_int}));
  for (rt_word o : objs) ASSERT_NE(o, 0u);
  rt_word mvar = objs[0], tvar = objs[1], port = objs[2], queue = objs[3], five = objs[4], compare = objs[5];
  rt_word retry = wrapper("retry#");
  const std::string queue_name = "kyrn-2.5.3.1-08c6:Control.Concurrent.Kyrn.TQueue.TQueue";

  const struct {
    const char *what;
    rt_word value;  // an action for quon_run, else (try) a value for quon_try
    bool try_it;
    std::string message;
  } cases[] = {
      // The mailbox and port entries given an object of another kind.
      {"putMVar# of a queue", ap(wrapper("putMVar#"), {queue, five}), false, "putMVar#: not an MVar# but " + queue_name},
      {"takeMVar# of a variable", ap(wrapper("takeMVar#"), {tvar}), false, "takeMVar#: not an MVar# but quon-rt:Rt.TVar#"},
      {"readMVar# of a port", ap(wrapper("readMVar#"), {port}), false, "readMVar#: not an MVar# but quon-rt:Rt.IOPort#"},
      {"tryTakeMVar# of an Int", ap(wrapper("tryTakeMVar#"), {five}), false, "tryTakeMVar#: not an MVar# but quon-prim:Quon.Types.I#"},
      {"tryPutMVar# of a variable", ap(wrapper("tryPutMVar#"), {tvar, five}), false, "tryPutMVar#: not an MVar#"},
      {"tryReadMVar# of a variable", ap(wrapper("tryReadMVar#"), {tvar}), false, "tryReadMVar#: not an MVar#"},
      {"isEmptyMVar# of a queue", ap(wrapper("isEmptyMVar#"), {queue}), false, "isEmptyMVar#: not an MVar#"},
      {"readIOPort# of a mailbox", ap(wrapper("readIOPort#"), {mvar}), false, "readIOPort#: not an IOPort# but quon-rt:Rt.MVar#"},
      {"writeIOPort# of a mailbox", ap(wrapper("writeIOPort#"), {mvar, five}), false, "writeIOPort#: not an IOPort#"},
      // The variable entries given an object of another kind.
      {"readTVarIO# of a mailbox", ap(wrapper("readTVarIO#"), {mvar}), false, "readTVarIO#: not a TVar# but quon-rt:Rt.MVar#"},
      {"readTVar# of a queue", atomically(ap(wrapper("readTVar#"), {queue})), false, "readTVar#: not a TVar# but " + queue_name},
      {"writeTVar# of a mailbox", atomically(ap(wrapper("writeTVar#"), {mvar, five})), false, "writeTVar#: not a TVar#"},
      // Transactional actions outside a transaction.
      {"readTQueue outside atomically#", ap(probe::exported(K, Q, "readTQueue"), {queue}), false,
       "readTVar#: outside a transaction"},
      {"writeTVar# outside atomically#", ap(wrapper("writeTVar#"), {tvar, five}), false, "writeTVar#: outside a transaction"},
      {"retry# outside atomically#", retry, false, "retry#: outside a transaction"},
      {"catchRetry# outside atomically#", ap(wrapper("catchRetry#"), {retry, retry}), false, "catchRetry#: outside a transaction"},
      {"catchKyrn# outside atomically#", ap(wrapper("catchKyrn#"), {retry, retry}), false, "catchKyrn#: outside a transaction"},
      // Functions still missing arguments given as actions.
      {"atomically# of a half-applied writeTQueue", atomically(ap(probe::exported(K, Q, "writeTQueue"), {queue})), false,
       "atomically#: not an action but a function missing 2 arguments"},
      {"atomically# of a value", atomically(five), false, "atomically#: not an action but quon-prim:Quon.Types.I#"},
      {"catchRetry#'s second branch half-applied",
       atomically(ap(wrapper("catchRetry#"), {retry, ap(wrapper("writeTVar#"), {tvar})})), false,
       "catchRetry#: not an action but a function missing 2 arguments"},
      {"catchKyrn# of a half-applied body", atomically(ap(wrapper("catchKyrn#"), {wrapper("writeTVar#"), retry})), false,
       "catchKyrn#: not an action but a function missing 3 arguments"},
      {"quon_run of a half-applied writeTVar#", ap(wrapper("writeTVar#"), {tvar}), false,
       "quon_run: not an action but a function missing 2 arguments"},
      // A result given more arguments than it takes.
      {"compare with 3 arguments", ap(compare, {quon_mk_int(1), quon_mk_int(2), quon_mk_int(3)}), true,
       "quon_apply: 1 argument left over for a value that is not a function but quon-prim:Quon.Types.LT"},
      {"an Int applied", ap(five, {five, five}), true,
       "quon_apply: 2 arguments left over for a value that is not a function but quon-prim:Quon.Types.I#"},
  };
  for (auto &c : cases) {
    rt_word exc = 0;
    int raised = c.try_it ? quon_try(c.value, nullptr, &exc) : quon_run(c.value, nullptr, &exc);
    ASSERT_EQ(raised, 1) << c.what;
    std::string text = quon_exception_text(exc);
    EXPECT_EQ(text.rfind(c.message, 0), 0u) << c.what << ": " << text;
  }
  // Nothing was written by the refused calls; the objects still work.
  rt_word none = 0;
  EXPECT_EQ(quon_run(ap(wrapper("isEmptyMVar#"), {mvar}), &none, nullptr), 0);
  EXPECT_EQ(none, 1u);
  EXPECT_EQ(quon_int(run(ap(wrapper("readTVarIO#"), {tvar}))), 0);
  EXPECT_EQ(run(atomically(ap(probe::exported(K, Q, "writeTQueue"), {queue, five}))), quon_value(P, "Quon.Tuple", "()"));
  EXPECT_EQ(quon_int(run(atomically(ap(probe::exported(K, Q, "readTQueue"), {queue})))), 5);
  // Arguments that the result does take still go to it.
  EXPECT_EQ(rt_tag_bits(quon_eval(ap(quon_value(P, "Quon.Classes", "compare"), {ord_int, quon_mk_int(1), quon_mk_int(2)}))),
            1u);  // LT
}

}  // namespace
