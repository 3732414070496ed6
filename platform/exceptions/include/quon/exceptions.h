/*
 * quon/exceptions.h -- the part of the outside exceptions library that the
 * deliverables here use: package "exceptions", module Control.Monad.Catch,
 * its IO instances only.  Every operation takes a call stack first; only
 * throwM raises anything of its own, so only its call stack reaches an
 * exception.
 *
 *   try             call stack, action, token -> Right of the action's
 *                   result, or Left of any exception it raised
 *   throwM          call stack, exception, token: raises the exception
 *                   carrying the call stack (rt_exc_with_stack: one that
 *                   already carries a call stack is raised as it is)
 *   generalBracket  call stack, acquire, release, use, token -> the pair of
 *                   use's and release's results.  acquire runs with
 *                   asynchronous exceptions masked (interruptibly, unless
 *                   the caller masked otherwise), use is applied to the
 *                   resource in the caller's masking state, release is
 *                   applied, masked, to the resource and an ExitCase:
 *   ExitCaseSuccess    tag 0, use's result
 *   ExitCaseException  tag 1, the exception use raised; raised again after
 *                      release
 *   ExitCaseAbort      tag 2, no fields (one static value; IO never aborts)
 *
 * qx_action builds an IO action (a function of the token alone) that runs
 * run(R, ctx): C and C++ code of our libraries hands it to the runtime's
 * masking entries.  ctx must outlive every run of the action.
 */
#ifndef QUON_EXCEPTIONS_H
#define QUON_EXCEPTIONS_H

#include "quon/export.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/exception.h"
#include "Control/Monad/Catch.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info ExitCaseSuccess_con, ExitCaseException_con, ExitCaseAbort_con;
extern rt_obj ExitCaseAbort_val;
extern const rt_info try_info, throwM_info, generalBracket_info;
extern rt_obj try_val, throwM_val, generalBracket_val;
RT_ENTRY(try_fn);
RT_ENTRY(throwM_fn);
RT_ENTRY(generalBracket_fn);

typedef rt_word (*qx_run)(rt_regs *R, void *ctx);
QN_EXPORT rt_word qx_action(rt_regs *R, qx_run run, void *ctx);

#ifdef __cplusplus
}

#include <type_traits>

/* Runs body (a callable of rt_regs *) with asynchronous exceptions masked
 * interruptibly when the thread runs unmasked, else in its current state. */
template <class F>
rt_word qx_masked(rt_regs *R, F &&body) {
  if (R->mask != RT_UNMASKED) return body(R);
  // Masked in place, without an action for the masking entry: the state
  // comes back on return and on exception, and unmasking is a safe point.
  R->mask = RT_MASKED_INTERRUPTIBLE;
  rt_word res;
  try {
    res = body(R);
  } catch (...) {
    R->mask = RT_UNMASKED;
    throw;
  }
  R->mask = RT_UNMASKED;
  if (__atomic_load_n(&R->pending, __ATOMIC_RELAXED)) rt_safePoint(R);
  return res;
}
/* Runs body in the masking state `state`, from a masked region. */
template <class F>
rt_word qx_in_state(rt_regs *R, uint32_t state, F &&body) {
  if (state != RT_UNMASKED || R->mask == RT_UNMASKED) return body(R);
  auto run = [](rt_regs *R2, void *ctx) -> rt_word { return (*static_cast<std::remove_reference_t<F> *>(ctx))(R2); };
  return rt_unmaskAsyncExceptions(R, qx_action(R, run, &body), 0, 0, 0, 0);
}
#endif

#endif
