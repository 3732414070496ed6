/* Quon.Internal.MVar: MVar (tag 0, one strict field, the MVar#)
 * (quon/internal-mvar.h). */
#include "quon/internal-mvar.h"

