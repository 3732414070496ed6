// The instances of (), Bool and Ordering: strict in both operands, in a
// fixed order per method; results against the order of the constructor tags.
#include <algorithm>
#include <compare>
#include <functional>

#include "classes.h"

using namespace qc;

namespace {

struct Enums : ::testing::Test {
  rt_regs *R = rt_self();
};

struct Type {
  const char *name;  // suffix of the method names and of the records
  probe::Refs values;  // in tag order
};
std::vector<Type> types_under_test() {
  return {{"Unit", {Unit()}}, {"Bool", {False(), True()}}, {"Ordering", {LT(), EQ(), GT()}}};
}
std::string record(const char *cls_name, const Type &t) {
  return std::string(cls_name) + "@" + (std::string(t.name) == "Unit" ? "()" : t.name);
}

// Methods in Ord field order, with the operand each evaluates first; () has
// no >= or min of its own (its record holds its == and its max there).
struct Method {
  const char *name;
  bool y_first;
};
const Method kMethods[] = {{"eq", false}, {"ne", false}, {"compare", false}, {"lt", false}, {"le", true},
                           {"gt", true},  {"ge", false}, {"max", true},      {"min", true}};
bool has_own(const Type &t, const Method &m) {
  return std::string(t.name) != "Unit" || (std::string(m.name) != "ge" && std::string(m.name) != "min");
}

TEST_F(Enums, EvaluationOrder) {
  for (auto &t : types_under_test())
    for (auto &m : kMethods) {
      if (!has_own(t, m)) continue;
      std::string fn = m.name + std::string(t.name);
      SCOPED_TRACE(fn);
      rt_word f = cls(fn);
      // Both fail: the first in the method's order escapes.
      EXPECT_RAISES_PROBE(R, call(R, f, {probe::failing(R, 1), probe::failing(R, 2)}), m.y_first ? 2 : 1);
      // One fails: whatever the other operand is, the method fails.
      for (rt_word v : t.values) {
        EXPECT_RAISES_PROBE(R, call(R, f, {probe::failing(R, 1), v}), 1);
        EXPECT_RAISES_PROBE(R, call(R, f, {v, probe::failing(R, 2)}), 2);
      }
    }
}

// The expected answer from the tags, for every pair of values.
rt_word expected(const std::string &m, const probe::Refs &vals, size_t i, size_t j) {
  auto c = i <=> j;
  if (m == "eq") return Bool(c == 0);
  if (m == "ne") return Bool(c != 0);
  if (m == "lt") return Bool(c < 0);
  if (m == "le") return Bool(c <= 0);
  if (m == "gt") return Bool(c > 0);
  if (m == "ge") return Bool(c >= 0);
  if (m == "max") return vals[std::max(i, j)];
  if (m == "min") return vals[std::min(i, j)];
  return c < 0 ? LT() : c == 0 ? EQ() : GT();
}

// Every pair, through the record fields (so ()'s shared fields are covered),
// with operands still suspended.
TEST_F(Enums, AnswersFollowTheTagOrder) {
  for (auto &t : types_under_test()) {
    rt_word ord = cls(record("Ord", t));
    rt_word eq = field(ord, 0);
    for (size_t k = 0; k < std::size(kMethods); k++) {
      std::string m = kMethods[k].name;
      rt_word f = k < 2 ? field(eq, k) : field(ord, k - 1);
      for (size_t i = 0; i < t.values.size(); i++)
        for (size_t j = 0; j < t.values.size(); j++) {
          SCOPED_TRACE(m + std::string(t.name) + " " + std::to_string(i) + " " + std::to_string(j));
          rt_word x = rt_ap_thunk(R, cls("ip"), &t.values[i], 1);
          rt_word y = rt_ap_thunk(R, cls("ip"), &t.values[j], 1);
          EXPECT_EQ(call(R, f, {x, y}), expected(m, t.values, i, j));
        }
    }
  }
}

TEST_F(Enums, StaticRecords) {
  for (auto &t : types_under_test()) {
    SCOPED_TRACE(t.name);
    rt_word eq = cls(record("Eq", t)), ord = cls(record("Ord", t));
    EXPECT_STREQ(rt_info_ref(eq)->name, "quon-prim:Quon.Classes.C:Eq");
    EXPECT_STREQ(rt_info_ref(ord)->name, "quon-prim:Quon.Classes.C:Ord");
    EXPECT_EQ(field(ord, 0), eq);  // the static Eq record, tag bits 1
    bool unit = std::string(t.name) == "Unit";
    for (size_t k = 0; k < std::size(kMethods); k++) {
      std::string own = std::string(kMethods[k].name) + t.name;
      if (unit && own == "geUnit") own = "eqUnit";
      if (unit && own == "minUnit") own = "maxUnit";
      EXPECT_EQ(k < 2 ? field(eq, k) : field(ord, k - 1), cls(own)) << own;  // tag bits 2
      EXPECT_EQ(rt_tag_bits(cls(own)), 2u);
    }
  }
}

}  // namespace
