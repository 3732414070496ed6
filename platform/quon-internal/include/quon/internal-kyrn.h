/*
 * quon/internal-kyrn.h -- the transaction type of quon-internal
 * (Quon.Internal.Kyrn).
 *
 * An action of Kyrn is, like one of IO, a function whose last argument is
 * the state token; it runs inside the running thread's transaction (the
 * runtime's atomically#).
 *   TVar          tag 0, one field: the runtime's cell (TVar#)
 *   eqTVar, neTVar   two variables are equal when their cells are the same
 *                 object; both evaluate the first variable, then the second
 *   readTVar      variable, token: evaluates the variable and reads its
 *                 cell in the transaction
 *   Functor@Kyrn, Applicative@Kyrn, Monad@Kyrn   static class records
 *                 (quon/internal-monad-records.h): each method runs its actions in
 *                 order and builds suspended applications for fmap, <*>
 *                 and liftA2
 */
#ifndef QUON_INTERNAL_KYRN_H
#define QUON_INTERNAL_KYRN_H

#include "quon/internal-box.h"
#include "quon/rt/core.h"
#include "Quon/Internal/Kyrn.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info TVar_con;
extern const rt_info eqTVar_info, neTVar_info, readTVar_info;
extern rt_obj eqTVar_val, neTVar_val, readTVar_val;
extern rt_obj FunctorKyrn_val, ApplicativeKyrn_val, MonadKyrn_val;
RT_ENTRY(eqTVar_fn);
RT_ENTRY(neTVar_fn);
RT_ENTRY(readTVar_fn);

/* The cell of a variable (evaluated first). */
static inline rt_word qi_tvar_cell(rt_regs *R, rt_word tvar) { return rt_field(rt_eval(R, tvar), 0); }
/* A fresh box around a cell. */
QI_BOX(qi_tvar_box, TVar_con)
/* Runs an action (a function of the state token) and returns its result. */
static inline rt_word qi_run(rt_regs *R, rt_word action) {
  rt_word token = 0;
  return rt_apply(R, action, 1, &token);
}

#ifdef __cplusplus
}
#endif

#endif
