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

#include "quon/rt/core.h"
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

#ifdef __cplusplus
}
#endif

#endif
