/* Trailing zeros within the low n bits; n for zero. */
#include "quon/nusk.h"

static inline uint64_t ctz_n(uint64_t x, unsigned n) {
  uint64_t low = n == 64 ? x : x & ((UINT64_C(1) << n) - 1);
  return low ? (uint64_t)__builtin_ctzll(low) : n;
}

uint64_t nusk_ctz8(uint64_t x) { return ctz_n(x, 8); }
uint64_t nusk_ctz16(uint64_t x) { return ctz_n(x, 16); }
uint64_t nusk_ctz32(uint64_t x) { return ctz_n(x, 32); }
uint64_t nusk_ctz64(uint64_t x) { return ctz_n(x, 64); }
