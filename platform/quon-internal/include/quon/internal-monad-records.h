/*
 * quon/internal-monad-records.h -- the class records of quon-internal's monad
 * hierarchy (Quon.Internal.Monad), for every library that builds or reads
 * one.  Each is one constructor, tag 0 (tag bits 1), superclass record
 * first, then the methods:
 *   C:Functor      fmap, <$
 *   C:Applicative  the Functor record, pure, <*>, liftA2, *>, <*
 *   C:Monad        the Applicative record, >>=, >>, return
 *   C:MonadFix     the Monad record, mfix
 */
#ifndef QUON_INTERNAL_MONAD_RECORDS_H
#define QUON_INTERNAL_MONAD_RECORDS_H

#include "quon/rt/object.h"
#include "Quon/Internal/Monad.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum qi_functor_field { QI_FMAP, QI_REPLACE, QI_FUNCTOR_FIELDS };
enum qi_applicative_field {
  QI_APP_FUNCTOR, QI_PURE, QI_AP, QI_LIFTA2, QI_THEN_R, QI_THEN_L, QI_APPLICATIVE_FIELDS
};
enum qi_monad_field { QI_MONAD_APPLICATIVE, QI_BIND, QI_THEN, QI_RETURN, QI_MONAD_FIELDS };
enum qi_monadfix_field { QI_MONADFIX_MONAD, QI_MFIX, QI_MONADFIX_FIELDS };

extern const rt_info FunctorRecord_con, ApplicativeRecord_con, MonadRecord_con,
    MonadFixRecord_con;

/* Static records (C static data).  QI_FN: a static function value of the
 * given arity, tagged as an evaluated reference.  QI_MONAD_RECORDS: the
 * Functor record F, the Applicative record A over it and the Monad record M
 * over that, whose return is pure; the methods are tagged static references,
 * `storage` that of F and A (M is external). */
#define QI_FN(val, arity) RT_SREF(val, RT_FUN_PTAG(arity))
#define QI_MONAD_RECORDS(storage, F, A, M, fmap, replace, pure, ap, liftA2, then_r, then_l, bind, \
                         then)                                                   \
  storage rt_obj F = {RT_DESC(FunctorRecord_con), RT_CCS_DONT_CARE, {fmap, replace}}; \
  storage rt_obj A = {RT_DESC(ApplicativeRecord_con), RT_CCS_DONT_CARE,        \
                      {RT_SREF(F, 1), pure, ap, liftA2, then_r, then_l}};        \
  rt_obj M = {RT_DESC(MonadRecord_con), RT_CCS_DONT_CARE, {RT_SREF(A, 1), bind, then, pure}}

#ifdef __cplusplus
}
#endif

#endif
