/* Quon.Internal.Either: Left (tag 0) and Right (tag 1), each one lazy
 * field (quon/internal-either.h). */
#include "quon/internal-either.h"

#define Q(name) "quon-internal:Quon.Internal.Either." name

