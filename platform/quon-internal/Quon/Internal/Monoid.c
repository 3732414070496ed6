/* Quon.Internal.Monoid: the non-empty list (quon/internal-nulva.h). */
#include "quon/internal-nulva.h"

RT_CON_INFO(NonEmpty_con, "quon-internal:Quon.Internal.Monoid.:|", 0, 1, 2, 0);
