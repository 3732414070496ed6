/* Quon.Bignum: operations on BigNat#, over GMP's mpn functions. */
#include <math.h>

#include "Limbs.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/core.h"

/* ------------------------------------------------------------- helpers */

/* The lines of a new result asked for ahead of its first stores. */
enum { QB_WRITE_AHEAD = 4096 };

rt_word qb_new(rt_regs *R, size_t n) {
  /* Past this the request cannot be met; asking for it ends the process
   * through the collector's out-of-memory path instead of wrapping. */
  const size_t cap = SIZE_MAX >> 4;
  size_t bytes = n > cap / sizeof(limb) ? cap : n * sizeof(limb);
  rt_word r = rt_newByteArray(R, bytes, 0, 0, 0, 0);
  /* The limbs are written at once, into memory the allocation buffer hands
   * out fresh: last used before the collection that freed it, mostly lost
   * by the caches.  Stores that miss wait in line behind each other; the
   * lines asked for here, for writing, arrive together (past them the
   * processor streams the rest). */
  char *d = (char *)qb_limbs(r);
  for (size_t o = 0; o < bytes && o < QB_WRITE_AHEAD; o += 64) __builtin_prefetch(d + o, 1, 3);
  return r;
}

rt_word qb_copy(rt_regs *R, const limb *p, size_t n) {
  rt_word r = qb_new(R, n);
  memcpy(qb_limbs(r), p, n * sizeof(limb));
  return qb_done(r, n);
}

rt_word qb_zero(rt_regs *R) { return rt_newByteArray(R, 0, 0, 0, 0, 0); }

rt_word qb_word(rt_regs *R, limb w) {
  if (w == 0) return qb_zero(R);
  rt_word r = qb_new(R, 1);
  qb_limbs(r)[0] = w;
  return r;
}

rt_word qb_same(rt_regs *R, rt_word bignat) {
  nat a = qb_nat(bignat);
  return a.n == qb_nlimbs(bignat) && rt_bytearray_size(bignat) % sizeof(limb) == 0
             ? bignat
             : qb_copy(R, a.p, a.n);
}

void qb_divzero(rt_regs *R) { rt_raise(R, RT_EXC(rt_exc_divzero)); }

void qb_unexpected(rt_regs *R) {
  (void)rt_eval(R, rt_ref(&unexpectedValue_val, 0));
  __builtin_unreachable();
}

static int cmp(nat x, nat y) {
  if (x.n != y.n) return x.n < y.n ? -1 : 1;
  return x.n ? mpn_cmp(x.p, y.p, x.n) : 0;
}

/* An operation of two operands that is one call of shared code. */
#define BINARY(base, expr)                                                      \
  RT_ENTRY(base##_fn) {                                                        \
    return expr;                                                               \
  }
#define SWAP_LARGER_FIRST(x, y)                                                 \
  if (x.n < y.n) {                                                             \
    nat t_ = x;                                                                \
    x = y;                                                                     \
    y = t_;                                                                    \
  }

/* ------------------------------------------------------------ checking */

RT_ENTRY(bigNatCheckH_fn) {
  size_t n = qb_nlimbs(a0);
  return rt_bytearray_size(a0) % sizeof(limb) == 0 && (n == 0 || qb_limbs(a0)[n - 1] != 0);
}

/* ---------------------------------------------------------- arithmetic */

RT_ENTRY(bigNatAdd_fn) {
  nat x = qb_nat(a0), y = qb_nat(a1);
  if (x.n == 1 && y.n == 1) {  /* a machine addition; the carry is the second limb */
    limb s;
    const int carry = __builtin_add_overflow(x.p[0], y.p[0], &s);
    rt_word r = qb_new(R, 1 + (size_t)carry);
    qb_limbs(r)[0] = s;
    if (carry) qb_limbs(r)[1] = 1;
    return r;
  }
  SWAP_LARGER_FIRST(x, y);
  if (y.n == 0) return qb_copy(R, x.p, x.n);
  rt_word r = qb_new(R, x.n + 1);
  qb_limbs(r)[x.n] = mpn_add(qb_limbs(r), x.p, x.n, y.p, y.n);
  return qb_done(r, x.n + 1);
}

RT_ENTRY(bigNatAddWordH_fn) {
  nat x = qb_nat(a0);
  if (a1 == 0) return qb_same(R, a0);
  if (x.n == 0) return qb_word(R, a1);
  rt_word r = qb_new(R, x.n + 1);
  qb_limbs(r)[x.n] = mpn_add_1(qb_limbs(r), x.p, x.n, a1);
  return qb_done(r, x.n + 1);
}

RT_ENTRY(bigNatMul_fn) {
  nat x = qb_nat(a0), y = qb_nat(a1);
  if (x.n == 1 && y.n == 1) {  /* one machine multiplication: a nonzero high half is a second limb */
    const unsigned __int128 p = (unsigned __int128)x.p[0] * y.p[0];
    const limb hi = (limb)(p >> 64);
    rt_word r = qb_new(R, 1 + (size_t)(hi != 0));
    qb_limbs(r)[0] = (limb)p;
    if (hi) qb_limbs(r)[1] = hi;
    return r;
  }
  if (x.n == 0 || y.n == 0) return qb_zero(R);
  SWAP_LARGER_FIRST(x, y);
  rt_word r = qb_new(R, x.n + y.n);
  mpn_mul(qb_limbs(r), x.p, x.n, y.p, y.n);
  return qb_done(r, x.n + y.n);
}

RT_ENTRY(bigNatMulWordH_fn) {
  nat x = qb_nat(a0);
  if (x.n == 0 || a1 == 0) return qb_zero(R);
  rt_word r = qb_new(R, x.n + 1);
  qb_limbs(r)[x.n] = mpn_mul_1(qb_limbs(r), x.p, x.n, a1);
  return qb_done(r, x.n + 1);
}

RT_ENTRY(bigNatSqr_fn) {
  nat x = qb_nat(a0);
  if (x.n == 0) return qb_zero(R);
  rt_word r = qb_new(R, 2 * x.n);
  mpn_sqr(qb_limbs(r), x.p, x.n);
  return qb_done(r, 2 * x.n);
}

/* Truncating division of x by y (y not zero): quotient and remainder. */
static void quot_rem(rt_regs *R, nat x, nat y, rt_word *q, rt_word *r) {
  if (y.n == 0) qb_divzero(R);
  if (x.n < y.n) {
    *q = qb_zero(R);
    *r = qb_copy(R, x.p, x.n);
    return;
  }
  size_t qn = x.n - y.n + 1;
  *q = qb_new(R, qn);
  *r = qb_new(R, y.n);
  mpn_tdiv_qr(qb_limbs(*q), qb_limbs(*r), 0, x.p, x.n, y.p, y.n);
  qb_done(*q, qn);
  qb_done(*r, y.n);
}

RT_ENTRY(bigNatQuotRemH_fn) {
  rt_word q, r;
  quot_rem(R, qb_nat(a0), qb_nat(a1), &q, &r);
  R->ret[1] = r;
  return q;
}

RT_ENTRY(bigNatQuot_fn) {
  rt_word q, r;
  quot_rem(R, qb_nat(a0), qb_nat(a1), &q, &r);
  return q;
}

RT_ENTRY(bigNatRem_fn) {
  rt_word q, r;
  quot_rem(R, qb_nat(a0), qb_nat(a1), &q, &r);
  return r;
}

/* Division by a word: the quotient, the remainder in *rem. */
static rt_word quot_word(rt_regs *R, nat x, limb w, limb *rem) {
  if (w == 0) qb_divzero(R);
  if (x.n == 0) {
    *rem = 0;
    return qb_zero(R);
  }
  rt_word q = qb_new(R, x.n);
  *rem = mpn_divrem_1(qb_limbs(q), 0, x.p, x.n, w);
  return qb_done(q, x.n);
}

RT_ENTRY(bigNatQuotRemWordH_fn) {
  limb rem;
  rt_word q = quot_word(R, qb_nat(a0), a1, &rem);
  R->ret[1] = rem;
  return q;
}

RT_ENTRY(bigNatQuotWordH_fn) {
  limb rem;
  return quot_word(R, qb_nat(a0), a1, &rem);
}

RT_ENTRY(bigNatRemWordH_fn) {
  nat x = qb_nat(a0);
  if (a1 == 0) qb_divzero(R);
  return x.n ? mpn_mod_1(x.p, x.n, a1) : 0;
}

RT_ENTRY(bigNatGcd_fn) {
  view x, y;
  qb_view_nat(&x, qb_nat(a0));
  qb_view_nat(&y, qb_nat(a1));
  return qb_mpz2(R, mpz_gcd, x.z, y.z, qb_bignat_of);
}

RT_ENTRY(bigNatGcdWordH_fn) {
  nat x = qb_nat(a0);
  if (x.n == 0) return a1;
  if (a1 != 0) return mpn_gcd_1(x.p, x.n, a1);
  if (x.n > 1) qb_unexpected(R); /* the gcd is a itself: no word holds it */
  return x.p[0];
}

/* ---------------------------------------------------------------- bits */

RT_ENTRY(bigNatShiftRH_fn) {
  nat x = qb_nat(a0);
  size_t k = a1 / 64;
  unsigned s = a1 % 64;
  if (k >= x.n) return qb_zero(R);
  size_t m = x.n - k;
  rt_word r = qb_new(R, m);
  if (s)
    mpn_rshift(qb_limbs(r), x.p + k, m, s);
  else
    memcpy(qb_limbs(r), x.p + k, m * sizeof(limb));
  return qb_done(r, m);
}

RT_ENTRY(bigNatShiftLH_fn) {
  nat x = qb_nat(a0);
  size_t k = a1 / 64;
  unsigned s = a1 % 64;
  if (x.n == 0) return qb_zero(R);
  size_t m = qb_add_size(qb_add_size(x.n, k), 1);
  rt_word r = qb_new(R, m);
  limb *d = qb_limbs(r);
  memset(d, 0, k * sizeof(limb));
  if (s) {
    d[k + x.n] = mpn_lshift(d + k, x.p, x.n, s);
  } else {
    memcpy(d + k, x.p, x.n * sizeof(limb));
    d[k + x.n] = 0;
  }
  return qb_done(r, m);
}

/* x with bit i changed: op 0 clears, 1 sets, 2 flips.  An unchanged value
 * is returned as it is. */
static rt_word with_bit(rt_regs *R, rt_word a, uint64_t i, int op) {
  nat x = qb_nat(a);
  size_t k = i / 64;
  limb b = (limb)1 << (i % 64);
  int set = k < x.n && (x.p[k] & b);
  if ((op == 0 && !set) || (op == 1 && set)) return qb_same(R, a);
  size_t m = k < x.n ? x.n : k + 1;
  rt_word r = qb_new(R, m);
  limb *d = qb_limbs(r);
  memcpy(d, x.p, x.n * sizeof(limb));
  memset(d + x.n, 0, (m - x.n) * sizeof(limb));
  d[k] ^= b;
  return qb_done(r, m);
}

BINARY(bigNatClearBitH, with_bit(R, a0, a1, 0))
BINARY(bigNatSetBitH, with_bit(R, a0, a1, 1))
BINARY(bigNatComplementBitH, with_bit(R, a0, a1, 2))

RT_ENTRY(bigNatBitH_fn) {
  size_t k = a0 / 64, m = k + 1;
  rt_word r = qb_new(R, m);
  limb *d = qb_limbs(r);
  memset(d, 0, m * sizeof(limb));
  d[k] = (limb)1 << (a0 % 64);
  return r;
}

RT_ENTRY(bigNatAnd_fn) {
  nat x = qb_nat(a0), y = qb_nat(a1);
  size_t m = x.n < y.n ? x.n : y.n;
  if (m == 0) return qb_zero(R);
  rt_word r = qb_new(R, m);
  mpn_and_n(qb_limbs(r), x.p, y.p, m);
  return qb_done(r, m);
}

/* Or and exclusive or: the longer operand's upper limbs pass unchanged. */
static rt_word or_xor(rt_regs *R, rt_word a, rt_word b, int exclusive) {
  nat x = qb_nat(a), y = qb_nat(b);
  SWAP_LARGER_FIRST(x, y);
  if (y.n == 0) return qb_copy(R, x.p, x.n);
  rt_word r = qb_new(R, x.n);
  limb *d = qb_limbs(r);
  if (exclusive)
    mpn_xor_n(d, x.p, y.p, y.n);
  else
    mpn_ior_n(d, x.p, y.p, y.n);
  memcpy(d + y.n, x.p + y.n, (x.n - y.n) * sizeof(limb));
  return qb_done(r, x.n);
}

BINARY(bigNatOr, or_xor(R, a0, a1, 0))
BINARY(bigNatXor, or_xor(R, a0, a1, 1))

/* ----------------------------------------------------------- comparison */

RT_ENTRY(bigNatIsZero_fn) {
  return qp_bool(qb_nat(a0).n == 0);
}

RT_ENTRY(bigNatCompare_fn) {
  return qb_ordering(cmp(qb_nat(a0), qb_nat(a1)));
}

static int cmp_word(nat x, limb w) {
  if (x.n > 1) return 1;
  limb v = x.n ? x.p[0] : 0;
  return (v > w) - (v < w);
}

RT_ENTRY(bigNatCompareWordH_fn) {
  return qb_ordering(cmp_word(qb_nat(a0), a1));
}
RT_ENTRY(bigNatEqWordH_fn) {
  return cmp_word(qb_nat(a0), a1) == 0;
}
RT_ENTRY(bigNatGtWordH_fn) {
  return cmp_word(qb_nat(a0), a1) > 0;
}
RT_ENTRY(bigNatEqH_fn) {
  return cmp(qb_nat(a0), qb_nat(a1)) == 0;
}
RT_ENTRY(bigNatEq_fn) {
  return qp_bool(cmp(qb_nat(a0), qb_nat(a1)) == 0);
}

/* ------------------------------------------------------------ logarithms */

static uint64_t word_log(uint64_t base, uint64_t w) {
  if ((base & (base - 1)) == 0) return (uint64_t)(63 - __builtin_clzll(w)) / __builtin_ctzll(base);
  uint64_t k = 0;
  for (; w >= base; w /= base) k++;
  return k;
}

uint64_t qb_log(rt_regs *R, uint64_t base, nat a) {
  if (base <= 1 || a.n == 0) qb_unexpected(R);
  if (a.n == 1) return word_log(base, a.p[0]);
  uint64_t bits = 64 * (uint64_t)a.n - __builtin_clzll(a.p[a.n - 1]); /* 2^(bits-1) <= a */
  if ((base & (base - 1)) == 0) return (bits - 1) / __builtin_ctzll(base);
  /* (bits-1)/log2(base) is within one of the answer (and the rounding of a
   * double is far below one here): start one lower, where base^k <= a
   * certainly holds, and step up while base^(k+1) <= a. */
  uint64_t k = (uint64_t)floor((double)(bits - 1) / log2((double)base));
  if (k > 0) k--;
  view x;
  qb_view_nat(&x, a);
  mpz_t p;
  mpz_init(p);
  mpz_ui_pow_ui(p, base, k + 1);
  while (mpz_cmp(p, x.z) <= 0) {
    k++;
    mpz_mul_ui(p, p, base);
  }
  mpz_clear(p);
  return k;
}

RT_ENTRY(bigNatLogBaseWordH_fn) {
  return qb_log(R, a0, qb_nat(a1));
}

RT_ENTRY(wordLogBaseH_fn) {
  if (a0 <= 1 || a1 == 0) qb_unexpected(R);
  return word_log(a0, a1);
}

/* ----------------------------------------------------------- subtraction */

enum { SUB_NEGATIVE = 1, SUB_DIFFERENCE = 2 };

RT_ENTRY(bigNatSub_fn) {
  nat x = qb_nat(a0), y = qb_nat(a1);
  int c = cmp(x, y);
  if (c < 0) return qb_alt(R, SUB_NEGATIVE, 0);
  if (y.n == 0) return qb_alt(R, SUB_DIFFERENCE, qb_same(R, a0));
  if (c == 0) return qb_alt(R, SUB_DIFFERENCE, qb_zero(R));
  rt_word r = qb_new(R, x.n);
  mpn_sub(qb_limbs(r), x.p, x.n, y.p, y.n);
  return qb_alt(R, SUB_DIFFERENCE, qb_done(r, x.n));
}

RT_ENTRY(bigNatSubWordH_fn) {
  nat x = qb_nat(a0);
  int c = cmp_word(x, a1);
  if (c < 0) return qb_alt(R, SUB_NEGATIVE, 0);
  if (a1 == 0) return qb_alt(R, SUB_DIFFERENCE, qb_same(R, a0));
  rt_word r = qb_new(R, x.n);
  mpn_sub_1(qb_limbs(r), x.p, x.n, a1);
  return qb_alt(R, SUB_DIFFERENCE, qb_done(r, x.n));
}

/* ----------------------------------------------------------- conversions */

RT_ENTRY(bigNatFromWordH_fn) {
  return qb_word(R, a0);
}

RT_ENTRY(bigNatFromWord2H_fn) {
  if (a0 == 0) return qb_word(R, a1);
  rt_word r = qb_new(R, 2);
  qb_limbs(r)[0] = a1;
  qb_limbs(r)[1] = a0;
  return r;
}

RT_ENTRY(bigNatToWordH_fn) {
  nat x = qb_nat(a0);
  return x.n ? x.p[0] : 0;
}

RT_ENTRY(bigNatToIntH_fn) {
  nat x = qb_nat(a0);
  return x.n ? x.p[0] : 0;
}

RT_ENTRY(bigNatFromWordArrayH_fn) {
  const limb *p = (const limb *)rt_bytearray_data(a0);
  return qb_copy(R, p, qb_norm(p, a1));
}
