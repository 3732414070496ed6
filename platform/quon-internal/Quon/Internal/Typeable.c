/* Quon.Internal.Typeable: type representations and their complete
 * evaluation (quon/internal-nulva.h); the code is in Typeable.cpp. */
#include "quon/internal-nulva.h"

#define Q(name) "quon-internal:Quon.Internal.Typeable." name


