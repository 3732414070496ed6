/* Control.Concurrent.Kyrn.TSem: a TSem is its TVar, holding the count, an
 * Integer that may be zero or negative.  Every new count is computed before
 * it is written, so the variable never holds a suspended sum. */
#include "kyrn/support.h"
#include "quon/bignum-integer.h"
#include "Control/Concurrent/Kyrn/TSem.syms.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn.TSem." name

static rt_obj one = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {1}};
#define ONE rt_ref(&one, 1)

static rt_word add(rt_regs *R, rt_word x, rt_word y) {
  return integerAdd_fn(R, rt_ref(&integerAdd_val, 2), x, y, 0, 0);
}

RT_ENTRY(newTSem_fn) {
  return qi_tvar_box(R, ky_new(R, rt_eval(R, a0)));
}

/* Positive: a small Integer above 0, or a big positive one. */
static int positive(rt_word c) {
  switch (rt_tag_bits(c) - 1) {
    case QB_IS: return qb_small_int(c) > 0;
    case QB_IP: return 1;
    default: return 0;
  }
}

RT_ENTRY(waitTSem_fn) {
  rt_word cell = qi_tvar_cell(R, a0);
  rt_word c = ky_read_eval(R, cell);
  if (!positive(c)) ky_retry(R);
  ky_write(R, cell, integerSub_fn(R, rt_ref(&integerSub_val, 2), c, ONE, 0, 0));
  return qp_unit();
}

static rt_word signal_by(rt_regs *R, rt_word sem, rt_word n) {
  rt_word cell = qi_tvar_cell(R, sem);
  ky_write(R, cell, add(R, ky_read(R, cell), n));
  return qp_unit();
}

RT_ENTRY(signalTSem_fn) {
  return signal_by(R, a0, ONE);
}

/* signalTSemN n s: n is evaluated first; 0 leaves s alone. */
RT_ENTRY(signalTSemN_fn) {
  rt_word sem = a1, n = rt_eval(R, a0);
  if (rt_tag_bits(n) - 1 == QB_NS) {
    rt_word w = qb_small_word(n);
    if (w == 0) return qp_unit();
    if (w == 1) return signal_by(R, sem, ONE);
    return signal_by(R, sem, integerFromWordH_fn(R, rt_ref(&integerFromWordH_val, 1), w, 0, 0, 0));
  }
  rt_word digits = qb_big(n);
  return signal_by(R, sem, rt_con(R, &IP_con, &digits, 1));
}

KY_EQ_RECORD(EqTSem_val, eqTVar_val, neTVar_val);
