// Quon.Internal.Base: the code of the function monad's methods that build
// suspended applications (quon/internal-monad.h).
#include "quon/internal-monad.h"

extern "C" {

QM_HIDDEN RT_ENTRY(functionBind_fn) {  // m, k, r: k (m r) r
  (void)self, (void)a3;
  return qm::ap2(R, a1, qm::susp(R, a0, {a2}), a2);
}
QM_HIDDEN RT_ENTRY(functionFmap_fn) {  // f, g, r: f (g r)
  (void)self, (void)a3;
  return qm::ap1(R, a0, qm::susp(R, a1, {a2}));
}
QM_HIDDEN RT_ENTRY(functionAp_fn) {  // f, g, r: f r (g r)
  (void)self, (void)a3;
  return qm::ap2(R, a0, a2, qm::susp(R, a1, {a2}));
}
}
