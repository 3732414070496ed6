/* Conservative multiply-overflow predicate: both operands within
 * +-(2^31 - 1) keep the product's magnitude below 2^62. */
#include "quon/nusk.h"

static inline int small(int64_t a) {
  /* a + (2^31 - 1) lands in 0 .. 2^32 - 2 exactly for the small operands. */
  return (uint64_t)a + 0x7FFFFFFFu <= 0xFFFFFFFEu;
}

uint64_t nusk_mulIntMayOflo(int64_t a, int64_t b) { return !(small(a) && small(b)); }
