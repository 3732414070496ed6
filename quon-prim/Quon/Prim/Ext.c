/* Quon.Prim.Ext: the running thread's allocation counter. */
#include "quon/rt/core.h"
#include "quon/rt/services.h"
#include "Quon/Prim/Ext.syms.h"

/* Takes the state token (which passes nothing) and returns the counter as
 * the one result beside it. */
RT_ENTRY(getThreadAllocationCounter_fn) {
  __attribute__((musttail)) return rt_getThreadAllocationCounter(R, 0, 0, 0, 0, 0);
}
