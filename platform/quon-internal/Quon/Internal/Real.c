/* Quon.Internal.Real: quot and rem of the Integral instance of Natural
 * (quon/internal-real.h). */
#include "quon/internal-real.h"
#include "quon/bignum-natural.h"

RT_ENTRY(quotNatural_fn) {
  __attribute__((musttail)) return naturalQuot_fn(R, QN_REF(naturalQuot), a0, a1, 0, 0);
}

RT_ENTRY(remNatural_fn) {
  __attribute__((musttail)) return naturalRem_fn(R, QN_REF(naturalRem), a0, a1, 0, 0);
}
