/* Quon.Internal.Ptr: Ptr (tag 0, one word, the Addr#) (quon/internal-ptr.h). */
#include "quon/internal-ptr.h"

RT_CON_INFO(Ptr_con, "quon-internal:Quon.Internal.Ptr.Ptr", 0, 1, 0, 1);
