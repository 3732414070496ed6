/* Atomic read-modify-write, compare-and-swap, exchange, read and write on
 * 8-, 16-, 32- and 64-bit locations, all sequentially consistent. */
#include "quon/nusk.h"

/* Both the success and the failure order of each compare-and-swap use this one ordering, and every
   operation below uses it too, so all of them fall into a single total order on each location. */
#define SC __ATOMIC_SEQ_CST

/* One compare-and-swap loop per family: read, compute, try; a failed
 * attempt leaves the value it observed in v, which becomes the next try's
 * starting point. */
#define CAS_LOOP(name, n, expr)                                                 \
  uint64_t name##n(uint64_t x, uint64_t val) {                                 \
    uint##n##_t *p = (uint##n##_t *)x, w = (uint##n##_t)val;                   \
    uint##n##_t v = __atomic_load_n(p, SC);                                    \
    while (!__atomic_compare_exchange_n(p, &v, (uint##n##_t)(expr), 0, SC, SC)) \
      ;                                                                        \
    return v;                                                                  \
  }

/* Each function takes the location as a 64-bit address and cuts val to n bits. Each
   read-modify-write returns the value from before the change, widened to 64 bits with zeros.
   Subtraction adds the negation at width: for n = 8 and val 1, the cast gives 255, and 10 + 255 =
   265 wraps to 9. The compare-and-swap returns the value it saw, which equals old's low n bits
   only when the swap happened, so a caller should compare against that. In the nand loop, v = 0x0F
   and w = 0x03 give v & w = 0x03, and the complement cut to 8 bits is 0xFC. */
#define ATOMIC_FAMILY(n)                                                        \
  uint64_t nusk_atomic_add##n(uint64_t x, uint64_t val) {                      \
    return __atomic_fetch_add((uint##n##_t *)x, (uint##n##_t)val, SC);         \
  }                                                                            \
  uint64_t nusk_atomic_sub##n(uint64_t x, uint64_t val) {                      \
    return __atomic_fetch_add((uint##n##_t *)x, (uint##n##_t)-val, SC);        \
  }                                                                            \
  CAS_LOOP(nusk_atomic_and, n, v & w)                                          \
  CAS_LOOP(nusk_atomic_nand, n, ~(v & w))                                      \
  CAS_LOOP(nusk_atomic_or, n, v | w)                                           \
  CAS_LOOP(nusk_atomic_xor, n, v ^ w)                                          \
  uint64_t nusk_cmpxchg##n(uint64_t x, uint64_t old, uint64_t new_) {          \
    uint##n##_t seen = (uint##n##_t)old;                                       \
    __atomic_compare_exchange_n((uint##n##_t *)x, &seen, (uint##n##_t)new_, 0, \
                                SC, SC);                                       \
    return seen;                                                               \
  }                                                                            \
  uint64_t nusk_xchg##n(uint64_t x, uint64_t val) {                            \
    return __atomic_exchange_n((uint##n##_t *)x, (uint##n##_t)val, SC);        \
  }                                                                            \
  uint64_t nusk_atomicread##n(uint64_t x) {                                    \
    return __atomic_load_n((uint##n##_t *)x, SC);                              \
  }                                                                            \
  /* An exchange, not a plain store: the full barrier makes the plain-load    \
   * read above sequentially consistent. */                                    \
  void nusk_atomicwrite##n(uint64_t x, uint64_t val) {                         \
    (void)__atomic_exchange_n((uint##n##_t *)x, (uint##n##_t)val, SC);         \
  }

ATOMIC_FAMILY(8)
ATOMIC_FAMILY(16)
ATOMIC_FAMILY(32)
ATOMIC_FAMILY(64)
