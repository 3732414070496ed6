/* Quon.Bignum: Integer and Natural, their conversions and the operations
 * computed by GMP's mpz functions. */
#include "Limbs.h"
#include "quon/rt/core.h"

/* ---------------------------------------------------------------- views */

void qb_view_nat(view *v, nat a) { mpz_roinit_n(v->z, a.n ? a.p : &v->one, (mp_size_t)a.n); }

/* A one-limb view holding the magnitude of a machine value. */
static void view_word(view *v, limb magnitude, int negative) {
  /* The limb lives inside the view itself, so v->z points into v and is only usable while v is
     alive and in place. */
  v->one = magnitude;
  /* GMP reads zero as size 0, so the size is 1 only for a nonzero magnitude, and a negative size
     carries the sign. For example, -5 gives one = 5 and size -1. */
  mp_size_t n = magnitude != 0;
  mpz_roinit_n(v->z, &v->one, negative ? -n : n);
}

void qb_view_integer(rt_regs *R, view *v, rt_word integer) {
  rt_word i = rt_eval(R, integer);
  /* The tag bits minus one give the constructor index. IS and IP are handled apart, and any other
     tag is read as the negative big form. */
  switch (rt_tag_bits(i) - 1) {
    case QB_IS: {
      int64_t s = qb_small_int(i);
      /* The magnitude is negated in unsigned arithmetic. For s = INT64_MIN this gives 2^63, which
         int64_t negation could not hold. */
      view_word(v, s < 0 ? 0 - (limb)s : (limb)s, s < 0);
      return;
    }
    case QB_IP:
      qb_view_nat(v, qb_nat(qb_big(i)));
      return;
    default: {
      nat m = qb_nat(qb_big(i));
      /* A negative size gives the sign. With no limbs, the pointer to v->one only supplies an
         address and nothing is read through it. */
      mpz_roinit_n(v->z, m.n ? m.p : &v->one, -(mp_size_t)m.n);
      return;
    }
  }
}

void qb_view_natural(rt_regs *R, view *v, rt_word natural) {
  rt_word n = rt_eval(R, natural);
  if (rt_tag_bits(n) - 1 == QB_NS)
    view_word(v, qb_small_word(n), 0);
  else
    qb_view_nat(v, qb_nat(qb_big(n)));
}

/* The magnitude and sign of an evaluated Integer. */
static nat magnitude(rt_word i, limb *one, int *negative) {
  /* The small form's magnitude is written to *one and the returned nat points at it, so the
     caller's one must outlive the nat. Only the IN tag counts as negative. */
  if (rt_tag_bits(i) - 1 == QB_IS) {
    int64_t s = qb_small_int(i);
    *negative = s < 0;
    *one = s < 0 ? 0 - (limb)s : (limb)s;
    return (nat){one, *one != 0};
  }
  *negative = rt_tag_bits(i) - 1 == QB_IN;
  return qb_nat(qb_big(i));
}

/* -------------------------------------------------------------- results */

static rt_word small(rt_regs *R, int64_t v) {
  /* The int64 is boxed as its bit pattern in an IS constructor. */
  rt_word w = (rt_word)v;
  return rt_con(R, &IS_con, &w, 1);
}

static rt_word big(rt_regs *R, int sign, rt_word bignat) {
  /* The BigNat# is stored as given, so the caller must pass one in normal form. */
  return rt_con(R, sign < 0 ? &IN_con : &IP_con, &bignat, 1);
}

/* The IS form of sign*m if it has one: m <= 2^63 - 1, or 2^63 negated. */
static int fits_small(int sign, nat m) {
  /* m.n == 0 is zero, which fits for either sign. For sign -1 with m = 2^63, it fits as INT64_MIN,
     but sign +1 with m = 2^63 does not. */
  return m.n == 0 || (m.n == 1 && m.p[0] <= (sign < 0 ? (limb)1 << 63 : (limb)INT64_MAX));
}

rt_word qb_integer_mag(rt_regs *R, int sign, nat m) {
  if (fits_small(sign, m)) {
    limb v = m.n ? m.p[0] : 0;
    /* 0 - v wraps in unsigned arithmetic, so v = 2^63 with sign -1 becomes the bit pattern of
       INT64_MIN. */
    return small(R, (int64_t)(sign < 0 ? 0 - v : v));
  }
  /* The limbs are copied, so m may point at memory freed after the call, such as an mpz result. */
  return big(R, sign, qb_copy(R, m.p, m.n));
}

rt_word qb_integer_bn(rt_regs *R, int sign, rt_word bignat) {
  nat m = qb_nat(bignat);
  if (fits_small(sign, m)) return qb_integer_mag(R, sign, m);
  /* qb_same keeps bignat when it is already normal, and otherwise makes a trimmed copy. */
  return big(R, sign, qb_same(R, bignat));
}

rt_word qb_integer_of(rt_regs *R, mpz_srcptr z) {
  mp_size_t s = z->_mp_size;
  /* The mpz size field is signed: its sign is the number's sign and its absolute value is the limb
     count. */
  return qb_integer_mag(R, s < 0 ? -1 : 1, (nat){z->_mp_d, (size_t)(s < 0 ? -s : s)});
}

static rt_word natural_mag(rt_regs *R, nat m, rt_word bignat) {
  /* Zero and one-limb values become NS. With bignat 0 there is no BigNat# to keep, so the limbs
     are copied. */
  if (m.n <= 1) {
    rt_word w = m.n ? m.p[0] : 0;
    return rt_con(R, &NS_con, &w, 1);
  }
  rt_word b = bignat ? qb_same(R, bignat) : qb_copy(R, m.p, m.n);
  return rt_con(R, &NB_con, &b, 1);
}

rt_word qb_natural_of(rt_regs *R, mpz_srcptr z) {
  mp_size_t s = z->_mp_size;
  /* The sign is dropped and only the magnitude is used. */
  return natural_mag(R, (nat){z->_mp_d, (size_t)(s < 0 ? -s : s)}, 0);
}

rt_word qb_mpz2(rt_regs *R, qb_mpz_fn *f, mpz_srcptr x, mpz_srcptr y,
                rt_word (*of)(rt_regs *, mpz_srcptr)) {
  mpz_t r;
  mpz_init(r);
  f(r, x, y);
  /* of copies the limbs into the heap before mpz_clear frees r's limbs. Clearing first would leave
     of reading freed memory. */
  rt_word v = of(R, r);
  mpz_clear(r);
  return v;
}

rt_word qb_bignat_of(rt_regs *R, mpz_srcptr z) {
  mp_size_t s = z->_mp_size;
  return qb_copy(R, z->_mp_d, (size_t)(s < 0 ? -s : s));
}

/* ----------------------------------------------------- checking, conversion */

RT_ENTRY(integerCheckH_fn) {
  rt_word i = rt_eval(R, a0);
  /* IS is always valid. A big form is valid only when its BigNat# passes the check and its value
     does not fit IS. For example, IP holding 5 gives 0. */
  unsigned t = rt_tag_bits(i) - 1;
  if (t == QB_IS) return 1;
  rt_word b = qb_big(i);
  if (!bigNatCheckH_fn(R, QN_REF(bigNatCheckH), b, 0, 0, 0)) return 0;
  return !fits_small(t == QB_IN ? -1 : 1, qb_nat(b));
}

RT_ENTRY(integerFromWordNegH_fn) {
  limb w = a0;
  /* The result is -w. For w = 0 it is zero, for w = 2^63 it is IS INT64_MIN, and for w = 2^64 - 1
     it is IN. */
  return qb_integer_mag(R, -1, (nat){&w, w != 0});
}

RT_ENTRY(integerFromBigNatH_fn) {
  return qb_integer_bn(R, 1, a0);
}

RT_ENTRY(integerFromBigNatNegH_fn) {
  return qb_integer_bn(R, -1, a0);
}

RT_ENTRY(integerToNatural_fn) {
  rt_word i = rt_eval(R, a0);
  limb one;
  int negative;
  nat m = magnitude(i, &one, &negative);
  /* The result is the absolute value, so -7 gives NS 7. For the big forms, the BigNat# is passed
     so natural_mag can keep it rather than copy it. */
  return natural_mag(R, m, rt_tag_bits(i) - 1 == QB_IS ? 0 : qb_big(i));
}

RT_ENTRY(integerFromNatural_fn) {
  rt_word n = rt_eval(R, a0);
  if (rt_tag_bits(n) - 1 == QB_NS) {
    /* An NS word above INT64_MAX cannot be IS, so qb_integer_mag chooses between IS and IP. For
       example, 2^63 becomes IP. */
    limb w = qb_small_word(n);
    return qb_integer_mag(R, 1, (nat){&w, w != 0});
  }
  return qb_integer_bn(R, 1, qb_big(n));
}

RT_ENTRY(integerSizeInBaseH_fn) {
  /* Bases 0 and 1 raise the error. Zero has size 0. Otherwise the size is 1 + floor(log_base |a|):
     for base 10 and a = -999, qb_log gives 2 and the result is 3. */
  if (a0 <= 1) qb_unexpected(R);
  limb one;
  int negative;
  nat m = magnitude(rt_eval(R, a1), &one, &negative);
  return m.n ? 1 + qb_log(R, a0, m) : 0;
}

/* ------------------------------------------------------------ arithmetic */

/* Evaluates a, then b, and gives their views. */
#define VIEW2(x, y)                                                             \
  view x, y;                                                                   \
  qb_view_integer(R, &x, a0);                                                  \
  qb_view_integer(R, &y, a1)

RT_ENTRY(integerGcd_fn) {
  VIEW2(x, y);
  return qb_mpz2(R, mpz_gcd, x.z, y.z, qb_integer_of);
}

RT_ENTRY(integerLcm_fn) {
  VIEW2(x, y);
  return qb_mpz2(R, mpz_lcm, x.z, y.z, qb_integer_of);
}

RT_ENTRY(integerGcdeH_fn) {
  VIEW2(x, y);
  mpz_t g, s, t;
  mpz_inits(g, s, t, NULL);
  /* All three results are converted before mpz_clears frees them. g is returned, and s and t go to
     ret[1] and ret[2]. */
  mpz_gcdext(g, s, t, x.z, y.z);
  rt_word rg = qb_integer_of(R, g), rs = qb_integer_of(R, s), rt = qb_integer_of(R, t);
  mpz_clears(g, s, t, NULL);
  R->ret[1] = rs;
  R->ret[2] = rt;
  return rg;
}

RT_ENTRY(integerSqr_fn) {
  view x;
  qb_view_integer(R, &x, a0);
  /* For size 0, getlimbn yields 0. One limb squared fits in two limbs, and qb_norm drops a zero
     high limb. For example, v = 2^32 gives l = {0, 1} with n = 2. */
  if (mpz_size(x.z) <= 1) {
    limb v = mpz_getlimbn(x.z, 0);
    unsigned __int128 sq = (unsigned __int128)v * v;
    limb l[2] = {(limb)sq, (limb)(sq >> 64)};
    return qb_integer_mag(R, 1, (nat){l, qb_norm(l, 2)});
  }
  return qb_mpz2(R, mpz_mul, x.z, x.z, qb_integer_of);
}

/* (# Natural | () #) */
enum { MOD_RESULT = 1, MOD_NONE = 2 };

RT_ENTRY(integerRecipModH_fn) {
  view x, m;
  qb_view_integer(R, &x, a0);
  qb_view_natural(R, &m, a1);
  /* Modulus 0 has no inverse, so the call returns MOD_NONE with field 0. */
  if (mpz_sgn(m.z) == 0) return qb_alt(R, MOD_NONE, 0);
  mpz_t r;
  mpz_init(r);
  /* Modulo 1 every number is 0 and 0 is its own inverse. */
  int found = mpz_cmp_ui(m.z, 1) == 0 || mpz_invert(r, x.z, m.z);
  /* When the modulus is 1, r keeps the 0 it got from mpz_init. */
  rt_word res = found ? qb_natural_of(R, r) : 0;
  mpz_clear(r);
  return found ? qb_alt(R, MOD_RESULT, res) : qb_alt(R, MOD_NONE, 0);
}

RT_ENTRY(integerPowModH_fn) {
  view b, e, m;
  qb_view_integer(R, &b, a0);
  qb_view_integer(R, &e, a1);
  qb_view_natural(R, &m, a2);
  if (mpz_sgn(m.z) == 0) return qb_alt(R, MOD_NONE, 0);
  mpz_t r;
  mpz_init(r);
  int found = 1;
  /* If no inverse exists, found becomes 0 and the call returns MOD_NONE. For example, b = 3, e =
     -1, m = 7 inverts to 5, and 5^1 mod 7 = 5. */
  if (mpz_cmp_ui(m.z, 1) == 0) {
    /* r stays 0 */
  } else if (mpz_sgn(e.z) >= 0) {
    mpz_powm(r, b.z, e.z, m.z);
  } else if ((found = mpz_invert(r, b.z, m.z))) {
    /* b^e = (b^-1)^|e| */
    mpz_t abs_e;
    /* abs_e is a read-only view of e's limbs with the size negated, so nothing is allocated or
       cleared. */
    mpz_roinit_n(abs_e, e.z->_mp_d, -(mp_size_t)e.z->_mp_size);
    mpz_powm(r, r, abs_e, m.z);
  }
  rt_word res = found ? qb_natural_of(R, r) : 0;
  mpz_clear(r);
  return found ? qb_alt(R, MOD_RESULT, res) : qb_alt(R, MOD_NONE, 0);
}
