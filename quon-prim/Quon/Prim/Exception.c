/* Quon.Prim.Exception: constants whose evaluation raises the runtime's
 * arithmetic exceptions.  The runtime claims each on first use and runs its
 * code; the exception that escapes leaves the constant raising it again on
 * every later evaluation. */
#include "quon/rt/core.h"
#include "Quon/Prim/Exception.syms.h"

#define RAISES(base, entry)                                                     \
  RT_ENTRY(base##_fn) {                                                        \
    __attribute__((musttail)) return entry(R, 0, 0, 0, 0, 0);                  \
  }

RAISES(raiseOverflow, rt_raiseOverflow)
RAISES(raiseUnderflow, rt_raiseUnderflow)
RAISES(raiseDivZero, rt_raiseDivZero)
