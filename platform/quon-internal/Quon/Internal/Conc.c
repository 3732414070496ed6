/* Quon.Internal.Conc: the box ThreadId around the runtime's ThreadId#, and
 * the string equality eqString (quon/internal-conc.h). */
#include "quon/internal-conc.h"
#include "quon/prim.h"

#define Q(name) "quon-internal:Quon.Internal.Conc." name

/* Equality of two character lists is quon-prim's, element by element. */
RT_ENTRY(eqString_fn) { __attribute__((musttail)) return qp_charsEq_fn(R, self, a0, a1, a2, a3); }
