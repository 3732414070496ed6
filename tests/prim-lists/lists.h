// Helpers for the list-instance tests: lists built from C++ values, the
// nine methods of a list record taken through the selectors, and the
// outcome of one comparison (its answer, or the probe that escaped).
#pragma once

#include <string>
#include <vector>

#include "prim-classes/classes.h"
#include "quon/abi.h"

namespace ql {

using namespace qc;

inline rt_word box_char(uint64_t c) {
  static const auto *con = static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "C#", "con"));
  rt_word w = c;
  return rt_con(rt_self(), con, &w, 1);
}
inline rt_word nil() {
  static const rt_word v = types("[]");
  return v;
}

// A list of the given elements ending in `end` ([] by default).
inline rt_word list(const probe::Refs &elems, rt_word end = 0) {
  rt_word l = end ? end : nil();
  for (size_t k = elems.size(); k-- > 0;) l = quon_cons(elems[k], l);
  return l;
}
// A list of n elements made by elem(k), built from its end: every element
// is held by the list as soon as it exists.
template <class F>
rt_word list_of(size_t n, F elem) {
  rt_word l = nil();
  for (size_t k = n; k-- > 0;) l = quon_cons(elem(k), l);
  return l;
}
inline rt_word ints(const std::vector<int64_t> &v) {
  return list_of(v.size(), [&](size_t k) { return quon_mk_int(v[k]); });
}
inline rt_word chars(const std::vector<uint64_t> &v) {
  return list_of(v.size(), [&](size_t k) { return box_char(v[k]); });
}
inline rt_word chars(const std::string &s) {
  return list_of(s.size(), [&](size_t k) { return box_char(static_cast<unsigned char>(s[k])); });
}

// The methods in this order; k < 2 are Eq methods.
inline const char *const kMethods[] = {"==", "/=", "compare", "<", "<=", ">", ">=", "max", "min"};
constexpr size_t kNumMethods = 9;

// Method k of an Ord record, through the selectors (the Eq ones through
// the superclass selector).
inline rt_word method(rt_regs *R, rt_word ord, size_t k) {
  if (k < 2) return call(R, cls(kMethods[k]), {call(R, cls("$p0Ord"), {ord})});
  return call(R, cls(kMethods[k]), {ord});
}

// What a comparison gave: a static result, the operand answered ('x' or
// 'y'), or the id of the probe exception that escaped.
struct Outcome {
  rt_word value = 0;
  char operand = 0;
  long raised = -1;
  bool operator==(const Outcome &) const = default;
};
inline void PrintTo(const Outcome &o, std::ostream *os) {
  if (o.raised >= 0) *os << "raised " << o.raised;
  else if (o.operand) *os << "operand " << o.operand;
  else *os << "value " << rt_info_ref(o.value)->name;
}

inline Outcome run(rt_regs *R, rt_word f, rt_word xs, rt_word ys) {
  Outcome o;
  rt_word r = 0;
  auto e = probe::escaped(R, [&] { r = call(R, f, {xs, ys}); });
  if (e) {
    o.raised = probe::exception_id(*e);
    return o;
  }
  const rt_info *i = rt_info_ref(r);
  if (i == quon_lookup("quon-prim", "Quon.Types", ":", "con") ||
      i == quon_lookup("quon-prim", "Quon.Types", "[]", "con")) {
    bool x = probe::same_object(r, rt_eval(R, xs)), y = probe::same_object(r, rt_eval(R, ys));
    o.operand = x && y ? '=' : x ? 'x' : y ? 'y' : '?';  // '=': both are the one object
    return o;
  }
  o.value = r;
  return o;
}

}  // namespace ql
