// Quon.Classes: the code of the Eq and Ord record constructors, the
// selectors, the default methods, the Boolean operators and ip.
#include "Record.h"
#include "quon/rt/core.h"

namespace {

// Returns r evaluated; the evaluation, when one is needed, is the caller's
// last step.
#define RETURN_EVALUATED(r)                                                     \
  do {                                                                         \
    rt_word r_ = (r);                                                          \
    if (rt_tag_bits(r_)) return r_;                                            \
    [[clang::musttail]] return rt_ap_0_fast(R, r_, 0, 0, 0, 0);                \
  } while (0)

// Applies a method to two operands and evaluates its result.
rt_word call(rt_regs *R, rt_word method, rt_word x, rt_word y) {
  return rt_eval(R, rt_ap2(R, method, x, y, 0, 0));
}
bool is_true(rt_word evaluated_bool) { return qc_tag(evaluated_bool) == 1; }

}  // namespace

// ---- record constructors: the fields are stored as given.

extern "C" RT_ENTRY(EqRecord_fn) {
  return qc_new_eq(R, a0, a1);
}

extern "C" RT_ENTRY(OrdRecord_fn) {
  const rt_word f[QP_ORD_FIELDS] = {a0, a1, a2, a3, R->args[4], R->args[5], R->args[6], R->args[7]};
  return qc_new_ord(R, f);
}

// ---- selectors: the record, then its field, both evaluated.

#define SELECTOR(base, field)                                                   \
  extern "C" RT_ENTRY(base##_fn) {                                             \
    RETURN_EVALUATED(rt_field(rt_eval(R, a0), field));                         \
  }
SELECTOR(sel_ordEq, QP_ORD_EQREC)
SELECTOR(sel_compare, QP_ORD_COMPARE)
SELECTOR(sel_lt, QP_ORD_LT)
SELECTOR(sel_le, QP_ORD_LE)
SELECTOR(sel_gt, QP_ORD_GT)
SELECTOR(sel_ge, QP_ORD_GE)
SELECTOR(sel_max, QP_ORD_MAX)
SELECTOR(sel_min, QP_ORD_MIN)
SELECTOR(sel_eq, QP_EQ_EQ)
SELECTOR(sel_ne, QP_EQ_NE)

// ---- default methods: a0 the class record, a1 = x, a2 = y.  They evaluate
// no operand themselves, except the one max and min return.

#define DEFAULT(base) extern "C" RT_ENTRY(base##_fn)

DEFAULT(dflt_eq) {
  return is_true(call(R, qc_method(R, a0, QP_EQ_NE), a1, a2)) ? QC_FALSE : QC_TRUE;
}

DEFAULT(dflt_ne) {
  return is_true(call(R, qc_method(R, a0, QP_EQ_EQ), a1, a2)) ? QC_FALSE : QC_TRUE;
}

DEFAULT(dflt_compare) {
  rt_word eq = qc_method(R, qc_method(R, a0, QP_ORD_EQREC), QP_EQ_EQ);
  if (is_true(call(R, eq, a1, a2))) return QC_EQ;
  return is_true(call(R, qc_method(R, a0, QP_ORD_LE), a1, a2)) ? QC_LT : QC_GT;
}

DEFAULT(dflt_le) {
  return qc_tag(call(R, qc_method(R, a0, QP_ORD_COMPARE), a1, a2)) == 2 ? QC_FALSE : QC_TRUE;
}

DEFAULT(dflt_lt) {
  return is_true(call(R, qc_method(R, a0, QP_ORD_LE), a2, a1)) ? QC_FALSE : QC_TRUE;
}

DEFAULT(dflt_gt) {
  return is_true(call(R, qc_method(R, a0, QP_ORD_LE), a1, a2)) ? QC_FALSE : QC_TRUE;
}

DEFAULT(dflt_ge) {
  rt_word le = qc_method(R, a0, QP_ORD_LE);
  [[clang::musttail]] return rt_ap2(R, le, a2, a1, 0, 0);
}

DEFAULT(dflt_max) {
  RETURN_EVALUATED(is_true(call(R, qc_method(R, a0, QP_ORD_LE), a1, a2)) ? a2 : a1);
}

DEFAULT(dflt_min) {
  RETURN_EVALUATED(is_true(call(R, qc_method(R, a0, QP_ORD_LE), a1, a2)) ? a1 : a2);
}

// ---- Boolean operators: operands arrive unevaluated.

extern "C" RT_ENTRY(bool_and_fn) {
  if (!is_true(rt_eval(R, a0))) return QC_FALSE;
  RETURN_EVALUATED(a1);
}

extern "C" RT_ENTRY(bool_or_fn) {
  if (is_true(rt_eval(R, a0))) return QC_TRUE;
  RETURN_EVALUATED(a1);
}

extern "C" RT_ENTRY(bool_not_fn) {
  return is_true(rt_eval(R, a0)) ? QC_FALSE : QC_TRUE;
}

// The dictionary of an IP constraint is the parameter's value itself.
extern "C" RT_ENTRY(ip_fn) {
  RETURN_EVALUATED(a0);
}
