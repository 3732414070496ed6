/* Quon.Bignum: Integer sums and differences (quon/bignum-integer.h).  Two
 * small operands are worked on in machine words; anything larger goes
 * through GMP's mpz functions over views. */
#include "quon/bignum-integer.h"
#include "quon/rt/core.h"

#include "Limbs.h"

#define Q(name) "quon-bignum:Quon.Bignum." name


/* The tag bits minus one give the constructor index, as in the other files of the layer. */
static inline int is_small(rt_word i) { return rt_tag_bits(i) - 1 == QB_IS; }
static inline rt_word small_integer(rt_regs *R, int64_t v) {
  rt_word w = (rt_word)v;
  return rt_con(R, &IS_con, &w, 1);
}

/* qb_integer_of renormalises the result, so a large operand whose sum fits in an int64 comes back
   as IS. */
static rt_word mpz_integer(rt_regs *R, qb_mpz_fn *f, rt_word x, rt_word y) {
  view vx, vy;
  qb_view_integer(R, &vx, x);
  qb_view_integer(R, &vy, y);
  return qb_mpz2(R, f, vx.z, vy.z, qb_integer_of);
}

RT_ENTRY(integerAdd_fn) {
  rt_word x = rt_eval(R, a0);
  rt_word y = rt_eval(R, a1);
  int64_t s;
  /* For example, INT64_MAX + 1 overflows the machine addition, takes the mpz path and gives IP
     2^63. */
  if (is_small(x) && is_small(y) &&
      !__builtin_add_overflow(qb_small_int(x), qb_small_int(y), &s))
    return small_integer(R, s);
  return mpz_integer(R, mpz_add, x, y);
}

RT_ENTRY(integerSub_fn) {
  rt_word x = rt_eval(R, a0);
  rt_word y = rt_eval(R, a1);
  int64_t d;
  if (is_small(x) && is_small(y) &&
      !__builtin_sub_overflow(qb_small_int(x), qb_small_int(y), &d))
    return small_integer(R, d);
  return mpz_integer(R, mpz_sub, x, y);
}

RT_ENTRY(integerFromWordH_fn) {
  /* A word above INT64_MAX, such as 2^63, becomes a one-limb BigNat# boxed as IP. */
  if (a0 <= (rt_word)INT64_MAX) return small_integer(R, (int64_t)a0);
  return qb_integer_bn(R, 1, qb_word(R, a0));
}
