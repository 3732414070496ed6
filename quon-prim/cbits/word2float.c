/* Unsigned word to floating point with the baseline signed conversion.
 * A word of 2^63 or more is halved first; ORing the dropped bit back into
 * bit 0 keeps it as a sticky bit, so the halved value rounds exactly as x
 * would, and doubling is exact. */
#include "quon/nusk.h"

float nusk_word2float32(uint64_t x) {
  if ((int64_t)x >= 0) return (float)(int64_t)x;
  float h = (float)(int64_t)(x >> 1 | (x & 1));
  return h + h;
}

double nusk_word2float64(uint64_t x) {
  if ((int64_t)x >= 0) return (double)(int64_t)x;
  double h = (double)(int64_t)(x >> 1 | (x & 1));
  return h + h;
}
