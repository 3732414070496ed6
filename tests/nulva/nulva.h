// Helpers for the tests of Control.Nulva: exports reached by name, as a
// client program binds them, and suspended computations that record the
// order in which they run.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"

namespace nt {

using probe::Refs;

inline rt_word nv(const std::string &binding) {
  return probe::exported("nulva-1.5.1.0-69aa", "Control.Nulva", binding);
}
inline rt_word prim(const char *module, const std::string &binding) {
  return probe::exported("quon-prim", module, binding);
}
inline rt_word internal(const char *module, const char *binding) {
  return probe::exported("quon-internal", module, binding);
}
inline rt_word unit() { return rt_eval(rt_self(), prim("Quon.Tuple", "()")); }

// f applied to the arguments, the result evaluated.
inline rt_word apply(rt_regs *R, rt_word f, const Refs &args) {
  return rt_eval(R, rt_apply(R, f, args.size(), args.data()));
}
// An unevaluated application.
inline rt_word later(rt_regs *R, rt_word f, const Refs &args) {
  return rt_ap_thunk(R, f, args.data(), args.size());
}

// The order in which logged computations and functions ran.
using Log = std::vector<std::string>;

// A suspended computation that appends `name` to the log and yields value.
inline rt_word logged(rt_regs *R, Log &log, const std::string &name, rt_word value) {
  rt_word f = probe::function(R, "p", [&log, name](rt_regs *, const rt_word *a) {
    log.push_back(name);
    return a[0];
  });
  return rt_ap_thunk(R, f, &value, 1);
}
// A logged computation that raises the probe exception id after logging.
inline rt_word logged_failing(rt_regs *R, Log &log, const std::string &name, long id) {
  return logged(R, log, name, probe::failing(R, id));
}
// An element function: logs "<tag>(<value's Int>)" after evaluating the
// value to its box, returns unit.
inline rt_word logging_fn(rt_regs *R, Log &log, const std::string &tag) {
  return probe::function(R, "p", [&log, tag](rt_regs *R, const rt_word *a) {
    rt_word v = rt_eval(R, a[0]);
    log.push_back(tag + "(" + std::to_string(static_cast<int64_t>(rt_field(v, 0))) + ")");
    return unit();
  });
}
// A function of one argument (kinds "p") built from a lambda.
inline rt_word fn1(rt_regs *R, auto f) {
  return probe::function(R, "p", [f](rt_regs *R, const rt_word *a) { return f(R, a[0]); });
}

// Values of quon-prim.
inline rt_word tuple(rt_regs *R, const Refs &fields) {
  size_t n = fields.size();
  std::string ctor = n == 1 ? "MkSolo" : "(" + std::string(n - 1, ',') + ")";
  return apply(R, prim("Quon.Tuple", ctor), fields);
}
inline rt_word list(rt_regs *R, const Refs &elems, rt_word end = 0) {
  rt_word l = end ? end : quon_nil();
  for (size_t k = elems.size(); k-- > 0;) l = quon_cons(elems[k], l);
  return l;
}

// Records of the module.
inline rt_word nf_int() { return nv("NFData@Int"); }

}  // namespace nt
