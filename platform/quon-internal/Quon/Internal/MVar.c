/* Quon.Internal.MVar: MVar (tag 0, one strict field, the MVar#)
 * (quon/internal-mvar.h). */
#include "quon/internal-mvar.h"

RT_CON_INFO(MVar_con, "quon-internal:Quon.Internal.MVar.MVar", 0, 1, 1, 0);
