/* Quon.Internal.Monoid: the non-empty list (quon/internal-nulva.h). */
#include "quon/internal-monoid.h"

