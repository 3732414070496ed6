/*
 * kyrn/callstack.h -- what the modules that raise errors with a call stack
 * need for its static records: quon-internal's raising functions and
 * record macros, quon-prim's I# descriptor and its unpacking of string
 * literals under the names those macros use.
 */
#ifndef KYRN_CALLSTACK_H
#define KYRN_CALLSTACK_H

#include "quon/base-internal.h"
#include "quon/prim.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
