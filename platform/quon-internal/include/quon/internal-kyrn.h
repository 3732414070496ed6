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

#include "quon/rt.h"
#include "Quon/Internal/Kyrn.syms.h"
#include "Quon/Internal/IO.syms.h"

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
static inline rt_word qi_tvar_box(rt_regs *R, rt_word cell) { return rt_con(R, &TVar_con, &cell, 1); }
/* Runs an action (a function of the state token) and returns its result. */
static inline rt_word qi_run(rt_regs *R, rt_word action) {
  rt_word token = 0;
  return rt_apply(R, action, 1, &token);
}

/* The IO monad's records: the same methods as Kyrn's (Quon.Internal.IO). */
extern rt_obj FunctorIO_val, ApplicativeIO_val, MonadIO_val;

/* The methods shared by the records of Kyrn and IO, and the static records
 * of a state-token monad built from them. */
#define QI_HIDDEN __attribute__((visibility("hidden")))
QI_HIDDEN extern rt_obj fmapKyrn_val, replaceKyrn_val, pureKyrn_val, apKyrn_val, liftA2Kyrn_val,
    thenKyrn_val, thenLeftKyrn_val, bindKyrn_val;
#define QI_FN(val, arity) RT_SREF(val, RT_FUN_PTAG(arity))
#define QI_TOKEN_MONAD_RECORDS(F, A, M)                                         \
  rt_obj F = {RT_DESC(FunctorRecord_con), RT_CCS_DONT_CARE,                     \
              {QI_FN(fmapKyrn_val, 3), QI_FN(replaceKyrn_val, 3)}};             \
  rt_obj A = {RT_DESC(ApplicativeRecord_con), RT_CCS_DONT_CARE,                 \
              {RT_SREF(F, 1), QI_FN(pureKyrn_val, 2), QI_FN(apKyrn_val, 3),     \
               QI_FN(liftA2Kyrn_val, 4), QI_FN(thenKyrn_val, 3),                \
               QI_FN(thenLeftKyrn_val, 3)}};                                    \
  rt_obj M = {RT_DESC(MonadRecord_con), RT_CCS_DONT_CARE,                       \
              {RT_SREF(A, 1), QI_FN(bindKyrn_val, 3), QI_FN(thenKyrn_val, 3),   \
               QI_FN(pureKyrn_val, 2)}};

#ifdef __cplusplus
}
#endif

#endif
