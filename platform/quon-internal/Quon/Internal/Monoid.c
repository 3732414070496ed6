/* Quon.Internal.Monoid: the Semigroup and Monoid class records and the
 * non-empty list (quon/internal-nulva.h). */
#include "quon/internal-nulva.h"

#define Q(name) "quon-internal:Quon.Internal.Monoid." name

RT_CON_INFO(SemigroupRecord_con, Q("C:Semigroup"), 0, 1, QI_SG_FIELDS, 0);
RT_CON_INFO(MonoidRecord_con, Q("C:Monoid"), 0, 1, QI_MONOID_FIELDS, 0);
RT_CON_INFO(NonEmpty_con, Q(":|"), 0, 1, 2, 0);
