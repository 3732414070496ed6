/* Population count by table: one lookup per byte, so no population-count
 * instruction is needed. */
#include "quon/nusk.h"

/* Entry i is the number of set bits of i, built as bits(i) = bits(i/4) +
 * bits(i%4) by nested expansion over the two-bit digits of i. */
#define B2(k) k, k + 1, k + 1, k + 2
#define B4(k) B2(k), B2(k + 1), B2(k + 1), B2(k + 2)
#define B6(k) B4(k), B4(k + 1), B4(k + 1), B4(k + 2)
static const uint8_t popcount_tab[256] = {B6(0), B6(1), B6(1), B6(2)};

static inline uint64_t popcnt_bytes(uint64_t x, unsigned bytes) {
  uint64_t c = 0;
  for (unsigned i = 0; i < bytes; i++) c += popcount_tab[(x >> (8 * i)) & 0xFF];
  return c;
}

uint64_t nusk_popcnt8(uint64_t x) { return popcnt_bytes(x, 1); }
uint64_t nusk_popcnt16(uint64_t x) { return popcnt_bytes(x, 2); }
uint64_t nusk_popcnt32(uint64_t x) { return popcnt_bytes(x, 4); }
uint64_t nusk_popcnt64(uint64_t x) { return popcnt_bytes(x, 8); }
uint64_t nusk_popcnt(uint64_t x) { return popcnt_bytes(x, 8); }
