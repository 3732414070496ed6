/* Control.Concurrent.Kyrn.TVar: read-modify-write helpers and weak
 * references.  Each evaluates the variable first to reach its cell. */
#include "kyrn/support.h"
#include "Control/Concurrent/Kyrn/TVar.syms.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn.TVar." name

/* modifyTVar v f: stores f applied to the old value, suspended. */
RT_ENTRY(modifyTVar_fn) {
  rt_word f = a1, cell = qi_tvar_cell(R, a0);
  rt_word old = ky_read(R, cell);
  ky_write(R, cell, rt_ap_thunk(R, f, &old, 1));
  return qp_unit();
}

/* modifyTVar' v f: stores f applied to the old value, evaluated. */
RT_ENTRY(modifyTVarS_fn) {
  rt_word f = a1, cell = qi_tvar_cell(R, a0);
  rt_word old = ky_read(R, cell);
  rt_word now = rt_eval(R, rt_ap1(R, f, old, 0, 0, 0));
  ky_write(R, cell, now);
  return qp_unit();
}

/* stateTVar v f: f s is evaluated to a pair (a, s'); s' is stored and a
 * returned, neither evaluated. */
RT_ENTRY(stateTVar_fn) {
  rt_word f = a1, cell = qi_tvar_cell(R, a0);
  rt_word s = ky_read(R, cell);
  rt_word pair = rt_eval(R, rt_ap1(R, f, s, 0, 0, 0));
  ky_write(R, cell, qp_snd(pair));
  return qp_fst(pair);
}

/* swapTVar v new: stores new, returns the old value. */
RT_ENTRY(swapTVar_fn) {
  rt_word y = a1, cell = qi_tvar_cell(R, a0);
  rt_word old = ky_read(R, cell);
  ky_write(R, cell, y);
  return old;
}

/* mkWeakTVar v fin: an IO action, outside any transaction. */
RT_ENTRY(mkWeakTVar_fn) {
  return ky_weak_variable(R, a0, a1);
}
