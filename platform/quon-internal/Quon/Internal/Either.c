/* Quon.Internal.Either: Left (tag 0) and Right (tag 1), each one lazy
 * field (quon/internal-either.h). */
#include "quon/internal-either.h"

#define Q(name) "quon-internal:Quon.Internal.Either." name

RT_CON_INFO(Left_con, Q("Left"), 0, 2, 1, 0);
RT_CON_INFO(Right_con, Q("Right"), 1, 2, 1, 0);
