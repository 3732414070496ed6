/* Quon.Internal.Maybe: Nothing (tag 0, one static value) and Just (tag 1,
 * one lazy field) (quon/internal-maybe.h). */
#include "quon/internal-maybe.h"

#define Q(name) "quon-internal:Quon.Internal.Maybe." name

RT_STATIC0(Nothing_val, Nothing_con);
