/* Control.Monad.Kyrn: the guard check, the fixed point of Kyrn and its
 * result box Kyrnret. */
#include "kyrn/support.h"
#include "quon/internal-monad-records.h"
#include "Control/Monad/Kyrn.syms.h"

#define Q(name) KYRN_PACKAGE ":Control.Monad.Kyrn." name

/* check b: retry unless b is True. */
RT_ENTRY(check_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  if (rt_tag_bits(rt_eval(R, a0)) - 1 == 0) ky_retry(R);
  return qp_unit();
}

/* Kyrnret: the state token (no width), then the value. */
RT_ENTRY(Kyrnret_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  return rt_con(R, &Kyrnret_con, &a0, 1);
}

/* The suspended result of mfix: runs f v in the running transaction and
 * boxes the result; v is the selection of its own value field. */
static RT_ENTRY(mfixResult_fn) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  rt_word args[2] = {ky_thunk_fv(self, 1), 0};
  rt_word x = rt_apply(R, ky_thunk_fv(self, 0), 2, args);
  return rt_con(R, &Kyrnret_con, &x, 1);
}
static KY_THUNK_INFO(mfixResult_info, mfixResult_fn, Q("mfix.result"), 2);
static RT_ENTRY(mfixValue_fn) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  rt_word box = rt_eval(R, ky_thunk_fv(self, 0));
  __attribute__((musttail)) return rt_ap_0_fast(R, rt_field(box, 0), 0, 0, 0, 0);
}
static KY_THUNK_INFO(mfixValue_info, mfixValue_fn, Q("mfix.value"), 1);

RT_ENTRY(mfix_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word fv[2] = {a0, 0};
  rt_word result = rt_thunk(R, &mfixResult_info, fv, 2);
  rt_word value = rt_thunk(R, &mfixValue_info, &result, 1);
  rt_obj_of(result)->p[2] = value;  /* tie the knot before anyone sees it */
  return rt_field(rt_eval(R, result), 0);
}

rt_obj MonadFixKyrn_val = {RT_DESC(MonadFixRecord_con), RT_CCS_DONT_CARE,
                           {RT_SREF(MonadKyrn_val, 1), RT_SREF(mfix_val, 2)}};
