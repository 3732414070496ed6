/* Quon.Internal.Weak: Weak (tag 0, one strict field, the Weak#)
 * (quon/internal-weak.h). */
#include "quon/internal-weak.h"
