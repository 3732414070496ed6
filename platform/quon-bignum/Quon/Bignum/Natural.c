/* Quon.Bignum: Natural arithmetic and the Integer conversions that go with
 * it (quon/bignum-natural.h).  Two small operands are worked on in machine
 * words; anything larger goes through GMP's mpz functions over views. */
#include "quon/bignum-natural.h"
#include "quon/rt/core.h"

#include "Limbs.h"

#define Q(name) "quon-bignum:Quon.Bignum." name



static inline int is_small(rt_word n) { return rt_tag_bits(n) - 1 == QB_NS; }
static inline rt_word small_natural(rt_regs *R, limb w) { return rt_con(R, &NS_con, &w, 1); }

/* Evaluates the first operand, then the second. */
#define EVAL2(x, y)                                                             \
  rt_word x = rt_eval(R, a0);                                                  \
  rt_word y = rt_eval(R, a1)

/* The result of f on two evaluated Naturals, through GMP. */
static rt_word mpz_natural(rt_regs *R, qb_mpz_fn *f, rt_word x, rt_word y) {
  view vx, vy;
  qb_view_natural(R, &vx, x);
  qb_view_natural(R, &vy, y);
  return qb_mpz2(R, f, vx.z, vy.z, qb_natural_of);
}

/* n m -> n op m: in a word when both are small and the result fits one,
 * else through GMP. */
#define SMALL_OR_MPZ(base, builtin_op_overflow, mpz_op)                         \
  RT_ENTRY(base##_fn) {                                                        \
    EVAL2(x, y);                                                               \
    limb w;                                                                    \
    if (is_small(x) && is_small(y) &&                                          \
        !builtin_op_overflow(qb_small_word(x), qb_small_word(y), &w))  \
      return small_natural(R, w);                                              \
    return mpz_natural(R, mpz_op, x, y);                                       \
  }
SMALL_OR_MPZ(naturalAdd, __builtin_add_overflow, mpz_add)
SMALL_OR_MPZ(naturalMul, __builtin_mul_overflow, mpz_mul)

RT_ENTRY(naturalSubThrow_fn) {
  EVAL2(x, y);
  view vx, vy;
  qb_view_natural(R, &vx, x);
  qb_view_natural(R, &vy, y);
  if (mpz_cmp(vx.z, vy.z) < 0) rt_raise(R, RT_EXC(rt_exc_underflow));
  if (is_small(x)) return small_natural(R, qb_small_word(x) - qb_small_word(y));
  return qb_mpz2(R, mpz_sub, vx.z, vy.z, qb_natural_of);
}

/* Quotient and remainder: a zero divisor is tested before anything else. */
static rt_word divide(rt_regs *R, rt_word a0, rt_word a1, int want_rem) {
  EVAL2(x, y);
  if (is_small(y) && qb_small_word(y) == 0) qb_divzero(R);
  if (is_small(x) && is_small(y)) {
    limb n = qb_small_word(x), d = qb_small_word(y);
    return small_natural(R, want_rem ? n % d : n / d);
  }
  return mpz_natural(R, want_rem ? mpz_tdiv_r : mpz_tdiv_q, x, y);
}

RT_ENTRY(naturalQuot_fn) {
  return divide(R, a0, a1, 0);
}

RT_ENTRY(naturalRem_fn) {
  return divide(R, a0, a1, 1);
}

RT_ENTRY(naturalLog2H_fn) {
  rt_word n = rt_eval(R, a0);
  if (is_small(n)) {
    limb w = qb_small_word(n);
    if (w == 0) qb_unexpected(R);
    return 63 - (rt_word)__builtin_clzll(w);
  }
  nat m = qb_nat(qb_big(n));
  if (m.n == 0) qb_unexpected(R);  /* a big form holding zero is read as zero */
  return (m.n - 1) * 64 + 63 - (rt_word)__builtin_clzll(m.p[m.n - 1]);
}

RT_ENTRY(integerToIntH_fn) {
  rt_word i = rt_eval(R, a0);
  switch (rt_tag_bits(i) - 1) {
    case QB_IS:
      return (rt_word)qb_small_int(i);
    case QB_IP: {
      nat m = qb_nat(qb_big(i));
      return m.n ? m.p[0] : 0;
    }
    default: {
      nat m = qb_nat(qb_big(i));
      return 0 - (m.n ? m.p[0] : 0);
    }
  }
}

RT_ENTRY(integerToNaturalThrow_fn) {
  view v;
  qb_view_integer(R, &v, a0);
  if (mpz_sgn(v.z) < 0) rt_raise(R, RT_EXC(rt_exc_underflow));
  return qb_natural_of(R, v.z);
}
