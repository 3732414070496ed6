/* Bit reversal: reverse the bits within each byte by swapping adjacent
 * bits, pairs and nibbles, then reverse the bytes. */
#include "quon/nusk.h"

static inline uint64_t rev_in_bytes(uint64_t x) {
  x = (x & 0x5555555555555555u) << 1 | (x & 0xAAAAAAAAAAAAAAAAu) >> 1;
  x = (x & 0x3333333333333333u) << 2 | (x & 0xCCCCCCCCCCCCCCCCu) >> 2;
  return (x & 0x0F0F0F0F0F0F0F0Fu) << 4 | (x & 0xF0F0F0F0F0F0F0F0u) >> 4;
}

uint64_t nusk_bitrev8(uint64_t x) { return rev_in_bytes(x & 0xFF); }
uint16_t nusk_bitrev16(uint16_t x) { return __builtin_bswap16((uint16_t)rev_in_bytes(x)); }
uint32_t nusk_bitrev32(uint32_t x) { return __builtin_bswap32((uint32_t)rev_in_bytes(x)); }
uint64_t nusk_bitrev64(uint64_t x) { return __builtin_bswap64(rev_in_bytes(x)); }
