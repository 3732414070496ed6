// Helpers for the tests of quon-prim's built-in types: exports are found by
// name through the dynamic linker, as compiled programs find them.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "probes.h"

namespace prim {

inline void *export_of(const char *module, const std::string &binding, const char *kind) {
  return quon_lookup("quon-prim", module, binding.c_str(), kind);
}

// The static value of an export, with the tag bits its descriptor gives.
inline rt_word value(const char *module, const std::string &binding) {
  rt_word v = quon_value("quon-prim", module, binding.c_str());
  EXPECT_NE(v, 0u) << module << "." << binding << " is not exported";
  return v;
}

inline rt_word call(rt_regs *R, rt_word f, std::vector<rt_word> args) {
  return rt_apply(R, f, args.size(), args.data());
}

// The size the dynamic symbol table records for the symbol at addr.
inline size_t symbol_size(const void *addr) {
  Dl_info info;
  ElfW(Sym) *sym = nullptr;
  if (!dladdr1(addr, &info, reinterpret_cast<void **>(&sym), RTLD_DL_SYMENT) || !sym) return 0;
  return sym->st_size;
}

// The n fields of the object r refers to.
inline std::vector<rt_word> fields(rt_word r, size_t n) {
  return std::vector<rt_word>(rt_obj_of(r)->p, rt_obj_of(r)->p + n);
}

}  // namespace prim
