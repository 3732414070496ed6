/* Bit deposit, one step per set bit of the mask. */
#include "quon/nusk.h"

uint64_t nusk_pdep64(uint64_t src, uint64_t mask) {
  uint64_t r = 0;
  for (uint64_t k = 1; mask; mask &= mask - 1, k <<= 1)
    if (src & k) r |= mask & -mask;
  return r;
}

/* The narrower names are the 64-bit code itself: nothing is narrowed. */
uint64_t nusk_pdep32(uint64_t src, uint64_t mask) __attribute__((alias("nusk_pdep64")));
uint64_t nusk_pdep16(uint64_t src, uint64_t mask) __attribute__((alias("nusk_pdep64")));
uint64_t nusk_pdep8(uint64_t src, uint64_t mask) __attribute__((alias("nusk_pdep64")));
