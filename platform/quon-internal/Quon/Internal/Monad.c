/* Quon.Internal.Monad: the record constructors of the functor, applicative,
 * monad and fixed-point classes (quon/internal-monad-records.h). */
#include "quon/internal-monad-records.h"

#define Q(name) "quon-internal:Quon.Internal.Monad." name

RT_CON_INFO(FunctorRecord_con, Q("C:Functor"), 0, 1, QI_FUNCTOR_FIELDS, 0);
RT_CON_INFO(ApplicativeRecord_con, Q("C:Applicative"), 0, 1, QI_APPLICATIVE_FIELDS, 0);
RT_CON_INFO(MonadRecord_con, Q("C:Monad"), 0, 1, QI_MONAD_FIELDS, 0);
RT_CON_INFO(MonadFixRecord_con, Q("C:MonadFix"), 0, 1, QI_MONADFIX_FIELDS, 0);
