/* Quon.Internal.Ix: the record constructor of the index class
 * (quon/internal-ix.h). */
#include "quon/internal-ix.h"

RT_CON_INFO(IxRecord_con, "quon-internal:Quon.Internal.Ix.C:Ix", 0, 1, QI_IX_FIELDS, 0);
