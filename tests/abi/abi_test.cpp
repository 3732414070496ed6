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

}  // namespace
