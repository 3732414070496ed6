/* Control.Concurrent.Kyrn.TMVar: a TMVar is its TVar, holding Nothing when
 * empty and Just x when full.  Every write stores a fresh Just or the
 * Nothing value; blocking is a retry. */
#include "kyrn/support.h"
#include "Control/Concurrent/Kyrn/TMVar.syms.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn.TMVar." name

/* The content of the box, evaluated, and its cell. */
static rt_word content(rt_regs *R, rt_word box, rt_word *cell) {
  *cell = qi_tvar_cell(R, box);
  return ky_read_eval(R, *cell);
}

/* newTMVar and newTMVarIO run the same steps. */
static rt_word new_full(rt_regs *R, rt_word y) { return qi_tvar_box(R, ky_new(R, qi_just(R, y))); }
static rt_word new_empty(rt_regs *R) { return qi_tvar_box(R, ky_new(R, qi_nothing())); }

RT_ENTRY(newTMVar_fn) { return new_full(R, a0); }
RT_ENTRY(newTMVarIO_fn) { return new_full(R, a0); }
RT_ENTRY(newEmptyTMVar_fn) { return new_empty(R); }
RT_ENTRY(newEmptyTMVarIO_fn) { return new_empty(R); }

RT_ENTRY(takeTMVar_fn) {
  rt_word cell, m = content(R, a0, &cell);
  if (!qi_is_just(m)) ky_retry(R);
  ky_write(R, cell, qi_nothing());
  return qi_from_just(m);
}

RT_ENTRY(tryTakeTMVar_fn) {
  rt_word cell, m = content(R, a0, &cell);
  if (!qi_is_just(m)) return qi_nothing();
  ky_write(R, cell, qi_nothing());
  return m;
}

RT_ENTRY(putTMVar_fn) {
  rt_word y = a1, cell, m = content(R, a0, &cell);
  if (qi_is_just(m)) ky_retry(R);
  ky_write(R, cell, qi_just(R, y));
  return qp_unit();
}

RT_ENTRY(tryPutTMVar_fn) {
  rt_word y = a1, cell, m = content(R, a0, &cell);
  if (qi_is_just(m)) return qp_bool(0);
  ky_write(R, cell, qi_just(R, y));
  return qp_bool(1);
}

RT_ENTRY(readTMVar_fn) {
  rt_word cell, m = content(R, a0, &cell);
  if (!qi_is_just(m)) ky_retry(R);
  return qi_from_just(m);
}

/* The Maybe as stored, not evaluated. */
RT_ENTRY(tryReadTMVar_fn) {
  __attribute__((musttail)) return readTVar_fn(R, rt_ref(&readTVar_val, 2), a0, 0, 0, 0);
}

RT_ENTRY(swapTMVar_fn) {
  rt_word y = a1, cell, m = content(R, a0, &cell);
  if (!qi_is_just(m)) ky_retry(R);
  ky_write(R, cell, qi_just(R, y));
  return qi_from_just(m);
}

RT_ENTRY(writeTMVar_fn) {
  rt_word y = a1, cell = qi_tvar_cell(R, a0);
  ky_write(R, cell, qi_just(R, y));
  return qp_unit();
}

RT_ENTRY(isEmptyTMVar_fn) {
  rt_word cell, m = content(R, a0, &cell);
  return qp_bool(!qi_is_just(m));
}

/* mkWeakTMVar box fin: as mkWeakTVar, the box being its variable. */
RT_ENTRY(mkWeakTMVar_fn) {
  return ky_weak_variable(R, a0, a1);
}

KY_EQ_RECORD(EqTMVar_val, eqTVar_val, neTVar_val);
