// Helpers for the thread tests: actions backed by C++ lambdas and short
// names for the runtime's thread, mailbox and masking entries.
#pragma once

#include <sched.h>

#include <cstdlib>
#include <functional>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"
#include "quon/rt/mvar.h"
#include "quon/rt/threads.h"

namespace th {

using Fn = std::function<rt_word(rt_regs *)>;

// An action (a function of the state token) running f.
inline rt_word act(rt_regs *R, auto f) {
  return probe::function(R, "v", [f](rt_regs *R, const rt_word *) { return f(R); });
}
// A handler (exception, state token) running f.
inline rt_word handler(rt_regs *R, auto f) {
  return probe::function(R, "pv", [f](rt_regs *R, const rt_word *a) { return f(R, a[0]); });
}

inline rt_word fork(rt_regs *R, auto f) { return rt_fork(R, act(R, f), 0, 0, 0, 0); }
inline rt_word new_mvar(rt_regs *R) { return rt_newMVar(R, 0, 0, 0, 0, 0); }
inline rt_word take(rt_regs *R, rt_word m) { return rt_takeMVar(R, m, 0, 0, 0, 0); }
inline void put(rt_regs *R, rt_word m, rt_word v) { rt_putMVar(R, m, v, 0, 0, 0); }
inline rt_word read(rt_regs *R, rt_word m) { return rt_readMVar(R, m, 0, 0, 0, 0); }
inline void kill(rt_regs *R, rt_word t, rt_word exc) { rt_killThread(R, t, exc, 0, 0, 0); }
inline void kill(rt_regs *R, rt_word t) { kill(R, t, RT_EXC(rt_exc_thread_killed)); }
inline rt_word status(rt_regs *R, rt_word t) { return rt_threadStatus(R, t, 0, 0, 0, 0); }
inline rt_word masking(rt_regs *R) { return rt_getMaskingState(R, 0, 0, 0, 0, 0); }
inline rt_word mask(rt_regs *R, Fn f) { return rt_maskAsyncExceptions(R, act(R, f), 0, 0, 0, 0); }
inline rt_word mask_u(rt_regs *R, Fn f) { return rt_maskUninterruptible(R, act(R, f), 0, 0, 0, 0); }
inline rt_word unmask(rt_regs *R, Fn f) { return rt_unmaskAsyncExceptions(R, act(R, f), 0, 0, 0, 0); }
inline rt_word boxed(long n) { return quon_mk_int(n); }
inline long unboxed(rt_word v) { return static_cast<long>(quon_int(v)); }

// Waits until thread t reports status s (or has ended, when s is
// RT_THREAD_FINISHED: finished or died).
inline void await_status(rt_regs *R, rt_word t, rt_word s) {
  for (;;) {
    rt_word now = status(R, t);
    if (now == s || (s == RT_THREAD_FINISHED && now >= RT_THREAD_FINISHED)) return;
    rt_heap_safepoint(R);
    sched_yield();
  }
}
inline void join(rt_regs *R, rt_word t) { await_status(R, t, RT_THREAD_FINISHED); }

// Smaller counts under the sanitizers, which run these tests much slower.
inline long scaled(long n) { return probe::scaled(n); }

}  // namespace th
