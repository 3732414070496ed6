/* Quon.Internal.Kyrn: the box of a transactional variable, its equality,
 * the transactional read and the monad records of the transaction type
 * (quon/internal-kyrn.h). */
#include "TokenMonad.h"
#include "quon/internal-monad-records.h"
#include "quon/prim.h"
#include "quon/rt/stm.h"
#include "quon/rt/core.h"

#define Q(name) "quon-internal:Quon.Internal.Kyrn." name



static int same_cell(rt_regs *R, rt_word a, rt_word b) {
  rt_word ca = qi_tvar_cell(R, a);
  return ca == qi_tvar_cell(R, b);
}
RT_ENTRY(eqTVar_fn) {
  return qp_bool(same_cell(R, a0, a1));
}
RT_ENTRY(neTVar_fn) {
  return qp_bool(!same_cell(R, a0, a1));
}

RT_ENTRY(readTVar_fn) {
  rt_word cell = qi_tvar_cell(R, a0);
  __attribute__((musttail)) return rt_readTVar(R, cell, 0, 0, 0, 0);
}

/* ------------------------------------------------------ monad records */

static rt_word apply_thunk(rt_regs *R, rt_word f, rt_word x) { return rt_ap_thunk(R, f, &x, 1); }

/* fmap f m */
static RT_ENTRY(fmapKyrn_fn) {
  rt_word f = a0, x = qi_run(R, a1);
  return apply_thunk(R, f, x);
}
/* y <$ m */
static RT_ENTRY(replaceKyrn_fn) {
  rt_word y = a0;
  qi_run(R, a1);
  return y;
}
/* pure y, return y */
static RT_ENTRY(pureKyrn_fn) {
  return a0;
}
/* mf <*> mx */
static RT_ENTRY(apKyrn_fn) {
  rt_word mx = a1, f = qi_run(R, a0);
  rt_word x = qi_run(R, mx);
  return apply_thunk(R, f, x);
}
/* liftA2 g ma mb */
static RT_ENTRY(liftA2Kyrn_fn) {
  rt_word g = a0, mb = a2, a = qi_run(R, a1);
  rt_word args[2] = {a, qi_run(R, mb)};
  return rt_ap_thunk(R, g, args, 2);
}
/* ma *> mb, ma >> mb */
static RT_ENTRY(thenKyrn_fn) {
  rt_word mb = a1;
  qi_run(R, a0);
  return qi_run(R, mb);
}
/* ma <* mb */
static RT_ENTRY(thenLeftKyrn_fn) {
  rt_word mb = a1, a = qi_run(R, a0);
  qi_run(R, mb);
  return a;
}
/* m >>= k */
static RT_ENTRY(bindKyrn_fn) {
  rt_word k = a1;
  rt_word args[2] = {qi_run(R, a0), 0};
  return rt_apply(R, k, 2, args);
}

/* The methods serve IO too (Quon/Internal/IO.c): both are functions of the
 * state token. */
QN_FUN_VALUE(, fmapKyrn, fmapKyrn_fn, Q("$cfmap@Kyrn"), "ppv", 3, RT_F_TOKEN);
QN_FUN_VALUE(, replaceKyrn, replaceKyrn_fn, Q("$c<$@Kyrn"), "ppv", 3, RT_F_TOKEN);
QN_FUN_VALUE(, pureKyrn, pureKyrn_fn, Q("$cpure@Kyrn"), "pv", 2, RT_F_TOKEN);
QN_FUN_VALUE(, apKyrn, apKyrn_fn, Q("$c<*>@Kyrn"), "ppv", 3, RT_F_TOKEN);
QN_FUN_VALUE(, liftA2Kyrn, liftA2Kyrn_fn, Q("$cliftA2@Kyrn"), "pppv", 4, RT_F_TOKEN);
QN_FUN_VALUE(, thenKyrn, thenKyrn_fn, Q("$c*>@Kyrn"), "ppv", 3, RT_F_TOKEN);
QN_FUN_VALUE(, thenLeftKyrn, thenLeftKyrn_fn, Q("$c<*@Kyrn"), "ppv", 3, RT_F_TOKEN);
QN_FUN_VALUE(, bindKyrn, bindKyrn_fn, Q("$c>>=@Kyrn"), "ppv", 3, RT_F_TOKEN);

QI_TOKEN_MONAD_RECORDS(FunctorKyrn_val, ApplicativeKyrn_val, MonadKyrn_val)
