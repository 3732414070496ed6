/* Quon.Internal.List: list concatenation (quon/internal-list.h). */
#include "quon/internal-list.h"
#include "quon/prim.h"
#include "quon/rt/core.h"

RT_ENTRY(append_fn) {
  rt_word xs = rt_eval(R, a0);
  /* An empty xs ends the walk: ys is evaluated in a tail call. */
  if (qp_is_nil(xs)) __attribute__((musttail)) return rt_ap_0_fast(R, a1, 0, 0, 0, 0);
  rt_word rest[2] = {qp_tail(xs), a1};
  rt_word cell[2] = {qp_head(xs), 0};
  /* The tail is a suspended append, so [1,2] ++ ys yields 1 : ([2] ++ ys), one cell per demand. */
  cell[1] = rt_ap_thunk(R, QN_REF(append), rest, 2);
  return qp_cons(R, cell[0], cell[1]);
}
