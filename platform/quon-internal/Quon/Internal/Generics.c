/* Quon.Internal.Generics: the constructors of the generic representation
 * types that have a run-time form (quon/internal-nulva.h). */
#include "quon/internal-nulva.h"

#define Q(name) "quon-internal:Quon.Internal.Generics." name

RT_CON_INFO(U1_con, Q("U1"), 0, 1, 0, 0);
RT_STATIC0(U1_val, U1_con);
RT_CON_INFO(Product_con, Q(":*:"), 0, 1, 2, 0);
RT_CON_INFO(L1_con, Q("L1"), 0, 2, 1, 0);
RT_CON_INFO(R1_con, Q("R1"), 1, 2, 1, 0);
