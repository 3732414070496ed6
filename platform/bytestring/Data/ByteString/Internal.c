/* Data.ByteString.Internal: BS (quon/bytestring.h). */
#include "quon/bytestring.h"

