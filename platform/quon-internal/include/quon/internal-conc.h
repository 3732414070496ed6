/*
 * quon/internal-conc.h -- thread identities and string equality of
 * quon-internal (Quon.Internal.Conc).
 *   ThreadId    tag 0, one field: the runtime's ThreadId# (an rt_tso)
 *   eqString    two character lists -> True when equal; evaluates both only
 *               as far as the first difference
 */
#ifndef QUON_INTERNAL_CONC_H
#define QUON_INTERNAL_CONC_H

#include "quon/rt/object.h"
#include "Quon/Internal/Conc.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info ThreadId_con;
enum qi_threadid_field { QI_THREADID_TSO, QI_THREADID_FIELDS };
extern const rt_info eqString_info;
extern rt_obj eqString_val;
RT_ENTRY(eqString_fn);

#ifdef __cplusplus
}
#endif

#endif
