/* Quon.Prim.Ext: the running thread's allocation counter. */
#include "quon/rt/core.h"
#include "quon/rt/services.h"
#include "Quon/Prim/Ext.syms.h"

/* Takes the state token (which passes nothing) and returns the counter as
 * the one result beside it. */
RT_ENTRY(getThreadAllocationCounter_fn) {
  (void)self, (void)a0, (void)a1, (void)a2, (void)a3;
  __attribute__((musttail)) return rt_getThreadAllocationCounter(R, 0, 0, 0, 0, 0);
}
