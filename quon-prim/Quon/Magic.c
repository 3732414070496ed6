/* Quon.Magic: evaluation control, the state-token runner and the selector of
 * the constructor-tag class. */
#include "quon/rt/core.h"
#include "Quon/Magic.syms.h"

/* Functions that are the identity at run time: calling one is evaluating its
 * argument, so control passes to the evaluator.  dataToTag# is the selector
 * of a class whose record is its one method, which makes it one of them. */
#define EVALUATES(base)                                                         \
  RT_ENTRY(base##_fn) {                                                        \
    if (rt_tag_bits(a0)) return a0;                                            \
    __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);          \
  }

EVALUATES(inline)
EVALUATES(noinline)
EVALUATES(lazy)
EVALUATES(oneShot)
EVALUATES(dataToTag)

/* runRW#: applies its argument to the world-state token, which passes
 * nothing; every result, unboxed ones included, goes back as it comes. */
RT_ENTRY(runRW_fn) {
  __attribute__((musttail)) return rt_ap1(R, a0, 0, 0, 0, 0);
}
