/* Quon.Bignum: what the code files share -- new BigNat# results, reading
 * operands, views of numbers as GMP integers, results from GMP integers,
 * the layer's failures. */
#ifndef QUON_BIGNUM_LIMBS_H
#define QUON_BIGNUM_LIMBS_H

#include <gmp.h>

#include "quon/bignum.h"
#include "quon/prim.h"
#include "quon/rt/bytearray.h"

_Static_assert(sizeof(mp_limb_t) == 8 && GMP_NAIL_BITS == 0, "64-bit limbs without nails");

typedef mp_limb_t limb;

/* The helpers below are the layer's own: not exported. */
#define QB_HIDDEN __attribute__((visibility("hidden")))

/* ---- operands: the limbs and the count of significant ones (an operand
 * whose top limbs are zero is read as the number it holds). */
typedef struct {
  const limb *p;
  size_t n;
} nat;

static inline size_t qb_norm(const limb *p, size_t n) {
  while (n > 0 && p[n - 1] == 0) n--;
  return n;
}
static inline nat qb_nat(rt_word bignat) {
  const limb *p = (const limb *)qb_limbs(bignat);
  return (nat){p, qb_norm(p, qb_nlimbs(bignat))};
}

/* ---- results.  qb_new makes room for n limbs (contents undefined); the
 * result is finished by qb_done, which records the significant limbs only:
 * the byte array is fresh and not yet shared, so its size word may still
 * shrink.  A size past the address space ends the process as heap
 * exhaustion does. */
QB_HIDDEN rt_word qb_new(rt_regs *R, size_t n);
static inline rt_word qb_done(rt_word ba, size_t n) {
  rt_bytearray_of(ba)->size = qb_norm((const limb *)qb_limbs(ba), n) * sizeof(limb);
  return ba;
}
/* Limb counts that cannot overflow: a + b, saturating. */
static inline size_t qb_add_size(size_t a, size_t b) { return a + b < a ? SIZE_MAX : a + b; }
QB_HIDDEN rt_word qb_copy(rt_regs *R, const limb *p, size_t n);
QB_HIDDEN rt_word qb_word(rt_regs *R, limb w);
QB_HIDDEN rt_word qb_zero(rt_regs *R);

/* ---- GMP integers.  A view reads a number in place (no allocation, never
 * written); the small-integer forms keep their one limb in the view. */
typedef struct {
  mpz_t z;
  limb one;
} view;
QB_HIDDEN void qb_view_nat(view *v, nat a);
/* Evaluates an Integer or a Natural. */
QB_HIDDEN void qb_view_integer(rt_regs *R, view *v, rt_word integer);
QB_HIDDEN void qb_view_natural(rt_regs *R, view *v, rt_word natural);
/* New values from a GMP integer (the magnitude for the BigNat# form). */
QB_HIDDEN rt_word qb_integer_of(rt_regs *R, mpz_srcptr z);
QB_HIDDEN rt_word qb_natural_of(rt_regs *R, mpz_srcptr z);
QB_HIDDEN rt_word qb_bignat_of(rt_regs *R, mpz_srcptr z);
/* The result of an mpz function of two operands, made a value by `of`. */
typedef void qb_mpz_fn(mpz_ptr, mpz_srcptr, mpz_srcptr);
QB_HIDDEN rt_word qb_mpz2(rt_regs *R, qb_mpz_fn *f, mpz_srcptr x, mpz_srcptr y,
                          rt_word (*of)(rt_regs *, mpz_srcptr));
/* The Integer sign*magnitude (sign +1 or -1), from the magnitude's limbs
 * (copied when the value is big), or from a BigNat# (kept when it is in
 * normal form). */
QB_HIDDEN rt_word qb_integer_mag(rt_regs *R, int sign, nat mag);
QB_HIDDEN rt_word qb_integer_bn(rt_regs *R, int sign, rt_word bignat);
/* floor(log_base a) for base >= 2 and a > 0. */
QB_HIDDEN uint64_t qb_log(rt_regs *R, uint64_t base, nat a);
/* A BigNat# kept when it is in normal form, else a normal copy. */
QB_HIDDEN rt_word qb_same(rt_regs *R, rt_word bignat);

/* ---- failures */
QB_HIDDEN _Noreturn void qb_divzero(rt_regs *R);
QB_HIDDEN _Noreturn void qb_unexpected(rt_regs *R);

/* ---- Bool and Ordering results: quon-prim's static values. */
static inline rt_word qb_ordering(int c) { return qp_ordering(c); }

/* The unboxed sums of the layer: the alternative, fields in R->ret[1..]. */
static inline rt_word qb_alt(rt_regs *R, rt_word alt, rt_word field) {
  R->ret[1] = field;
  return alt;
}

#endif
