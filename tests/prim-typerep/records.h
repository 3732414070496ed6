// Reading quon-prim's static type records back: lookup by name, the fields
// of TyCon, Module and TrName records, kinds rendered in the notation
// Type, a -> b, T x y, k0, TYPE IntRep, and the library's exported symbols
// read from its ELF dynamic symbol table.
#pragma once

#include <string>
#include <vector>

#include "quon/rt/core.h"

namespace typerep {

// Exports of quon-prim by module and binding ("tycon:Int#", "module:Quon.Tuple",
// "kind:Type"): the static value, with the tag bits of an evaluated record.
rt_word value(const char *module, const std::string &binding);
rt_word tycon(const char *module, const std::string &name);  // held in module
rt_word kind(const std::string &name);                       // shared, in Quon.Types
rt_word module_record(const char *holder, const char *name);

// TyCon fields (reference fields first, then the words).
inline rt_word tc_module(rt_word t) { return rt_field(t, 0); }
inline rt_word tc_name(rt_word t) { return rt_field(t, 1); }
inline rt_word tc_kind(rt_word t) { return rt_field(t, 2); }
inline uint64_t tc_w1(rt_word t) { return rt_field(t, 3); }
inline uint64_t tc_w2(rt_word t) { return rt_field(t, 4); }
inline int64_t tc_kvars(rt_word t) { return (int64_t)rt_field(t, 5); }
// The bytes of a TrNameS record.
inline const char *trname_text(rt_word n) { return (const char *)rt_field(n, 0); }
inline std::string tc_text(rt_word t) { return trname_text(tc_name(t)); }
inline std::string module_text(rt_word m) { return trname_text(rt_field(m, 1)); }

// A kind in the notation above.  "Type", "Constraint" and "TYPE r" are
// written only for the shared records themselves; an equal copy is written
// "copy:..." so that a test comparing texts also checks the sharing.
std::string render(rt_word kind);

struct Export {
  std::string module, binding, kind;
};
// Every symbol quon-prim defines, decoded; read from the library file.
std::vector<Export> exports();

}  // namespace typerep
