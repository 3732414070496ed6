/* Control.Monad.Kyrn: the guard check, the fixed point of Kyrn and its
 * result box Kyrnret. */
#include "kyrn/support.h"
#include "quon/internal-monad-records.h"
#include "Control/Monad/Kyrn.syms.h"

#define Q(name) KYRN_PACKAGE ":Control.Monad.Kyrn." name

/* check b: retry unless b is True. */
RT_ENTRY(check_fn) {
  if (!qp_is_true(rt_eval(R, a0))) ky_retry(R);
  return qp_unit();
}

/* Kyrnret: the state token (no width), then the value. */
enum { KYRNRET_VALUE, KYRNRET_FIELDS };
RT_ENTRY(Kyrnret_fn) {
  rt_word f[KYRNRET_FIELDS] = {[KYRNRET_VALUE] = a0};
  return rt_con(R, &Kyrnret_con, f, KYRNRET_FIELDS);
}

/* The suspended result of mfix: runs f v in the running transaction and
 * boxes the result; v is the selection of its own value field. */
enum { RESULT_F, RESULT_V, RESULT_FVS };
static RT_ENTRY(mfixResult_fn) {
  rt_word args[2] = {ky_thunk_fv(self, RESULT_V), 0};
  rt_word x = rt_apply(R, ky_thunk_fv(self, RESULT_F), 2, args);
  rt_word f[KYRNRET_FIELDS] = {[KYRNRET_VALUE] = x};
  return rt_con(R, &Kyrnret_con, f, KYRNRET_FIELDS);
}
static KY_THUNK_INFO(mfixResult_info, mfixResult_fn, Q("mfix.result"), RESULT_FVS);
enum { VALUE_RESULT, VALUE_FVS };
static RT_ENTRY(mfixValue_fn) {
  rt_word box = rt_eval(R, ky_thunk_fv(self, VALUE_RESULT));
  __attribute__((musttail)) return rt_ap_0_fast(R, rt_field(box, KYRNRET_VALUE), 0, 0, 0, 0);
}
static KY_THUNK_INFO(mfixValue_info, mfixValue_fn, Q("mfix.value"), VALUE_FVS);

RT_ENTRY(mfix_fn) {
  rt_word result_fv[RESULT_FVS] = {[RESULT_F] = a0, [RESULT_V] = 0};
  rt_word result = rt_thunk(R, &mfixResult_info, result_fv, RESULT_FVS);
  rt_word value_fv[VALUE_FVS] = {[VALUE_RESULT] = result};
  rt_word value = rt_thunk(R, &mfixValue_info, value_fv, VALUE_FVS);
  rt_thunk_of(result)->fv[RESULT_V] = value;  /* tie the knot before anyone sees it */
  return rt_field(rt_eval(R, result), KYRNRET_VALUE);
}

rt_obj MonadFixKyrn_val = {RT_DESC(MonadFixRecord_con), RT_CCS_DONT_CARE,
                           {RT_SREF(MonadKyrn_val, 1), RT_SREF(mfix_val, 2)}};
