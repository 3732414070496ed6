// Helpers for the tests of quon-prim's built-in types: exports are found by
// name through the dynamic linker, as compiled programs find them.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"

namespace prim {

inline void *export_of(const char *module, const std::string &binding, const char *kind) {
  return quon_lookup("quon-prim", module, binding.c_str(), kind);
}

// The static value of an export, with the tag bits its descriptor gives.
inline rt_word value(const char *module, const std::string &binding) {
  return probe::exported("quon-prim", module, binding);
}

inline rt_word call(rt_regs *R, rt_word f, probe::Refs args) {
  return rt_apply(R, f, args.size(), args.data());
}

// The size the dynamic symbol table records for the symbol at addr.
inline size_t symbol_size(const void *addr) {
  Dl_info info;
  ElfW(Sym) *sym = nullptr;
  if (!dladdr1(addr, &info, reinterpret_cast<void **>(&sym), RTLD_DL_SYMENT) || !sym) return 0;
  return sym->st_size;
}

// A value table of n entries: the symbol's recorded size says so (an
// AddressSanitizer build pads globals with a redzone it counts in).
inline void expect_table_of(const void *tbl, size_t n) {
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
  EXPECT_GE(symbol_size(tbl), n * sizeof(rt_word));
  EXPECT_LT(symbol_size(tbl), (n + 1) * sizeof(rt_word) + 64);
#else
  EXPECT_EQ(symbol_size(tbl), n * sizeof(rt_word));
#endif
}

// The n fields of the object r refers to.
inline probe::Refs fields(rt_word r, size_t n) {
  return probe::Refs(rt_obj_of(r)->p, rt_obj_of(r)->p + n);
}

}  // namespace prim
