/* Quon.Internal.Ix: the record constructor of the index class
 * (quon/internal-ix.h). */
#include "quon/internal-ix.h"

