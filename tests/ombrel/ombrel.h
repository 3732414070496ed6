// Helpers for the tests of Quon.Integer.GMP.Internals: its exports are
// found by name, as compiled programs find them; numbers go in and out
// through GMP's own integers, the oracle of these tests.  Reading a result
// checks the big-number layer's normal form on the way.
#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "probes.h"
#include "quon/bignum.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"

namespace om {

constexpr const char *kPackage = "ombrel-1.1-35f2";
constexpr const char *kModule = "Quon.Integer.GMP.Internals";

inline rt_word fn(const std::string &name) { return probe::exported(kPackage, kModule, name); }

// Applies an export to its arguments (a state token counts: pass 0).
inline rt_word call(rt_regs *R, const std::string &name, probe::Refs args) {
  return rt_apply(R, fn(name), args.size(), args.data());
}

// ---- building numbers

// The limbs of |v|, least significant first, none for zero.
inline std::vector<uint64_t> limbs_of(const mpz_class &v) {
  std::vector<uint64_t> l(mpz_size(v.get_mpz_t()));
  for (size_t k = 0; k < l.size(); k++) l[k] = mpz_getlimbn(v.get_mpz_t(), k);
  return l;
}

// A BigNat# of the given limbs, as they are (top zero limbs kept).
inline rt_word limb_array(rt_regs *R, const std::vector<uint64_t> &l) {
  rt_word ba = rt_newByteArray(R, l.size() * 8, 0, 0, 0, 0);
  if (!l.empty()) memcpy(rt_bytearray_data(ba), l.data(), l.size() * 8);
  return ba;
}
inline rt_word bignat_array(rt_regs *R, const mpz_class &v) { return limb_array(R, limbs_of(v)); }
inline rt_word box(rt_regs *R, rt_word ba) { return rt_con(R, &BN_con, &ba, 1); }
inline rt_word bignat(rt_regs *R, const mpz_class &v) { return box(R, bignat_array(R, v)); }

inline bool fits_int(const mpz_class &v) { return mpz_fits_slong_p(v.get_mpz_t()); }

// An Integer in normal form.
inline rt_word integer(rt_regs *R, const mpz_class &v) {
  if (fits_int(v)) {
    rt_word w = static_cast<rt_word>(v.get_si());
    return rt_con(R, &IS_con, &w, 1);
  }
  rt_word ba = bignat_array(R, v);
  return rt_con(R, v > 0 ? &IP_con : &IN_con, &ba, 1);
}

// ---- reading results

inline mpz_class from_limbs(const uint64_t *p, size_t n) {
  mpz_class v;
  mpz_import(v.get_mpz_t(), n, -1, 8, 0, 0, p);
  return v;
}

// The number of a BigNat#, which must be in normal form.
inline mpz_class read_array(rt_word ba) {
  size_t bytes = rt_bytearray_size(ba);
  EXPECT_EQ(rt_info_ref(ba)->kind, RT_BYTEARRAY);
  EXPECT_EQ(bytes % 8, 0u) << "a BigNat# holds whole limbs";
  size_t n = bytes / 8;
  const uint64_t *p = qb_limbs(ba);
  if (n) EXPECT_NE(p[n - 1], 0u) << "a zero limb at the top of a BigNat#";
  return from_limbs(p, n);
}

inline mpz_class read_bignat(rt_regs *R, rt_word boxed) {
  rt_word b = rt_eval(R, boxed);
  EXPECT_EQ(rt_info_ref(b), &BN_con);
  return read_array(rt_field(b, 0));
}

inline mpz_class read_integer(rt_regs *R, rt_word i) {
  i = rt_eval(R, i);
  const rt_info *c = rt_info_ref(i);
  EXPECT_EQ(rt_tag_bits(i), c->ptag);
  if (c == &IS_con) return mpz_class(static_cast<long>(rt_field(i, 0)));
  EXPECT_TRUE(c == &IP_con || c == &IN_con) << c->name;
  mpz_class m = read_array(rt_field(i, 0));
  mpz_class v = c == &IP_con ? mpz_class(m) : mpz_class(-m);
  EXPECT_FALSE(fits_int(v)) << "a big form for a value that fits IS: " << v.get_str();
  return v;
}

inline mpz_class read_word(rt_regs *R, rt_word w) {
  rt_word b = rt_eval(R, w);
  EXPECT_STREQ(rt_info_ref(b)->name, "quon-prim:Quon.Types.W#");
  return mpz_class(static_cast<unsigned long>(rt_field(b, 0)));
}

inline mpz_class word(uint64_t w) { return mpz_class(static_cast<unsigned long>(w)); }

using probe::is_true;

// The characters of a String, evaluated.
inline std::string text(rt_word list) {
  std::string s;
  for (; quon_is_cons(list); list = quon_tail(list)) s += static_cast<char>(quon_char(quon_head(list)));
  return s;
}

// ---- random numbers: long runs of ones and zeros, zero, one limb, many.

struct Random {
  gmp_randstate_t s;
  explicit Random(unsigned long seed) {
    gmp_randinit_default(s);
    gmp_randseed_ui(s, seed);
  }
  ~Random() { gmp_randclear(s); }
  Random(const Random &) = delete;
  Random &operator=(const Random &) = delete;

  uint64_t bits(unsigned n) {
    mpz_class v;
    mpz_urandomb(v.get_mpz_t(), s, n);
    return v.get_ui();
  }
  // Up to `max_limbs` limbs; one in eight is zero, one in four fits a limb.
  mpz_class nat(unsigned max_limbs = 6) {
    unsigned pick = static_cast<unsigned>(bits(3));
    if (pick == 0) return 0;
    unsigned nbits = 1 + static_cast<unsigned>(pick <= 2 ? bits(6) : bits(20) % (64 * max_limbs));
    mpz_class v;
    if (bits(1))
      mpz_rrandomb(v.get_mpz_t(), s, nbits);  // long runs of ones and zeros
    else
      mpz_urandomb(v.get_mpz_t(), s, nbits);
    return v;
  }
  mpz_class integer(unsigned max_limbs = 6) {
    return bits(1) ? mpz_class(-nat(max_limbs)) : nat(max_limbs);
  }
  uint64_t word() { return bits(2) == 0 ? bits(1 + static_cast<unsigned>(bits(6))) : bits(64); }
};

}  // namespace om
