/* Quon.Internal.Void: absurd.  A value of the empty type has no
 * constructor, so evaluating it can only raise its failure. */
#include "quon/internal-void.h"
#include "quon/rt/core.h"

RT_ENTRY(absurd_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}
