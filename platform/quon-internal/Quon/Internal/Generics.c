/* Quon.Internal.Generics: the constructors of the generic representation
 * types that have a run-time form (quon/internal-nulva.h). */
#include "quon/internal-generics.h"

#define Q(name) "quon-internal:Quon.Internal.Generics." name

RT_STATIC0(U1_val, U1_con);
