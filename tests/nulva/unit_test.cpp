// The Unit monoid of Control.Nulva: its static records, what <>, sconcat
// and mconcat evaluate and in which order, and stimes running an Integral
// record's multiplier down to one.
#include "nulva.h"
#include "quon/abi.h"

using namespace nt;

namespace {

// A constructor info with nine fields; record() builds the Num, Real and Integral records handed
// to stimesUnit from it.
constexpr rt_info kRecord = {nullptr, "quon-test:Num.C:Record", nullptr, 9, 0, RT_CON, 1, 0, 0, 0};

struct UnitMonoid : ::testing::Test {
  rt_regs *R = rt_self();
  Log log;
  // Evaluated once per test; sg(k) reads field k of it, and StaticRecords pins field 0 to <> and
  // fields 1 and 2 to sconcatUnit and stimesUnit.
  rt_word semigroup = rt_eval(R, nv("Semigroup@Unit"));
  rt_word sg(unsigned k) { return rt_eval(R, rt_field(semigroup, k)); }
  // A Unit that appends name to the log when it is evaluated, so the log records which operands
  // were forced and in what order.
  rt_word u(const std::string &name) { return logged(R, log, name, unit()); }

  // Pads the given fields with zero words up to nine, so record({a, b}) holds a and b in fields 0
  // and 1 and zero in fields 2 to 8.
  rt_word record(std::initializer_list<rt_word> fields) {
    Refs f(fields);
    f.resize(9, 0);
    return rt_con(R, &kRecord, f.data(), 9);
  }
  // The Integral record of Int, logging what stimes asks of it.
  rt_word integral_of_int() {
    // Builds a two-argument Int function that logs its name and first argument, then applies f;
    // rem called with 6 and 2 logs "rem6" and returns 0.
    auto op = [this](const char *name, int64_t (*f)(int64_t, int64_t)) {
      return probe::function(R, "pp", [this, name, f](rt_regs *, const rt_word *a) {
        int64_t y = quon_int(a[0]);
        log.push_back(name + std::to_string(y));
        return quon_mk_int(f(y, quon_int(a[1])));
      });
    };
    // Reads field 0 of the evaluated Integer as its value and logs it, so the literal two shows as
    // "fromInteger2" at the moment it is forced.
    rt_word from_integer = fn1(R, [this](rt_regs *R, rt_word i) {
      int64_t n = static_cast<int64_t>(rt_field(rt_eval(R, i), 0));
      log.push_back("fromInteger" + std::to_string(n));
      return quon_mk_int(n);
    });
    // Only field 6, fromInteger, is filled; the expected logs below show stimes asking this record
    // for nothing else.
    rt_word num = record({0, 0, 0, 0, 0, 0, from_integer});
    rt_word real = record({num, prim("Quon.Classes", "Ord@Int"), 0});
    // The Real record is wrapped in logged(), so the first time stimes reaches through the
    // Integral record to compare or convert, "Real" enters the log; quot sits in field 2 and rem
    // in field 3.
    return record({logged(R, log, "Real", real), 0,
                   op("quot", [](int64_t a, int64_t b) { return a / b; }),
                   op("rem", [](int64_t a, int64_t b) { return a % b; })});
  }
  // Arguments in the order stimesUnit takes them: the Integral record, the multiplier, then the
  // Unit to repeat.
  rt_word stimes(rt_word integral, rt_word n, rt_word u) {
    return apply(R, nv("stimesUnit"), {integral, n, u});
  }
};

TEST_F(UnitMonoid, StaticRecords) {
  // Field 0 is the Semigroup superclass, 1 mempty, 2 mappend and 3 mconcat; the checks compare
  // evaluated objects, so mappend must be the very <> of the Semigroup record.
  rt_word monoid = rt_eval(R, nv("Monoid@Unit"));
  EXPECT_EQ(rt_eval(R, rt_field(monoid, 0)), semigroup);
  EXPECT_EQ(rt_eval(R, rt_field(monoid, 1)), unit());  // mempty
  EXPECT_EQ(rt_eval(R, rt_field(monoid, 2)), sg(0));   // mappend is <>
  EXPECT_EQ(rt_eval(R, rt_field(monoid, 3)), rt_eval(R, nv("mconcatUnit")));
  EXPECT_EQ(sg(1), rt_eval(R, nv("sconcatUnit")));
  EXPECT_EQ(sg(2), rt_eval(R, nv("stimesUnit")));
  EXPECT_EQ(apply(R, nv("runUnit"), {u("run")}), unit());
  EXPECT_EQ(log, (Log{"run"}));
}

TEST_F(UnitMonoid, CombiningEvaluatesTheOperandsInOrder) {
  EXPECT_EQ(apply(R, sg(0), {u("u"), u("v")}), unit());
  // Builds h :| [t1, t2] from the NonEmpty constructor looked up by name, so sconcat must force
  // the head and then each tail element.
  rt_word ne = rt_con(R, static_cast<const rt_info *>(quon_lookup(
                             "quon-internal", "Quon.Internal.Monoid", ":|", "con")),
                      std::array<rt_word, 2>{u("h"), list(R, {u("t1"), u("t2")})}.data(), 2);
  EXPECT_EQ(apply(R, sg(1), {ne}), unit());
  EXPECT_EQ(apply(R, nv("mconcatUnit"), {list(R, {u("m1"), u("m2")})}), unit());
  // An empty list yields Unit without adding anything to the log.
  EXPECT_EQ(apply(R, nv("mconcatUnit"), {list(R, {})}), unit());
  EXPECT_EQ(log, (Log{"u", "v", "h", "t1", "t2", "m1", "m2"}));
  // The first failing element, in list order; later cells untouched.
  probe::Counter rest;
  // The tail cell is counted, so a run count of zero shows that mconcat stops at the first failing
  // element without forcing the rest of the list.
  rt_word tail = probe::counting(R, list(R, {}), rest);
  EXPECT_RAISES_PROBE(R, apply(R, nv("mconcatUnit"),
                               {list(R, {unit(), probe::failing(R, 1), probe::failing(R, 2)}, tail)}),
                      1);
  EXPECT_EQ(rest.runs, 0);
  // With both operands failing, the left one's probe is the one raised.
  EXPECT_RAISES_PROBE(R, apply(R, sg(0), {probe::failing(R, 3), probe::failing(R, 4)}), 3);
}

TEST_F(UnitMonoid, StimesRunsTheMultiplierDownToOne) {
  struct Case {
    int64_t n;
    Log asked;
  };
  // The literals two, one and zero are suspended: each is computed where
  // it is first needed, and once.
  const Case cases[] = {
      {1, {"Real", "fromInteger0", "rem1", "fromInteger2", "fromInteger0", "fromInteger1"}},
      {6, {"Real", "fromInteger0", "rem6", "fromInteger2", "fromInteger0", "quot6", "rem3",
           "fromInteger1", "quot3", "rem1"}},
  };
  // For 6 the log shows two quot calls, 6 to 3 and 3 to 1, and rem asked of 6, 3 and 1; the
  // multiplier is halved until it reaches one.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    log.clear();
    EXPECT_EQ(stimes(integral_of_int(), quon_mk_int(c.n), unit()), unit());
    EXPECT_EQ(log, c.asked);
  }
  log.clear();
  // 1024 is two to the tenth, so halving it down to one takes exactly ten quot calls.
  EXPECT_EQ(stimes(integral_of_int(), quon_mk_int(1024), unit()), unit());
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto &s) { return s.rfind("quot", 0) == 0; }), 10);
}

TEST_F(UnitMonoid, StimesRejectsAMultiplierNotAboveZero) {
  for (int64_t n : {0, -3}) {
    // A zero or negative multiplier escapes with the error text checked below, rather than
    // returning Unit.
    auto e = probe::escaped(R, [&] { stimes(integral_of_int(), quon_mk_int(n), unit()); });
    ASSERT_TRUE(e.has_value());
    EXPECT_STREQ(rt_exception_text(*e), "stimes: positive multiplier expected");
  }
  // The Unit is evaluated first, before the multiplier is looked at.
  EXPECT_RAISES_PROBE(R, stimes(integral_of_int(), quon_mk_int(0), probe::failing(R, 5)), 5);
  // A failing Integral record also raises its own probe before the multiplier check can fail.
  EXPECT_RAISES_PROBE(R, stimes(probe::failing(R, 6), quon_mk_int(0), unit()), 6);
}

}  // namespace
