/* Quon.Internal.Typeable: type representations and their complete
 * evaluation (quon/internal-nulva.h); the code is in Typeable.cpp. */
#include "quon/internal-typeable.h"

#define Q(name) "quon-internal:Quon.Internal.Typeable." name



/* sameTypeRep: equal fingerprints, the two words after the two references
 * of every TypeRep constructor. */
#include "quon/prim.h"
#include "quon/rt/core.h"
RT_ENTRY(sameTypeRep_fn) {
  const rt_word *x = rt_obj_of(rt_eval(R, a0))->p, *y = rt_obj_of(rt_eval(R, a1))->p;
  return qp_bool(x[2] == y[2] && x[3] == y[3]);
}
