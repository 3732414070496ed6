/*
 * Quon.TypeNats.Experimental: run-time halves of the type-level arithmetic
 * on naturals.  An SNat is its Natural.  Every operation but the power is a
 * call of the big-number layer (or of the internal layer's Integral
 * methods of Natural), which evaluates what it needs; the power is
 * square-and-multiply over those calls.
 *
 * An operation that exists only under a condition on its operands (m <= n
 * for minusSNat, m >= 1 for divSNat and modSNat, n >= 1 for log2SNat) takes
 * the caller's evidence of the condition first; it is never evaluated.
 */
#include "quon/bignum-natural.h"
#include "quon/internal-real.h"
#include "quon/rt/core.h"
#include "Quon/TypeNats/Experimental.syms.h"

#define CALL(op, x, y) op##_fn(R, QN_REF(op), (x), (y), 0, 0)
#define TAIL(op, x, y) __attribute__((musttail)) return op##_fn(R, QN_REF(op), (x), (y), 0, 0)

/* The small naturals 1 (every power with exponent 0) and 2 (the divisor of
 * the power's halving steps). */
static rt_obj natural_one = {RT_DESC(NS_con), RT_CCS_DONT_CARE, {1}};
static rt_obj natural_two = {RT_DESC(NS_con), RT_CCS_DONT_CARE, {2}};
#define ONE rt_ref(&natural_one, QB_NS + 1)
#define TWO rt_ref(&natural_two, QB_NS + 1)

/* Whether an evaluated Natural is the word w: values below 2^64 are always
 * in the small form. */
static inline int natural_is(rt_word n, rt_word w) {
  return rt_tag_bits(n) - 1 == QB_NS && qb_small_word(n) == w;
}

/* An operation that is one call of another layer's function (its code and
 * static value), passing on two of its own arguments: n and m, after the
 * evidence when there is one. */
#define FORWARD(base, target, x, y)                                             \
  RT_ENTRY(base##_fn) {                                                        \
    __attribute__((musttail)) return target##_fn(R, rt_ref(&target##_val, target##_info.ptag), \
                                                 x, y, 0, 0);                  \
  }

FORWARD(plusSNat, naturalAdd, a0, a1)
FORWARD(timesSNat, naturalMul, a0, a1)
FORWARD(minusSNat, naturalSubThrow, a1, a2)
FORWARD(divSNat, quotNatural, a1, a2)
FORWARD(modSNat, remNatural, a1, a2)

/*
 * x y -> x to the power y.  Squares x once per bit of y below the highest
 * and multiplies in x for every one bit.  The product of the factors taken
 * so far (z) is kept suspended: each later one bit wraps it in another
 * suspended product, and only the last multiplication demands the chain.
 * Per step: the remainder by 2 first, then the quotient, then the square.
 */
RT_ENTRY(powerSNat_fn) {
  rt_word x = a0, y = rt_eval(R, a1);
  if (natural_is(y, 0)) return ONE;

  /* Until the lowest one bit: no factor taken yet. */
  for (;;) {
    rt_word r = CALL(naturalRem, y, TWO);
    if (natural_is(r, 0)) {
      y = CALL(naturalQuot, y, TWO);
      x = CALL(naturalMul, x, x);
      continue;
    }
    if (natural_is(y, 1)) __attribute__((musttail)) return rt_ap_0_fast(R, x, 0, 0, 0, 0);
    break;
  }
  rt_word z = x;
  y = CALL(naturalQuot, y, TWO);
  x = CALL(naturalMul, x, x);

  /* The result is x^y * z. */
  for (;;) {
    rt_word r = CALL(naturalRem, y, TWO);
    if (!natural_is(r, 0)) {
      if (natural_is(y, 1)) TAIL(naturalMul, x, z);
      rt_word factors[2] = {x, z};
      z = rt_ap_thunk(R, QN_REF(naturalMul), factors, 2);
    }
    y = CALL(naturalQuot, y, TWO);
    x = CALL(naturalMul, x, x);
  }
}

/* evidence n -> floor(log2 n), boxed as a small natural. */
RT_ENTRY(log2SNat_fn) {
  rt_word w = naturalLog2H_fn(R, QN_REF(naturalLog2H), a1, 0, 0, 0);
  return rt_con(R, &NS_con, &w, 1);
}
