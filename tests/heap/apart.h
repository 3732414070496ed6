// What the tests of the barriers share: each store runs on a thread of its
// own that has ended before the collection that checks it, so no stack or
// register keeps what it stored.
#pragma once

#include <atomic>
#include <functional>

#include "probes.h"
#include "quon/rt/heap.h"
#include "quon/rt/mvar.h"
#include "quon/rt/threads.h"

namespace barriers {

inline bool starts_object(const void *p) { return rt_heap_object_start(p) == p; }

// Runs f on an attached thread of its own, which has detached when this
// returns: nothing of f's stack or registers is a root afterwards.
inline void apart(const std::function<void(rt_regs *)> &f) {
  probe::on_small_stack(1 << 20, [&] { f(rt_self()); });
}

// Calls a wrapper's code with its arguments (the token passes nothing).
inline rt_word call(rt_regs *R, const char *name, rt_word a0 = 0, rt_word a1 = 0, rt_word a2 = 0) {
  rt_word f = probe::exported("quon-prim", "Quon.PrimopWrappers", name);
  return rt_info_ref(f)->entry(R, f, a0, a1, a2, 0);
}

// Forks a thread that waits on a mailbox nobody else holds; told becomes 1
// when it is told it waits for nothing (2 for any other exception).
inline rt_word fork_stuck(rt_regs *R, std::atomic<int> &told) {
  rt_word body = probe::function(R, "v", [&told](rt_regs *R, const rt_word *) {
    rt_word box = rt_newMVar(R, 0, 0, 0, 0, 0);  // nobody else ever holds it
    try {
      rt_takeMVar(R, box, 0, 0, 0, 0);
    } catch (rt::Raise &e) {
      R->in_flight = 0;
      told = rt_obj_of(rt_exc_value(e.exc)) == &rt_exc_blocked_mvar ? 1 : 2;
    }
    return rt_word{0};
  });
  return rt_fork(R, body, 0, 0, 0, 0);
}

}  // namespace barriers
