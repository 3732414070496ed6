/* Quon.Internal.Monad: the record constructors of the functor, applicative,
 * monad and fixed-point classes (quon/internal-monad-records.h). */
#include "quon/internal-monad-records.h"

#define Q(name) "quon-internal:Quon.Internal.Monad." name

