// stack.h: the stacks a thread runs on (runtime/stack.cpp): its native
// stack's limit, the fresh segments evaluation and application continue
// on (deeper), the switches between them, and the stack ranges of stopped
// threads and of captured continuations that the collector scans.
#pragma once

#include <cstdint>

#include "base.h"
#include "quon/rt/regs.h"
#include "thread.h"

namespace rt {

// The native stack of an attached thread (runtime/stack.cpp): sets the
// register table's evaluation limit and the overflow report; undone when
// the thread detaches.  stack_overflow raises the stack-overflow exception.
void stack_attach(rt_regs *R);
void stack_detach();
[[noreturn]] void stack_overflow(rt_regs *R);
// The limit of the stack the calling thread runs on, the look bit aside
// (other threads raise it at any moment).
inline rt_word stack_limit(rt_regs *R) {
  return __atomic_load_n(&R->stack_limit, __ATOMIC_RELAXED) & ~RT_LIMIT_LOOK;
}
// Whether the calling code has gone below it.
inline bool stack_low(rt_regs *R) {
  return RT_UNLIKELY(reinterpret_cast<rt_word>(__builtin_frame_address(0)) < stack_limit(R));
}
// Sets the calling thread's stack limit.  The look bit is set with it, as
// another thread may be raising it at the same moment: the next safe point
// looks at the pending word once, for nothing.
inline void set_stack_limit(rt_regs *R, rt_word limit) {
  __atomic_store_n(&R->stack_limit, limit | RT_LIMIT_LOOK, __ATOMIC_RELAXED);
}
// Runs fn(R, ctx) on a fresh stack segment and returns its result there;
// an exception it raises is raised again here, unchanged.  Past the
// thread's stack limit, raises the stack-overflow exception instead.
rt_word deeper(rt_regs *R, rt_word (*fn)(rt_regs *, void *), void *ctx);

// A switch from one stack to a segment, recorded on the stack it left, in
// the list of the thread's switches (innermost first).  A thread that is
// stopped while on a segment is scanned from its stack pointer to seg_hi of
// the innermost switch, then for each switch from left_sp to left_hi.
struct StackSwitch {
  StackSwitch *outer;
  uintptr_t left_sp, left_hi;  // the part of the stack left that is live
  uintptr_t seg_hi;            // top of the segment switched to
};
// Calls f(lo, hi) for each live range of a stopped thread's stacks, given
// its stack pointer and the top of its native stack.
template <class F>
void for_each_stack_range(const rt_tso *t, uintptr_t sp, uintptr_t native_hi, F &&f);

// Calls f(lo, hi) for each stack range of the continuations that control0#
// captured and nobody has applied yet: they belong to no running thread
// but their frames are live (runtime/stack.cpp).
void for_each_suspended_range(void (*f)(uintptr_t lo, uintptr_t hi, void *ctx), void *ctx);

}  // namespace rt

template <class F>
void rt::for_each_stack_range(const rt_tso *t, uintptr_t sp, uintptr_t native_hi, F &&f) {
  const StackSwitch *sw = __atomic_load_n(&t->stack_switches, __ATOMIC_ACQUIRE);
  f(sp, sw ? sw->seg_hi : native_hi);
  for (; sw; sw = sw->outer) f(sw->left_sp, sw->left_hi);
}
