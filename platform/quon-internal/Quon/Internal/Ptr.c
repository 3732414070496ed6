/* Quon.Internal.Ptr: Ptr (tag 0, one word, the Addr#) (quon/internal-ptr.h). */
#include "quon/internal-ptr.h"

