/* Bit extract, always 64 steps, each branch-free: bit i of src lands at
 * position k, and k advances only where the mask has a 1. */
#include "quon/nusk.h"

uint64_t nusk_pext64(uint64_t src, uint64_t mask) {
  uint64_t r = 0;
  unsigned k = 0;
  for (unsigned i = 0; i < 64; i++) {
    uint64_t m = mask >> i & 1;
    r |= (src >> i & m) << k;
    k += (unsigned)m;
  }
  return r;
}

/* The narrower names are the 64-bit code itself: nothing is narrowed. */
uint64_t nusk_pext32(uint64_t src, uint64_t mask) __attribute__((alias("nusk_pext64")));
uint64_t nusk_pext16(uint64_t src, uint64_t mask) __attribute__((alias("nusk_pext64")));
uint64_t nusk_pext8(uint64_t src, uint64_t mask) __attribute__((alias("nusk_pext64")));
