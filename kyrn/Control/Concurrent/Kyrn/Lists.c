/* List steps and suspended computations shared by the queues. */
#include "kyrn/support.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn." name

/* The list walked is most often one that another thread wrote, cell after
 * cell from its own allocation buffer (a queue's write list): each cell is
 * a load from another core's cache, and each depends on the last.  Those
 * cells lie at a nearly fixed distance from each other, so the walk asks
 * for the cell eight steps on at the distance of the last step: the loads
 * overlap instead of waiting one for the other.  A guess that misses costs
 * one instruction (a prefetch never faults). */
rt_word ky_reverse_onto(rt_regs *R, rt_word list, rt_word acc) {
  rt_word l = rt_eval(R, list);
  while (!qp_is_nil(l)) {
    acc = qp_cons(R, qp_head(l), acc);
    rt_word next = rt_eval(R, qp_tail(l));
    __builtin_prefetch((const char *)next + 8 * (intptr_t)(next - l));
    l = next;
  }
  return acc;
}

rt_word ky_split_reversed(rt_regs *R, rt_word list, const char *if_empty) {
  rt_word rev = ky_reverse_onto(R, list, qp_nil());
  if (qp_is_nil(rev)) rt_raise_error(R, if_empty);
  return qp_pair(R, qp_head(rev), qp_tail(rev));
}

rt_word ky_refill(rt_regs *R, rt_word ys, const rt_info *split, int remove, rt_word *read_list) {
  rt_word rest = qp_tail(ys);
  if (qp_is_nil(rest)) {  /* a tail still suspended goes the deferred way */
    *read_list = remove ? rest : ys;
    return qp_head(ys);
  }
  rt_word split_fv[KY_REFILL_FVS] = {[KY_REFILL_WRITE_LIST] = ys};
  rt_word sel_fv[KY_SEL_FVS] = {[KY_SEL_PAIR] = rt_thunk(R, split, split_fv, KY_REFILL_FVS)};
  rt_word z = rt_thunk(R, &ky_sel_fst_info, sel_fv, KY_SEL_FVS);
  rt_word zs = rt_thunk(R, &ky_sel_snd_info, sel_fv, KY_SEL_FVS);
  *read_list = remove ? zs : qp_cons(R, z, zs);
  return z;
}

static RT_ENTRY(selFst_fn) {
  rt_word p = rt_eval(R, ky_thunk_fv(self, KY_SEL_PAIR));
  __attribute__((musttail)) return rt_ap_0_fast(R, qp_fst(p), 0, 0, 0, 0);
}
KY_THUNK_INFO(ky_sel_fst_info, selFst_fn, Q("sel_0"), KY_SEL_FVS);
static RT_ENTRY(selSnd_fn) {
  rt_word p = rt_eval(R, ky_thunk_fv(self, KY_SEL_PAIR));
  __attribute__((musttail)) return rt_ap_0_fast(R, qp_snd(p), 0, 0, 0, 0);
}
KY_THUNK_INFO(ky_sel_snd_info, selSnd_fn, Q("sel_1"), KY_SEL_FVS);

/* xs followed by the reversal of ys: the spine of xs is copied in front of
 * the reversal, or xs itself is the result when ys is empty. */
static RT_ENTRY(appendReversed_fn) {
  rt_word xs = ky_thunk_fv(self, KY_APPEND_FRONT), ys = ky_thunk_fv(self, KY_APPEND_REVERSED);
  rt_word rest = ky_reverse_onto(R, ys, qp_nil());
  if (qp_is_nil(rest)) return rt_eval(R, xs);
  return ky_reverse_onto(R, ky_reverse_onto(R, xs, qp_nil()), rest);
}
KY_THUNK_INFO(ky_append_reversed_info, appendReversed_fn, Q("flush"), KY_APPEND_FVS);

/* The second alternative of the try-forms. */
static RT_ENTRY(returnNothing_fn) { return qi_nothing(); }
QN_FUN_VALUE(static, returnNothing, returnNothing_fn, Q("returnNothing"), "v", 1, RT_F_TOKEN);
const rt_word ky_return_nothing = RT_SREF(returnNothing_val, 1);
