/* Data.ByteString.Internal: BS (quon/bytestring.h). */
#include "quon/bytestring.h"

RT_CON_INFO(BS_con, "bytestring:Data.ByteString.Internal.BS", 0, 1, 1, 2);
