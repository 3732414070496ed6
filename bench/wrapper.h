// The benchmarks' look-up of quon-prim's primop wrappers by name: the
// static value, tagged as an evaluated reference.  A name the library does
// not export stops the run.
#pragma once

#include <cstdlib>

#include "quon/rt/core.h"
#include "quon/rt/symbols.h"

inline rt_word wrapper(const char *name) {
  void *o = rt_lookup("quon-prim", "Quon.PrimopWrappers", name, "val");
  if (!o) abort();
  return rt_ref(o, rt_info_of(static_cast<rt_obj *>(o))->ptag);
}
