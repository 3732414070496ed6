/* Quon.Internal.Stack: call stacks and source locations (quon/base-internal.h). */
#include "quon/base-internal.h"

#define Q(name) "quon-internal:Quon.Internal.Stack." name

RT_CON_INFO(EmptyCallStack_con, Q("EmptyCallStack"), 0, 3, 0, 0);
RT_CON_INFO(PushCallStack_con, Q("PushCallStack"), 1, 3, QI_PUSH_FIELDS, 0);
RT_CON_INFO(FreezeCallStack_con, Q("FreezeCallStack"), 2, 3, 1, 0);
RT_STATIC0(EmptyCallStack_val, EmptyCallStack_con);
RT_CON_INFO(SrcLoc_con, Q("SrcLoc"), 0, 1, QI_LOC_FIELDS, 0);
