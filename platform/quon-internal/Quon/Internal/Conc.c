/* Quon.Internal.Conc: the box ThreadId around the runtime's ThreadId#, and
 * the string equality eqString (quon/internal-conc.h). */
#include "quon/internal-conc.h"
#include "Quon/Classes/List.syms.h"

#define Q(name) "quon-internal:Quon.Internal.Conc." name

RT_CON_INFO(ThreadId_con, Q("ThreadId"), 0, 1, 1, 0);

/* Equality of two character lists is quon-prim's, element by element. */
RT_ENTRY(charsEq_fn);
RT_ENTRY(eqString_fn) { __attribute__((musttail)) return charsEq_fn(R, self, a0, a1, a2, a3); }
RT_FUN_INFO(eqString_info, eqString_fn, Q("eqString"), "pp", 2, 0);
RT_STATIC0(eqString_val, eqString_info);
