// Evaluation order of every method of every size, over scripted component
// records: which operand is evaluated first, which component methods are
// called with which operands and in what order, where the comparison
// stops, which failure surfaces, and what the method answers.
#include <functional>

#include "tuples.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"

using namespace tc;
using namespace qc;

namespace {

// How the deciding component answers; the components before it answer
// "equal" (EQ, True), the ones after it must not be called.
enum class Outcome { Same, Lower, Higher, Fail };

struct Script {
  unsigned decides = 0;
  Outcome outcome = Outcome::Same;
  std::vector<std::string> log;  // "k method operands", e.g. "2 compare yx"
};
Script script;
rt_word answered;  // the deciding component's answer (a fresh object)
// Nothing else holds the answer between the call and the check.
const bool answered_is_root = (rt_add_root(&answered), true);

constexpr long kX = 1, kY = 2;           // failing operands
constexpr long kComponentFails = 50;     // + component index
constexpr long kUnusedField = 90;        // fields the tuples never use

// x's components are the Int 100 + k, y's 200 + k.
const char *side(rt_word v) { return quon_int(v) >= 200 ? "y" : "x"; }

rt_word fresh(rt_regs *R, rt_word static_value) { return rt_con(R, rt_info_ref(static_value), nullptr, 0); }

// Component k's method m following the script.
rt_word scripted(rt_regs *R, unsigned k, std::string m) {
  return probe::function(R, "pp", [k, m](rt_regs *R, const rt_word *a) -> rt_word {
    script.log.push_back(std::to_string(k) + " " + m + " " + side(a[0]) + side(a[1]));
    Outcome o = k < script.decides ? Outcome::Same : script.outcome;
    if (k > script.decides || o == Outcome::Fail) rt_raise(R, probe::exception(R, kComponentFails + k));
    rt_word v = m == "compare" ? (o == Outcome::Same ? EQ() : o == Outcome::Lower ? LT() : GT())
                : m == "=="    ? Bool(o == Outcome::Same)
                               : Bool(o == Outcome::Lower);
    v = fresh(R, v);
    if (k == script.decides) answered = v;
    return v;
  });
}

// Component records, shared by all sizes: an Eq record whose /= and an Ord
// record whose <=, >, >=, max and min fail if ever used.
rt_word eq_components[kWidest], ord_components[kWidest];
void make_components(rt_regs *R) {
  if (eq_components[0]) return;
  for (unsigned k = 0; k < kWidest; k++) {
    rt_add_root(&eq_components[k]);
    rt_add_root(&ord_components[k]);
  }
  for (unsigned k = 0; k < kWidest; k++) {
    eq_components[k] = apply(R, cls("C:Eq"), {scripted(R, k, "=="), probe::failing(R, kUnusedField)});
    Refs f{eq_components[k], scripted(R, k, "compare"), scripted(R, k, "<")};
    for (int i = 0; i < 5; i++) f.push_back(probe::failing(R, kUnusedField));
    ord_components[k] = apply(R, cls("C:Ord"), f);
  }
}

// The methods, as the contract states them.  `test` is less(first, second)
// of the tuples, or the equality; first: the operand evaluated first.
enum class Uses { Equality, Compare, Less };
struct Method {
  const char *name;      // exported as <name><Ty>; nullptr: record only
  const char *selector;  // its field in the built record
  Uses uses;
  bool swapped;          // the components see (y_k, x_k)
  std::function<bool(unsigned n)> y_first;
};
const Method kMethods[] = {
    {"eq", "==", Uses::Equality, false, [](unsigned) { return false; }},
    {"ne", "/=", Uses::Equality, false, [](unsigned) { return false; }},
    {"compare", "compare", Uses::Compare, false, [](unsigned) { return false; }},
    {"lt", "<", Uses::Less, false, [](unsigned) { return false; }},
    {"le", "<=", Uses::Less, true, [](unsigned n) { return n != 2; }},
    {nullptr, ">", Uses::Less, true, [](unsigned) { return true; }},
    {"ge", ">=", Uses::Less, false, [](unsigned) { return false; }},
    {"max", "max", Uses::Less, true, [](unsigned n) { return n != 2; }},
    {"min", "min", Uses::Less, true, [](unsigned n) { return n != 2; }},
};

// The calls a method makes when component d decides.
std::vector<std::string> expected_log(const Method &m, unsigned n, unsigned d) {
  std::vector<std::string> log;
  for (unsigned k = 0; k <= d; k++) {
    const char *used = m.uses == Uses::Equality ? "=="
                       : m.uses == Uses::Compare || k + 1 < n ? "compare"
                                                               : "<";
    log.push_back(std::to_string(k) + " " + used + " " + (m.swapped ? "yx" : "xy"));
  }
  return log;
}

// What the method answers when component d decides with outcome o: a
// static value, an operand, or the deciding component's own answer.
rt_word expected_answer(const Method &m, unsigned n, unsigned d, Outcome o, rt_word x, rt_word y) {
  const std::string s = m.selector;
  const bool last = d + 1 == n;
  if (s == "==") return last ? answered : False();
  if (s == "/=") return Bool(o != Outcome::Same);
  if (s == "compare") return answered;
  bool less = o == Outcome::Lower;  // of (first, second) as the components see them
  if (s == "<" || s == ">") return last ? answered : Bool(less);
  if (s == "<=" || s == ">=") return Bool(!less);
  if (s == "max") return less ? x : y;
  return less ? y : x;  // min
}

struct Order : ::testing::Test {
  rt_regs *R = rt_self();
  void SetUp() override { make_components(R); }

  // Every way to reach the method of size n with records `recs`: by its
  // exported name, and through the record the instance function builds.
  std::vector<std::function<rt_word(rt_word, rt_word)>> routes(const Method &m, unsigned n, const Refs &recs) {
    std::vector<std::function<rt_word(rt_word, rt_word)>> r;
    if (m.name)
      r.push_back([=, this](rt_word x, rt_word y) {
        Refs args = recs;
        args.push_back(x);
        args.push_back(y);
        return apply(R, cls(m.name + ty(n)), args);
      });
    r.push_back([=, this](rt_word x, rt_word y) {
      rt_word rec = m.uses == Uses::Equality ? eq_record(R, recs) : ord_record(R, recs);
      return use(R, m.selector, rec, x, y);
    });
    return r;
  }
};

TEST_F(Order, EveryArityMethodAndFailingOperand) {
  for (unsigned n = 1; n <= kWidest; n++)
    for (const Method &m : kMethods) {
      SCOPED_TRACE(std::string(m.selector) + " of " + ty(n));
      Refs x_fields, y_fields;
      for (unsigned k = 0; k < n; k++) {
        x_fields.push_back(quon_mk_int(100 + k));
        y_fields.push_back(quon_mk_int(200 + k));
      }
      // Records passed still suspended: those after the deciding
      // component are never evaluated.
      std::vector<probe::Counter> record_runs(n);
      auto records = [&] {
        Refs r;
        for (unsigned k = 0; k < n; k++) {
          record_runs[k].runs = 0;
          rt_word rec = m.uses == Uses::Equality ? eq_components[k] : ord_components[k];
          r.push_back(probe::counting(R, rec, record_runs[k]));
        }
        return r;
      };
      const long first = m.y_first(n) ? kY : kX;

      for (unsigned route = 0; route < (m.name ? 2u : 1u); route++) {
        SCOPED_TRACE(route ? "through the record" : "by name");
        // Failing operands: the first evaluated surfaces; nothing is compared.
        struct Failing {
          bool x, y;
          long escapes;
        } failing[] = {{true, true, first}, {true, false, kX}, {false, true, kY}};
        for (const Failing &f : failing) {
          Refs recs = records();
          auto run = routes(m, n, recs)[route];
          script = Script{n - 1, Outcome::Same, {}};
          rt_word x = f.x ? probe::failing(R, kX) : tuple(R, x_fields);
          rt_word y = f.y ? probe::failing(R, kY) : tuple(R, y_fields);
          EXPECT_RAISES_PROBE(R, run(x, y), f.escapes);
          EXPECT_TRUE(script.log.empty());
        }

        // Each component deciding, each way.
        for (unsigned d = 0; d < n; d++)
          for (Outcome o : {Outcome::Same, Outcome::Lower, Outcome::Higher, Outcome::Fail}) {
            if (o == Outcome::Same && d + 1 != n) continue;
            SCOPED_TRACE("component " + std::to_string(d) + " outcome " + std::to_string(int(o)));
            Refs recs = records();
            auto run = routes(m, n, recs)[route];
            script = Script{d, o, {}};
            answered = 0;
            rt_word x = tuple(R, x_fields), y = tuple(R, y_fields);
            if (o == Outcome::Fail) {
              EXPECT_RAISES_PROBE(R, run(x, y), kComponentFails + d);
            } else {
              rt_word got = run(x, y);
              EXPECT_EQ(got, expected_answer(m, n, d, o, x, y));
            }
            EXPECT_EQ(script.log, expected_log(m, n, d));
            for (unsigned k = d + 1; k < n; k++) EXPECT_EQ(record_runs[k].runs, 0) << "record " << k;
          }
      }
    }
}

// The Eq field of a tuple's Ord record selects the component Eq records
// from the last component to the first, all of them, before any == runs.
TEST_F(Order, SuperclassSelectionRunsFromTheLastComponent) {
  for (unsigned n = 1; n <= kWidest; n++) {
    SCOPED_TRACE(ty(n));
    // Every component's Eq field fails: the last component's failure
    // surfaces, by the superclass function and through the record.
    Refs failing_eq;
    for (unsigned k = 0; k < n; k++) {
      Refs f{probe::failing(R, kComponentFails + k)};
      for (int i = 0; i < 7; i++) f.push_back(probe::failing(R, kUnusedField));
      failing_eq.push_back(apply(R, cls("C:Ord"), f));
    }
    EXPECT_RAISES_PROBE(R, apply(R, cls("$p0Ord@" + type(n)), failing_eq), kComponentFails + n - 1);
    EXPECT_RAISES_PROBE(R, select(R, "$p0Ord", ord_record(R, failing_eq)), kComponentFails + n - 1);
    // The records themselves failing: the same order.
    Refs failing_records;
    for (unsigned k = 0; k < n; k++) failing_records.push_back(probe::failing(R, kComponentFails + k));
    EXPECT_RAISES_PROBE(R, select(R, "$p0Ord", ord_record(R, failing_records)), kComponentFails + n - 1);

    // Sound records: each record, then its Eq field, from the last to the
    // first; the Eq record built holds the component Eq records in order.
    std::vector<std::string> log;
    Refs recs;
    for (unsigned k = 0; k < n; k++) {
      auto logged = [&log, R = R](std::string what, rt_word value) {
        rt_word f = probe::function(R, "p", [&log, what, value](rt_regs *, const rt_word *) {
          log.push_back(what);
          return value;
        });
        rt_word unit = Unit();
        return rt_ap_thunk(R, f, &unit, 1);
      };
      std::string i = std::to_string(k);
      Refs f{logged("eq " + i, eq_components[k])};
      for (int j = 0; j < 7; j++) f.push_back(probe::failing(R, kUnusedField));
      recs.push_back(logged("record " + i, apply(R, cls("C:Ord"), f)));
    }
    rt_word eq = select(R, "$p0Ord", ord_record(R, recs));
    std::vector<std::string> want;
    for (unsigned k = n; k-- > 0;) {
      want.push_back("record " + std::to_string(k));
      want.push_back("eq " + std::to_string(k));
    }
    EXPECT_EQ(log, want);
    EXPECT_EQ(rt_info_ref(eq), quon_lookup("quon-prim", "Quon.Classes", "C:Eq", "con"));
    // Equal tuples through that record: every component == once, in order.
    script = Script{n - 1, Outcome::Same, {}};
    Refs xf, yf;
    for (unsigned k = 0; k < n; k++) {
      xf.push_back(quon_mk_int(100 + k));
      yf.push_back(quon_mk_int(200 + k));
    }
    EXPECT_EQ(use(R, "==", eq, tuple(R, xf), tuple(R, yf)), answered);
    EXPECT_EQ(script.log, expected_log(kMethods[0], n, n - 1));
  }
}

}  // namespace
