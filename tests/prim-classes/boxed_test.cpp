// The instances of Int, Word, Char, Float and Double.  Oracles: C++
// three-way comparison of the machine values (signed, unsigned, IEEE partial
// order) and the floating-point environment of the C library.
#include <cfenv>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

#include "classes.h"
#include "quon/abi.h"

using namespace qc;

namespace {

struct Boxed : ::testing::Test {
  rt_regs *R = rt_self();
};

// Methods in record order: Eq fields 0..1, then Ord fields 1..7.
const char *const kMethods[] = {"==", "/=", "compare", "<", "<=", ">", ">=", "max", "min"};
rt_word method_of(const char *type, size_t k) {
  rt_word ord = cls(std::string("Ord@") + type);
  return k < 2 ? field(field(ord, 0), k) : field(ord, k - 1);
}

// The answer a method gives on two values whose order is c: a static value,
// or 'x' / 'y' for that operand's box.
struct Answer {
  rt_word value;
  char operand;
};
Answer expected(size_t k, std::partial_ordering c) {
  bool ordered = c != std::partial_ordering::unordered;
  switch (k) {
    case 0: return {Bool(c == 0), 0};
    case 1: return {Bool(!(c == 0)), 0};
    case 2: return {c < 0 ? LT() : c == 0 ? EQ() : GT(), 0};  // unordered: GT
    case 3: return {Bool(c < 0), 0};
    case 4: return {Bool(c <= 0), 0};
    case 5: return {Bool(c > 0), 0};
    case 6: return {Bool(c >= 0), 0};
    case 7: return {0, ordered && c <= 0 ? 'y' : 'x'};  // ties answer y
    default: return {0, ordered && c <= 0 ? 'x' : 'y'};
  }
}

struct Type {
  const char *name;
  probe::Refs (*boxes)();  // fresh boxes of the edge values
  std::partial_ordering (*order)(rt_word, rt_word);
};
constexpr int64_t kMinInt = std::numeric_limits<int64_t>::min(), kMaxInt = std::numeric_limits<int64_t>::max();
const Type kTypes[] = {
    {"Int",
     [] { return probe::Refs{quon_mk_int(kMinInt), quon_mk_int(-1), quon_mk_int(0), quon_mk_int(1), quon_mk_int(kMaxInt)}; },
     [](rt_word a, rt_word b) -> std::partial_ordering { return quon_int(a) <=> quon_int(b); }},
    {"Word",
     [] { return probe::Refs{quon_mk_word(0), quon_mk_word(1), quon_mk_word(1ull << 63), quon_mk_word(~0ull)}; },
     [](rt_word a, rt_word b) -> std::partial_ordering { return quon_word(a) <=> quon_word(b); }},
    {"Char",  // code points compare as unsigned words, valid or not
     [] {
       probe::Refs v;
       for (uint64_t c : {uint64_t{0}, uint64_t{'a'}, uint64_t{'b'}, uint64_t{0x10FFFF}, uint64_t{1} << 63}) {
         rt_word w = c;
         v.push_back(rt_con(rt_self(), static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "C#", "con")), &w, 1));
       }
       return v;
     },
     [](rt_word a, rt_word b) -> std::partial_ordering { return rt_field(a, 0) <=> rt_field(b, 0); }},
    {"Float",
     [] {
       probe::Refs v;
       for (float f : {std::numeric_limits<float>::quiet_NaN(), -INFINITY, -1.5f, -0.0f, 0.0f,
                       std::numeric_limits<float>::denorm_min(), 1.5f, INFINITY})
         v.push_back(quon_mk_float(f));
       return v;
     },
     [](rt_word a, rt_word b) { return quon_float(a) <=> quon_float(b); }},
    {"Double",
     [] {
       probe::Refs v;
       for (double d : {std::numeric_limits<double>::quiet_NaN(), -double{INFINITY}, -1.5, -0.0, 0.0,
                        std::numeric_limits<double>::denorm_min(), 1.5, double{INFINITY}})
         v.push_back(quon_mk_double(d));
       return v;
     },
     [](rt_word a, rt_word b) { return quon_double(a) <=> quon_double(b); }},
};

// Every method of every type, hidden ones included, evaluates x, then y.
TEST_F(Boxed, EvaluationOrder) {
  for (auto &t : kTypes)
    for (size_t k = 0; k < std::size(kMethods); k++) {
      SCOPED_TRACE(std::string(kMethods[k]) + " of " + t.name);
      rt_word f = method_of(t.name, k), v = t.boxes()[1];
      EXPECT_RAISES_PROBE(R, call(R, f, {probe::failing(R, 1), probe::failing(R, 2)}), 1);
      EXPECT_RAISES_PROBE(R, call(R, f, {probe::failing(R, 1), v}), 1);
      EXPECT_RAISES_PROBE(R, call(R, f, {v, probe::failing(R, 2)}), 2);
    }
}

// Every pair of edge values (NaN, infinities and both zeros for the
// floating types), operands suspended; max and min answer a box itself.
TEST_F(Boxed, AnswersFollowTheMachineOrder) {
  for (auto &t : kTypes) {
    auto xs = t.boxes(), ys = t.boxes();  // equal values in distinct boxes
    for (size_t k = 0; k < std::size(kMethods); k++)
      for (size_t i = 0; i < xs.size(); i++)
        for (size_t j = 0; j < ys.size(); j++) {
          SCOPED_TRACE(std::string(kMethods[k]) + " of " + t.name + " " + std::to_string(i) + " " + std::to_string(j));
          Answer want = expected(k, t.order(xs[i], ys[j]));
          rt_word x = rt_ap_thunk(R, cls("ip"), &xs[i], 1), y = rt_ap_thunk(R, cls("ip"), &ys[j], 1);
          rt_word got = call(R, method_of(t.name, k), {x, y});
          if (want.operand)
            EXPECT_TRUE(probe::same_object(got, want.operand == 'x' ? xs[i] : ys[j])) << "answered the wrong box";
          else
            EXPECT_EQ(got, want.value);
        }
  }
}

TEST_F(Boxed, FloatingComparisonsRaiseNoInvalidFlag) {
  for (const char *t : {"Float", "Double"}) {
    rt_word nan = std::string(t) == "Float" ? quon_mk_float(NAN) : quon_mk_double(NAN);
    rt_word one = std::string(t) == "Float" ? quon_mk_float(1) : quon_mk_double(1);
    for (size_t k = 0; k < std::size(kMethods); k++) {
      SCOPED_TRACE(std::string(kMethods[k]) + " of " + t);
      rt_word f = method_of(t, k);
      for (auto [x, y] : std::vector<std::pair<rt_word, rt_word>>{{nan, nan}, {nan, one}, {one, nan}}) {
        std::feclearexcept(FE_ALL_EXCEPT);
        (void)call(R, f, {x, y});
        EXPECT_FALSE(std::fetestexcept(FE_INVALID));
      }
    }
  }
}

// A Float lives in the low four bytes of its word: whatever the upper bytes
// hold, it is the value that is compared.
TEST_F(Boxed, FloatIgnoresTheUpperBytesOfItsWord) {
  rt_word w = (rt_word{0xDEADBEEF} << 32) | rt_float_w(1.0f);
  auto *fcon = static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "F#", "con"));
  rt_word dirty = rt_con(R, fcon, &w, 1), clean = quon_mk_float(1.0f);
  EXPECT_EQ(call(R, cls("eqFloat"), {dirty, clean}), True());
  EXPECT_EQ(call(R, cls("compareFloat"), {clean, dirty}), EQ());
}

TEST_F(Boxed, ComparePrimitivesOnMachineWords) {
  struct Case {
    const char *fn;
    rt_word a, b, expect;
  } cases[] = {
      {"compareInt#", static_cast<rt_word>(kMinInt), static_cast<rt_word>(kMaxInt), LT()},
      {"compareInt#", static_cast<rt_word>(-1), 0, LT()},
      {"compareInt#", 5, 5, EQ()},
      {"compareInt#", 0, static_cast<rt_word>(-1), GT()},
      {"compareWord#", static_cast<rt_word>(-1), 0, GT()},
      {"compareWord#", 0, ~rt_word{0}, LT()},
      {"compareWord#", 7, 7, EQ()},
  };
  for (auto &c : cases) EXPECT_EQ(call(R, cls(c.fn), {c.a, c.b}), c.expect) << c.fn << " " << c.a << " " << c.b;
}

// The named functions are the ones the records hold, with the tag bits of
// a two-argument function; Float and Double give each method its own.
TEST_F(Boxed, StaticRecords) {
  struct Case {
    const char *type;
    std::vector<const char *> named;  // per method; nullptr: not exported
  } cases[] = {
      {"Int", {"eqInt", "neInt", "compareInt", "ltInt", "leInt", "gtInt", "geInt", nullptr, nullptr}},
      {"Word", {"eqWord", "neWord", "compareWord", "ltWord", "leWord", "gtWord", "geWord", nullptr, nullptr}},
      {"Char", {"eqChar", "neChar", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}},
      {"Float", {"eqFloat", "neFloat", "compareFloat", "ltFloat", "leFloat", "gtFloat", "geFloat", "maxFloat", "minFloat"}},
      {"Double", {"eqDouble", "neDouble", "compareDouble", "ltDouble", "leDouble", "gtDouble", "geDouble", "maxDouble", "minDouble"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.type);
    rt_word ord = cls(std::string("Ord@") + c.type);
    EXPECT_EQ(field(ord, 0), cls(std::string("Eq@") + c.type));
    probe::Refs seen;
    for (size_t k = 0; k < std::size(kMethods); k++) {
      rt_word f = method_of(c.type, k);
      EXPECT_EQ(rt_tag_bits(f), 2u) << kMethods[k];
      if (c.named[k]) EXPECT_EQ(f, cls(c.named[k])) << kMethods[k];
      EXPECT_EQ(std::count(seen.begin(), seen.end(), f), 0) << kMethods[k] << " shares a function";
      seen.push_back(f);
    }
  }
  for (const char *hidden : {"maxInt", "minWord", "compareChar", "ltChar", "maxChar"})
    EXPECT_EQ(quon_lookup("quon-prim", "Quon.Classes", hidden, "val"), nullptr) << hidden;
}

// The road of one call: compare two Int through the Ord record and its
// compare selector, as the named compareInt does.
TEST_F(Boxed, CompareThroughTheOrdRecord) {
  rt_word ord = cls("Ord@Int");
  EXPECT_EQ(call(R, cls("compare"), {ord}), cls("compareInt"));
  for (auto [a, b] : std::vector<std::pair<int64_t, int64_t>>{{kMinInt, kMaxInt}, {3, 3}, {0, -1}}) {
    rt_word x = quon_mk_int(a), y = quon_mk_int(b);
    rt_word via_record = call(R, call(R, cls("compare"), {ord}), {x, y});
    EXPECT_EQ(via_record, call(R, cls("compareInt"), {x, y}));
    EXPECT_EQ(via_record, a < b ? LT() : a == b ? EQ() : GT());
  }
}

}  // namespace
