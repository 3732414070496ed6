// The Eq and Ord records: constructors, selectors, default methods, the
// Boolean operators and ip.
#include <map>

#include "classes.h"
#include "quon/abi.h"

using namespace qc;

namespace {

// The fixture takes the runtime registers from rt_self once, and every apply, call and probe in
// these tests runs through them.
struct Records : ::testing::Test {
  rt_regs *R = rt_self();
};

// Each application of a record constructor must build a new record, tagged 1, whose info is the
// exported "con" descriptor and whose fields are exactly the arguments, none of them run. For
// example, C:Eq over two counting thunks leaves both counters at 0.
TEST_F(Records, ConstructorsStoreTheirFieldsUnevaluated) {
  struct Case {
    const char *ctor, *description;
    size_t fields;
  } cases[] = {{"C:Eq", "quon-prim:Quon.Classes.C:Eq", 2}, {"C:Ord", "quon-prim:Quon.Classes.C:Ord", 8}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.ctor);
    std::vector<probe::Counter> runs(c.fields);
    probe::Refs f;
    for (auto &n : runs) f.push_back(probe::counting(R, quon_mk_int(0), n));
    rt_word ctor = cls(c.ctor);
    rt_word rec = rt_apply(R, ctor, f.size(), f.data());
    // The same arguments are applied a second time, so that the test can show the constructor
    // allocates afresh each time instead of sharing one record.
    rt_word again = rt_apply(R, ctor, f.size(), f.data());
    EXPECT_EQ(rt_tag_bits(rec), 1u);
    EXPECT_FALSE(probe::same_object(rec, again));
    EXPECT_EQ(rt_info_ref(rec), quon_lookup("quon-prim", "Quon.Classes", c.ctor, "con"));
    EXPECT_STREQ(rt_info_ref(rec)->name, c.description);
    for (size_t k = 0; k < c.fields; k++) {
      EXPECT_EQ(field(rec, k), f[k]) << "field " << k;
      EXPECT_EQ(runs[k].runs, 0) << "field " << k;
    }
  }
}

// Each selector evaluates the record and its own field, nothing else.
TEST_F(Records, SelectorsTakeTheirFieldEvaluated) {
  struct Case {
    const char *selector;
    bool ord;
    unsigned field;
  } cases[] = {{"$p0Ord", true, 0}, {"compare", true, 1}, {"<", true, 2},  {"<=", true, 3},
               {">", true, 4},      {">=", true, 5},      {"max", true, 6}, {"min", true, 7},
               {"==", false, 0},    {"/=", false, 1}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.selector);
    // Ord records carry 8 fields and Eq records 2, and each case's field index points into that
    // layout. For example, "<" reads field 2 of an Ord record.
    size_t n = c.ord ? 8 : 2;
    std::vector<probe::Counter> runs(n);
    probe::Refs boxes, fields;
    for (size_t k = 0; k < n; k++) {
      // Field k wraps the boxed int k, so the selector's result can be matched by identity against
      // boxes[c.field].
      boxes.push_back(quon_mk_int(static_cast<int64_t>(k)));
      fields.push_back(probe::counting(R, boxes[k], runs[k]));
    }
    probe::Counter record_runs;
    // The record itself is suspended behind a counter, which shows the selector evaluates it
    // exactly once.
    rt_word rec = probe::counting(R, rt_apply(R, cls(c.ord ? "C:Ord" : "C:Eq"), n, fields.data()),
                                  record_runs);
    rt_word got = call(R, cls(c.selector), {rec});
    EXPECT_TRUE(probe::same_object(got, boxes[c.field]));
    EXPECT_EQ(rt_tag_bits(got), 1u);
    EXPECT_EQ(record_runs.runs, 1);
    // Only the selected field's counter may reach 1. For "max" (field 6), runs[6] is 1 and the
    // other seven stay 0.
    for (size_t k = 0; k < n; k++) EXPECT_EQ(runs[k].runs, k == c.field ? 1 : 0) << "field " << k;

    // A failing record fails at once; so does a failing field.
    EXPECT_RAISES_PROBE(R, call(R, cls(c.selector), {probe::failing(R, 1)}), 1);
    // Only the selected field is swapped for a failing probe and the record is rebuilt. Raising id
    // 2 rather than 1 shows that the failure came from the field.
    fields[c.field] = probe::failing(R, 2);
    EXPECT_RAISES_PROBE(R, call(R, cls(c.selector), {rt_apply(R, cls(c.ord ? "C:Ord" : "C:Eq"), n, fields.data())}), 2);
  }
}

// ---- default methods, run over records of scripted methods

constexpr long kMethodFails = 9;
constexpr rt_word kFails = 1;  // an answer that is no value: the method raises

// The records' methods log each call by operand name, so the tests can check which method a
// default reached and in what argument order.
struct Defaults : Records {
  probe::Counter xruns, yruns;
  // The operands, in memory the collector scans (the fixture itself lies
  // in memory it does not).
  probe::Refs held = probe::Refs(4);
  // These references alias slots of held, so held must be declared before them: members initialise
  // in declaration order.
  rt_word &xbox = held[0], &ybox = held[1], &x = held[2], &y = held[3];
  Defaults() {
    xbox = quon_mk_int(1);
    ybox = quon_mk_int(2);
    // The operands become counting thunks over the boxes, rebuilt for each case so their counters
    // start at 0 and the thunks start unevaluated.
    fresh_operands();
  }
  std::vector<std::string> log;

  void fresh_operands() {
    // The counters are reset before the new thunks are made, because both old and new thunks count
    // into these same Counters.
    xruns.runs = yruns.runs = 0;
    x = probe::counting(R, xbox, xruns);
    y = probe::counting(R, ybox, yruns);
  }
  // A method that logs its operands by name and answers as scripted.
  rt_word method(const char *name, rt_word answer) {
    return probe::function(R, "pp", [this, name, answer](rt_regs *R, const rt_word *a) {
      // Operands are named by word equality with the current x and y thunks. Any other word, such
      // as an already evaluated box, logs as "?".
      auto id = [&](rt_word v) { return v == x ? "x" : v == y ? "y" : "?"; };
      log.push_back(std::string(name) + "(" + id(a[0]) + "," + id(a[1]) + ")");
      // The call is logged before the scripted failure, so a raising method still shows up in the
      // expected call string.
      if (answer == kFails) rt_raise(R, probe::exception(R, kMethodFails));
      return answer;
    });
  }
  // Eq and Ord records whose ==, /=, compare and <= answer as given; the
  // other methods are never called by a default.
  rt_word eq_record(rt_word eq, rt_word ne) {
    // Field 0 holds == and field 1 holds /=, matching the selector layout tested above.
    rt_word f[] = {method("==", eq), method("/=", ne)};
    return rt_apply(R, cls("C:Eq"), 2, f);
  }
  rt_word ord_record(rt_word eq, rt_word compare, rt_word le) {
    // A default that touched any method it should not would raise 99 rather than the expected
    // outcome.
    rt_word unused = probe::failing(R, 99);
    // The superclass's /= is scripted to fail, so a default compare can succeed only through ==.
    rt_word f[] = {eq_record(eq, kFails), method("compare", compare), unused, method("<=", le),
                   unused, unused, unused, unused};
    return rt_apply(R, cls("C:Ord"), 8, f);
  }
};

// Each row runs one default over a scripted record and checks both its answer and its logged
// calls. For example, default compare with == answering F and <= answering T gives LT and logs
// "==(x,y) <=(x,y)".
TEST_F(Defaults, AnswerFromTheMethodsTheyCall) {
  const rt_word T = True(), F = False(), lt = LT(), eq = EQ(), gt = GT(), X = 2, Y = 3;
  struct Case {
    const char *method;
    rt_word eq, ne, compare, le;  // scripted answers (0: not scripted)
    rt_word expect;               // a value, X or Y (that operand), or kFails
    const char *calls;
  } cases[] = {
      {"==", 0, F, 0, 0, T, "/=(x,y)"},
      {"==", 0, T, 0, 0, F, "/=(x,y)"},
      {"==", 0, kFails, 0, 0, kFails, "/=(x,y)"},
      {"/=", T, 0, 0, 0, F, "==(x,y)"},
      {"/=", F, 0, 0, 0, T, "==(x,y)"},
      {"compare", T, 0, 0, kFails, eq, "==(x,y)"},  // <= is not called
      {"compare", F, 0, 0, T, lt, "==(x,y) <=(x,y)"},
      {"compare", F, 0, 0, F, gt, "==(x,y) <=(x,y)"},
      {"compare", kFails, 0, 0, T, kFails, "==(x,y)"},
      {"<=", 0, 0, lt, 0, T, "compare(x,y)"},
      {"<=", 0, 0, eq, 0, T, "compare(x,y)"},
      {"<=", 0, 0, gt, 0, F, "compare(x,y)"},
      {"<", 0, 0, 0, F, T, "<=(y,x)"},
      {"<", 0, 0, 0, T, F, "<=(y,x)"},
      {">", 0, 0, 0, F, T, "<=(x,y)"},
      {">", 0, 0, 0, T, F, "<=(x,y)"},
      {">=", 0, 0, 0, F, F, "<=(y,x)"},
      {">=", 0, 0, 0, T, T, "<=(y,x)"},
      {">=", 0, 0, 0, kFails, kFails, "<=(y,x)"},
      {"max", 0, 0, 0, T, Y, "<=(x,y)"},
      {"max", 0, 0, 0, F, X, "<=(x,y)"},
      {"min", 0, 0, 0, T, X, "<=(x,y)"},
      {"min", 0, 0, 0, F, Y, "<=(x,y)"},
      {"max", 0, 0, 0, kFails, kFails, "<=(x,y)"},
  };
  for (auto &c : cases) {
    std::string m = c.method;
    SCOPED_TRACE(m + " " + c.calls);
    fresh_operands();
    bool on_eq = m == "==" || m == "/=";
    // Unscripted slots (0) become kFails. An unexpected call then raises 9 and breaks the row's
    // expected answer or log.
    rt_word rec = on_eq ? eq_record(c.eq ? c.eq : kFails, c.ne ? c.ne : kFails)
                        : ord_record(c.eq ? c.eq : kFails, c.compare ? c.compare : kFails,
                                     c.le ? c.le : kFails);
    log.clear();
    rt_word dflt = cls("$default" + m);
    if (c.expect == kFails) {
      EXPECT_RAISES_PROBE(R, call(R, dflt, {rec, x, y}), kMethodFails);
    } else {
      rt_word got = call(R, dflt, {rec, x, y});
      // X and Y mark max and min, which return an operand evaluated. For example, max with <=
      // answering T yields y, with yruns at 1 and xruns at 0.
      if (c.expect == X || c.expect == Y) {
        // The operand itself, evaluated by the default; the other untouched.
        EXPECT_TRUE(probe::same_object(got, c.expect == X ? xbox : ybox));
        EXPECT_EQ(rt_tag_bits(got), 1u);
        EXPECT_EQ(xruns.runs, c.expect == X ? 1 : 0);
        EXPECT_EQ(yruns.runs, c.expect == Y ? 1 : 0);
      } else {
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(xruns.runs + yruns.runs, 0);  // the methods did not evaluate them either
      }
    }
    std::string calls;
    // The log entries are joined with single spaces so they compare against the rows' calls
    // strings.
    for (auto &l : log) calls += (calls.empty() ? "" : " ") + l;
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(Defaults, FailingRecordFailsBeforeAnyMethodRuns) {
  for (const char *m : {"==", "/=", "compare", "<", "<=", ">", ">=", "max", "min"}) {
    SCOPED_TRACE(m);
    // A failing record (id 4) raises before either operand thunk runs.
    EXPECT_RAISES_PROBE(R, call(R, cls(std::string("$default") + m), {probe::failing(R, 4), x, y}), 4);
    EXPECT_EQ(xruns.runs + yruns.runs, 0);
  }
  // The default compare reaches == through the record's Eq field.
  rt_word f[] = {probe::failing(R, 5), method("compare", EQ()), method("<", True()),
                 method("<=", True()), method(">", True()), method(">=", True()),
                 method("max", x), method("min", x)};
  // Field 0, the Eq superclass, fails with 5. Default compare therefore raises 5 with nothing
  // logged, even though the compare field itself is scripted.
  rt_word rec = rt_apply(R, cls("C:Ord"), 8, f);
  EXPECT_RAISES_PROBE(R, call(R, cls("$defaultcompare"), {rec, x, y}), 5);
  EXPECT_TRUE(log.empty());
}

// ---- Boolean operators and ip

TEST_F(Records, BooleanOperators) {
  const rt_word T = True(), F = False();
  constexpr rt_word kSecond = 2;  // the second operand's own value
  struct Case {
    const char *op;
    long first, second;  // 0 False, 1 True, negative: fails with that id
    rt_word expect;      // a value, kSecond, or kFails
    long raised;
  } cases[] = {
      {"&&", 0, -2, F, 0},       {"&&", 1, 1, kSecond, 0}, {"&&", 1, 0, kSecond, 0},
      {"&&", 1, -2, kFails, 2},  {"&&", -1, -2, kFails, 1},
      {"||", 1, -2, T, 0},       {"||", 0, 1, kSecond, 0}, {"||", 0, 0, kSecond, 0},
      {"||", 0, -2, kFails, 2},  {"||", -1, -2, kFails, 1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.first) + " " + std::to_string(c.second));
    // A negative v becomes a failing probe of id -v. For example, -2 fails with 2 and still counts
    // into n.
    auto operand = [&](long v, probe::Counter &n) {
      return v < 0 ? probe::failing(R, -v, &n) : probe::counting(R, Bool(v), n);
    };
    probe::Counter n1, n2;
    rt_word a = operand(c.first, n1), b = operand(c.second, n2);
    if (c.expect == kFails) {
      EXPECT_RAISES_PROBE(R, call(R, cls(c.op), {a, b}), c.raised);
      // The second operand runs only when the raise came from it (id 2). When the first fails (id
      // 1), the second is never evaluated.
      EXPECT_EQ(n2.runs, c.raised == 2 ? 1 : 0);
    } else {
      // kSecond expects the second operand's own Bool. For example, && over 1 and 0 yields False,
      // taken from b.
      EXPECT_EQ(call(R, cls(c.op), {a, b}), c.expect == kSecond ? Bool(c.second) : c.expect);
      EXPECT_EQ(n2.runs, c.expect == kSecond ? 1 : 0);  // short-circuit leaves it alone
    }
  }
  EXPECT_EQ(call(R, cls("not"), {F}), T);
  // The argument is a suspended "not F", which must be evaluated before negation, so the result is
  // F.
  EXPECT_EQ(call(R, cls("not"), {rt_ap_thunk(R, cls("not"), &F, 1)}), F);
  EXPECT_RAISES_PROBE(R, call(R, cls("not"), {probe::failing(R, 3)}), 3);
}

// ip answers with its argument evaluated: the same boxed object, its thunk run once. A failing
// argument's probe reaches the caller.
TEST_F(Records, IpEvaluatesTheDictionary) {
  probe::Counter n;
  rt_word box = quon_mk_int(7);
  rt_word got = call(R, cls("ip"), {probe::counting(R, box, n)});
  EXPECT_TRUE(probe::same_object(got, box));
  EXPECT_EQ(rt_tag_bits(got), 1u);
  EXPECT_EQ(n.runs, 1);
  EXPECT_RAISES_PROBE(R, call(R, cls("ip"), {probe::failing(R, 6)}), 6);
}

}  // namespace
