/* Quon.Classes: flooring division of Int#, Int32#, Int16# and Int8#.
 *
 * Built on the processor's truncating division.  When x and y have opposite
 * signs (and x is not 0) the truncated quotient is one above the floor,
 * except when y divides x exactly; moving x one step toward zero first
 * (x + d) takes the exact cases off the boundary, so one correction (- s)
 * serves all of them.  c0: x < 0 <= y; c1: y < 0 < x; s = c0 | c1;
 * d = c0 - c1.  x + d never leaves the width.
 *
 * Operands are read from the low bits of their words as signed values of
 * the width; results are returned sign-extended from the width.  The 8-bit
 * forms divide in 16 bits, so -128 / -1 does not trap: the quotient 128
 * wraps to -128.  Callers keep y non-zero and, at 16, 32 and 64 bits, never
 * divide the least value by -1. */
#include "quon/rt/core.h"
#include "Quon/Classes/FloorDiv.syms.h"

/* W: binding suffix; T: the width; D: the width the division runs at. */
#define FLOOR_DIV(W, T, D)                                                      \
  static inline rt_word ret##W(T v) { return (rt_word)(int64_t)v; }            \
  RT_ENTRY(divInt##W##_fn) {                                                   \
    T x = (T)a0, y = (T)a1;                                                    \
    int c0 = x < 0 && y >= 0, c1 = x > 0 && y < 0, s = c0 | c1, d = c0 - c1;  \
    return ret##W((T)((T)((D)(T)(x + d) / (D)y) - s));                         \
  }                                                                            \
  RT_ENTRY(modInt##W##_fn) {                                                   \
    T x = (T)a0, y = (T)a1;                                                    \
    int s = (x < 0 && y >= 0) || (x > 0 && y < 0);                             \
    T r = (T)((D)x % (D)y);                                                    \
    return ret##W(r == 0 ? 0 : s ? (T)(r + y) : r);                            \
  }                                                                            \
  RT_ENTRY(divModInt##W##_fn) {                                                \
    T x = (T)a0, y = (T)a1;                                                    \
    int c0 = x < 0 && y >= 0, c1 = x > 0 && y < 0, s = c0 | c1, d = c0 - c1;  \
    D n = (D)(T)(x + d);                                                       \
    T q = (T)(n / (D)y), r = (T)(n % (D)y);                                    \
    R->ret[1] = ret##W((T)(r + (s ? y : 0) - d));                              \
    return ret##W((T)(q - s));                                                 \
  }

FLOOR_DIV(, int64_t, int64_t)
FLOOR_DIV(32, int32_t, int32_t)
FLOOR_DIV(16, int16_t, int16_t)
FLOOR_DIV(8, int8_t, int16_t)
