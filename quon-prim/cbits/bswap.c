/* Byte swap. */
#include "quon/nusk.h"

uint16_t nusk_bswap16(uint16_t x) { return (uint16_t)(x << 8 | x >> 8); }

uint32_t nusk_bswap32(uint32_t x) {
  /* Swaps the bytes within each 16-bit half, so 0x11223344 becomes 0x22114433. */
  x = (x & 0x00FF00FFu) << 8 | (x >> 8 & 0x00FF00FFu);
  /* Swapping the two halves then gives 0x44332211. */
  return x << 16 | x >> 16;
}

uint64_t nusk_bswap64(uint64_t x) {
  return (uint64_t)nusk_bswap32((uint32_t)x) << 32 | nusk_bswap32((uint32_t)(x >> 32));
}
