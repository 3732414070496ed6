// Helpers for the tests of the Eq and Ord instances of Solo and the tuples:
// exports are reached by name, as a client program binds them.
#pragma once

#include <string>
#include <vector>

#include "prim-classes/classes.h"
#include "quon/abi.h"

namespace tc {

using qc::call;
using qc::cls;

constexpr unsigned kWidest = 15;

// References kept where the collector sees them.
using Refs = probe::Refs;

// "Solo", "Tuple2" ..: the suffix of the method names; "Solo", "(,)" ..:
// the type in the instance names.
inline std::string ty(unsigned n) { return n == 1 ? "Solo" : "Tuple" + std::to_string(n); }
inline std::string type(unsigned n) { return n == 1 ? "Solo" : "(" + std::string(n - 1, ',') + ")"; }

inline rt_word apply(rt_regs *R, rt_word f, const Refs &args) {
  return rt_eval(R, rt_apply(R, f, args.size(), args.data()));
}

// A tuple of the given fields, built by its constructor function.
inline rt_word tuple(rt_regs *R, const Refs &fields) {
  unsigned n = static_cast<unsigned>(fields.size());
  std::string ctor = n == 1 ? "MkSolo" : type(n);
  return apply(R, qc::value("Quon.Tuple", ctor), fields);
}
inline rt_word ints(rt_regs *R, std::initializer_list<int64_t> v) {
  Refs f;
  for (int64_t i : v) f.push_back(quon_mk_int(i));
  return tuple(R, f);
}
inline rt_word doubles(rt_regs *R, std::initializer_list<double> v) {
  Refs f;
  for (double d : v) f.push_back(quon_mk_double(d));
  return tuple(R, f);
}

// The instance functions of size n applied to component records.
inline rt_word eq_record(rt_regs *R, const Refs &recs) {
  return apply(R, cls("Eq@" + type(recs.size())), recs);
}
inline rt_word ord_record(rt_regs *R, const Refs &recs) {
  return apply(R, cls("Ord@" + type(recs.size())), recs);
}
inline Refs times(unsigned n, rt_word rec) { return Refs(n, rec); }

// A method taken from a record by its selector ("compare", "==", ...).
inline rt_word select(rt_regs *R, const char *selector, rt_word record) {
  return call(R, cls(selector), {record});
}
// The same, applied to x and y.
inline rt_word use(rt_regs *R, const char *selector, rt_word record, rt_word x, rt_word y) {
  return apply(R, select(R, selector, record), {x, y});
}

}  // namespace tc
