/* Quon.Internal.Maybe: Nothing (tag 0, one static value) and Just (tag 1,
 * one lazy field) (quon/internal-maybe.h). */
#include "quon/internal-maybe.h"

#define Q(name) "quon-internal:Quon.Internal.Maybe." name

RT_CON_INFO(Nothing_con, Q("Nothing"), 0, 2, 0, 0);
RT_CON_INFO(Just_con, Q("Just"), 1, 2, 1, 0);
RT_STATIC0(Nothing_val, Nothing_con);
