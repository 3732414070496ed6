/*
 * kyrn/callstack.h -- what the modules that raise errors with a call stack
 * need for its static records: quon-internal's raising functions and
 * record macros, quon-prim's I# descriptor and its unpacking of string
 * literals under the names those macros use.
 */
#ifndef KYRN_CALLSTACK_H
#define KYRN_CALLSTACK_H

#include "quon/base-internal.h"
#include "Quon/CString.syms.h"
#include "Quon/Types.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info qp_I_con;
extern rt_obj unpack_val;
RT_ENTRY(unpack_fn);

#ifdef __cplusplus
}
#endif

#endif
