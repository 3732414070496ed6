// Helpers for the Quon.Classes tests: exports are reached by name, as a
// client program binds them.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"

namespace qc {

inline rt_word value(const char *module, const std::string &binding) {
  return probe::exported("quon-prim", module, binding);
}
inline rt_word cls(const std::string &binding) { return value("Quon.Classes", binding); }
inline rt_word types(const std::string &binding) { return value("Quon.Types", binding); }

// The static results.
inline rt_word False() { return types("False"); }
inline rt_word True() { return types("True"); }
inline rt_word Bool(bool b) { return b ? True() : False(); }
inline rt_word LT() { return types("LT"); }
inline rt_word EQ() { return types("EQ"); }
inline rt_word GT() { return types("GT"); }
inline rt_word Unit() { return value("Quon.Tuple", "()"); }

// Applies f to the arguments and evaluates the result.
inline rt_word call(rt_regs *R, rt_word f, std::initializer_list<rt_word> args) {
  probe::Refs a(args);
  return rt_eval(R, rt_apply(R, f, a.size(), a.data()));
}

// Field k of an evaluated constructor, as stored (tag bits kept).
inline rt_word field(rt_word r, unsigned k) { return rt_field(r, k); }

}  // namespace qc
