/* Quon.Internal.Stack: call stacks and source locations (quon/base-internal.h). */
#include "quon/base-internal.h"

#define Q(name) "quon-internal:Quon.Internal.Stack." name

RT_STATIC0(EmptyCallStack_val, EmptyCallStack_con);
