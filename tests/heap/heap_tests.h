// What the heap's test files share: the heap's own answer to "does an
// object start here?", threads whose stacks are gone by the time a
// collection runs, and calls of the primitive wrappers.
#pragma once

#include <functional>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"

namespace heap_tests {

inline bool starts_object(const void *p) { return rt_heap_object_start(p) == p; }

// Runs f on an attached thread of its own, which has detached when this
// returns: nothing of f's stack or registers is a root afterwards.
inline void apart(const std::function<void(rt_regs *)> &f) {
  probe::on_small_stack(1 << 20, [&] { f(rt_self()); });
}

inline rt_word wrapper(const char *name) { return probe::exported("quon-prim", "Quon.PrimopWrappers", name); }
// Calls a wrapper's code with its arguments (the token passes nothing).
inline rt_word call(rt_regs *R, const char *name, rt_word a0 = 0, rt_word a1 = 0, rt_word a2 = 0) {
  rt_word f = wrapper(name);
  return rt_info_ref(f)->entry(R, f, a0, a1, a2, 0);
}

}  // namespace heap_tests
