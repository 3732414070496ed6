/* Quon.Prim.Panic: compiled code that reaches a state it cannot be in ends
 * the process here, through the runtime.  Nothing is raised, so nothing can
 * catch it; the message address is passed on unread. */
#include "quon/rt/core.h"
#include "Quon/Prim/Panic.syms.h"

RT_ENTRY(panicError_fn) {
  __attribute__((musttail)) return rt_panic(R, a0, 0, 0, 0, 0);
}

RT_ENTRY(absentError_fn) {
  __attribute__((musttail)) return rt_absentError(R, a0, 0, 0, 0, 0);
}

/* A missing constraint is reported as any other absent argument. */
RT_ENTRY(absentConstraintError_fn) {
  __attribute__((musttail)) return absentError_fn(R, RT_SREF(absentError_val, 1), a0, 0, 0, 0);
}

/* A constant: the runtime claims it on first use and then runs this code,
 * which never returns. */
static const char absent_sum_field[] = "entered absent sum field!";
RT_ENTRY(absentSumFieldError_fn) {
  __attribute__((musttail)) return rt_panic(R, (rt_word)absent_sum_field, 0, 0, 0, 0);
}
