/* Leading zeros within the low n bits; n for zero. */
#include "quon/nusk.h"

/* The highest set bit is found with the baseline bit-scan instruction,
 * which is undefined on zero: zero is answered first. */
static inline uint64_t clz_n(uint64_t x, unsigned n) {
  uint64_t low = n == 64 ? x : x & ((UINT64_C(1) << n) - 1);
  return low ? (uint64_t)__builtin_clzll(low) - (64 - n) : n;
}

uint64_t nusk_clz8(uint64_t x) { return clz_n(x, 8); }
uint64_t nusk_clz16(uint64_t x) { return clz_n(x, 16); }
uint64_t nusk_clz32(uint64_t x) { return clz_n(x, 32); }
uint64_t nusk_clz64(uint64_t x) { return clz_n(x, 64); }
