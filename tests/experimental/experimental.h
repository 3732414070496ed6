// Helpers for the tests of quon-experimental: exports are found by their
// encoded symbols, as compiled programs find them; naturals go in and out
// through GMP's own integers, the oracle here.  Reading a Natural checks
// the big-number layer's normal form on the way.
#pragma once

#include <gmpxx.h>

#include <string>
#include <vector>

#include "probes.h"
#include "quon/bignum.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"

namespace ex {

constexpr const char *kPackage = "quon-experimental-0.1.0.0-b6d2";
constexpr const char *kEras = "Quon.Profiling.Eras";
constexpr const char *kTypeLits = "Quon.TypeLits.Experimental";
constexpr const char *kTypeNats = "Quon.TypeNats.Experimental";

inline rt_word fn(const char *module, const std::string &name) { return probe::exported(kPackage, module, name); }

// Applies an export to its arguments (a state token counts: pass 0).
inline rt_word call(rt_regs *R, const char *module, const std::string &name,
                    probe::Refs args) {
  return rt_apply(R, fn(module, name), args.size(), args.data());
}

inline bool fits_word(const mpz_class &v) { return v >= 0 && mpz_sizeinbase(v.get_mpz_t(), 2) <= 64; }

// A Natural in normal form.
inline rt_word natural(rt_regs *R, const mpz_class &v) {
  if (fits_word(v)) {
    rt_word w = mpz_size(v.get_mpz_t()) ? mpz_getlimbn(v.get_mpz_t(), 0) : 0;
    return rt_con(R, &NS_con, &w, 1);
  }
  size_t n = mpz_size(v.get_mpz_t());
  rt_word ba = rt_newByteArray(R, n * 8, 0, 0, 0, 0);
  for (size_t k = 0; k < n; k++) qb_limbs(ba)[k] = mpz_getlimbn(v.get_mpz_t(), k);
  return rt_con(R, &NB_con, &ba, 1);
}

inline mpz_class pow2(unsigned k) {
  mpz_class v;
  mpz_ui_pow_ui(v.get_mpz_t(), 2, k);
  return v;
}

inline mpz_class word(uint64_t w) { return mpz_class(static_cast<unsigned long>(w)); }

// The number of a Natural, which must be in normal form.
inline mpz_class read_natural(rt_regs *R, rt_word r) {
  rt_word n = rt_eval(R, r);
  const rt_info *c = rt_info_ref(n);
  EXPECT_EQ(rt_tag_bits(n), c->ptag);
  if (c == &NS_con) return word(rt_field(n, 0));
  EXPECT_EQ(c, &NB_con) << c->name;
  rt_word ba = rt_field(n, 0);
  size_t limbs = rt_bytearray_size(ba) / 8;
  EXPECT_EQ(rt_bytearray_size(ba) % 8, 0u);
  mpz_class v;
  mpz_import(v.get_mpz_t(), limbs, -1, 8, 0, 0, qb_limbs(ba));
  EXPECT_FALSE(fits_word(v)) << "a big form for a value that fits NS: " << v.get_str();
  return v;
}

// A character list of the given code points, every cell evaluated.
inline rt_word string(const std::u32string &s) {
  rt_word l = quon_nil();
  for (size_t k = s.size(); k-- > 0;) l = quon_cons(quon_mk_char(s[k]), l);
  return l;
}
// The code points of a character list, evaluated.
inline std::u32string text(rt_word list) {
  std::u32string s;
  for (; quon_is_cons(list); list = quon_tail(list)) s += static_cast<char32_t>(quon_char(quon_head(list)));
  return s;
}

}  // namespace ex
