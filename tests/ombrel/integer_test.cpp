// The Integer operations and the pattern synonyms against GMP.
#include "ombrel.h"
#include "quon/rt/bytearray.h"

namespace {

using om::Random;
using mpz = mpz_class;

// The range of a signed 64-bit word, -2^63 to 2^63-1; edges() puts values just inside and just
// past each end.
const mpz kMinInt = -(mpz(1) << 63), kMaxInt = (mpz(1) << 63) - 1;

// Values around the edges of the small form and of one limb.
std::vector<mpz> edges() {
  // 2^63 (kMaxInt + 1) and kMinInt - 1 are the first magnitudes past the signed range at each end,
  // 2^64 - 1 is the largest one-limb magnitude, and ±2^64 need two limbs.
  std::vector<mpz> v = {0, 1, -1, kMaxInt, kMaxInt + 1, kMinInt, kMinInt - 1, (mpz(1) << 64) - 1,
                        mpz(1) << 64, -(mpz(1) << 64), -((mpz(1) << 64) - 1)};
  return v;
}

TEST(Integer, GcdLcmSqrAgreeWithGmp) {
  rt_regs *R = rt_self();
  Random rnd(17);
  std::vector<std::pair<mpz, mpz>> pairs;
  // 11 edges give 121 ordered pairs, zero with zero among them.
  for (auto &a : edges())
    for (auto &b : edges()) pairs.push_back({a, b});
  // A fixed seed makes each failing pair come back on a rerun.
  for (int k = 0; k < 400; k++) pairs.push_back({rnd.integer(), rnd.integer()});
  for (auto &[a, b] : pairs) {
    // om::integer picks IS, IP or IN by range, and read_integer checks that each result is in
    // normal form too.
    rt_word x = om::integer(R, a), y = om::integer(R, b);
    ASSERT_EQ(om::read_integer(R, om::call(R, "gcdInteger", {x, y})), gcd(a, b)) << a << " " << b;
    ASSERT_EQ(om::read_integer(R, om::call(R, "lcmInteger", {x, y})), lcm(a, b)) << a << " " << b;
    ASSERT_EQ(om::read_integer(R, om::call(R, "sqrInteger", {x})), a * a) << a;

    // The first two results of the extended gcd, as GMP computes them.
    mpz g, s;
    // Passing nullptr skips the second cofactor, so only g and the coefficient s of a are
    // computed; GMP's choice of s is the one gcdExtInteger must match.
    mpz_gcdext(g.get_mpz_t(), s.get_mpz_t(), nullptr, a.get_mpz_t(), b.get_mpz_t());
    rt_word rg = om::call(R, "gcdExtInteger", {x, y});
    // The second result comes back in R->ret[1], so it is read right after the call, before any
    // other call can overwrite it.
    rt_word rs = R->ret[1];
    ASSERT_EQ(om::read_integer(R, rg), g) << a << " " << b;
    ASSERT_EQ(om::read_integer(R, rs), s) << a << " " << b;
  }
}

TEST(Integer, Validity) {
  rt_regs *R = rt_self();
  // Every edge value built by om::integer is in normal form, so each must give 1.
  for (auto &v : edges()) EXPECT_EQ(om::call(R, "isValidInteger#", {om::integer(R, v)}), 1u) << v;
  // big wraps the limbs as given, skipping om::integer's normalisation, so forms that are not
  // valid can be built.
  auto big = [&](const rt_info &con, std::vector<uint64_t> limbs) {
    rt_word ba = om::limb_array(R, limbs);
    return rt_con(R, &con, &ba, 1);
  };
  struct Case {
    rt_word i;
    uint64_t want;
  } cases[] = {
      {big(IP_con, {5}), 0},                  // fits IS
      {big(IP_con, {uint64_t(1) << 63}), 1},  // 2^63
      {big(IN_con, {uint64_t(1) << 63}), 0},  // -2^63 fits IS
      {big(IN_con, {(uint64_t(1) << 63) + 1}), 1},
      {big(IP_con, {}), 0},
      {big(IP_con, {1, 1, 0}), 0},  // a zero limb at the top
      {big(IN_con, {1, 1}), 1},
  };
  // Traced: IP {5} fits IS, so 0; IN {2^63} is kMinInt, so 0; no limbs, or a zero top limb, is not
  // normal; IN {1,1} is -(2^64+1), so 1.
  for (auto &c : cases) EXPECT_EQ(om::call(R, "isValidInteger#", {c.i}), c.want);
}

TEST(Integer, FromWordsAndBigNats) {
  rt_regs *R = rt_self();
  // w = 2^63 gives kMinInt, which must come back as IS, while 2^63 + 1 and ~0 need IN.
  for (uint64_t w : {uint64_t(0), uint64_t(1), uint64_t(1) << 63, (uint64_t(1) << 63) + 1, ~uint64_t(0)})
    EXPECT_EQ(om::read_integer(R, om::call(R, "wordToNegInteger", {w})), -om::word(w)) << w;
  Random rnd(19);
  // kMaxInt + 1 negated is kMinInt, which must become IS, while kMaxInt + 1 itself must stay IP;
  // 2^64 needs two limbs.
  std::vector<mpz> values = {0, 1, kMaxInt, kMaxInt + 1, kMaxInt + 2, mpz(1) << 64};
  for (int k = 0; k < 100; k++) values.push_back(rnd.nat());
  for (auto &v : values) {
    EXPECT_EQ(om::read_integer(R, om::call(R, "bigNatToInteger", {om::bignat(R, v)})), v);
    EXPECT_EQ(om::read_integer(R, om::call(R, "bigNatToNegInteger", {om::bignat(R, v)})), -v);
  }
}

// ---- pattern synonyms

TEST(Patterns, Builders) {
  rt_regs *R = rt_self();
  // -42 travels as the two's-complement raw word.
  rt_word s = om::call(R, "buildS#", {static_cast<rt_word>(-42)});
  EXPECT_EQ(rt_info_ref(s), &IS_con);
  EXPECT_EQ(om::read_integer(R, s), -42);

  // Jp# and Jn# wrap what they are given, even a value that fits IS.
  rt_word five = om::bignat(R, 5);
  rt_word p = rt_eval(R, om::call(R, "buildJp#", {five}));
  EXPECT_EQ(rt_info_ref(p), &IP_con);
  // read_integer expects tag bits equal to the constructor's ptag; here IP shows 2 and IN shows 3.
  EXPECT_EQ(rt_tag_bits(p), 2u);
  // The field is the same byte array as the argument's, so it is wrapped and not copied.
  EXPECT_EQ(rt_field(p, 0), rt_field(rt_eval(R, five), 0));
  rt_word n = rt_eval(R, om::call(R, "buildJn#", {om::bignat(R, 0)}));
  EXPECT_EQ(rt_info_ref(n), &IN_con);
  EXPECT_EQ(rt_tag_bits(n), 3u);
  // bignat(0) has no limbs; Jn# keeps that empty array as it is.
  EXPECT_EQ(rt_bytearray_size(rt_field(n, 0)), 0u);

  // The builders evaluate their BigNat.
  probe::Counter c;
  // The count rises once each time the thunk is forced; om::call does not evaluate its result, so
  // the one run shows that buildJp# itself forced it.
  rt_word lazy = probe::counting(R, five, c);
  p = om::call(R, "buildJp#", {lazy});
  EXPECT_EQ(c.runs, 1);
  EXPECT_EQ(rt_info_ref(rt_eval(R, p)), &IP_con);
}

// The matcher: scrutinee, success continuation, failure continuation.
struct Matched {
  // Set only by a success continuation, with the argument that continuation got.
  bool success = false;
  rt_word field = 0;
};

// The failure continuation is the Integer -1, so a failed match reads back as -1; matchS# gets the
// "w" continuation because its field is a raw word, and the others get "p".
rt_word run_matcher(rt_regs *R, const char *matcher, rt_word scrutinee, Matched &m) {
  rt_word fail = om::integer(R, -1);
  rt_word ok = probe::function(R, "p", [&m](rt_regs *, const rt_word *a) {
    m.success = true;
    m.field = a[0];
    return a[0];
  });
  rt_word ok_word = probe::function(R, "w", [&m](rt_regs *, const rt_word *a) {
    m.success = true;
    m.field = a[0];
    return a[0];
  });
  bool small = std::string(matcher) == "matchS#";
  return om::call(R, matcher, {scrutinee, small ? ok_word : ok, fail});
}

TEST(Patterns, Matchers) {
  rt_regs *R = rt_self();
  // 2^70 needs two limbs, so pos and neg are IP and IN.
  rt_word small = om::integer(R, -7), pos = om::integer(R, mpz(1) << 70), neg = om::integer(R, -(mpz(1) << 70));
  struct Case {
    const char *matcher;
    rt_word scrutinee;
    bool success;
  } cases[] = {
      {"matchS#", small, true}, {"matchS#", pos, false}, {"matchS#", neg, false},
      {"matchJp#", small, false}, {"matchJp#", pos, true}, {"matchJp#", neg, false},
      {"matchJn#", small, false}, {"matchJn#", pos, false}, {"matchJn#", neg, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.matcher);
    Matched m;
    rt_word r = run_matcher(R, c.matcher, c.scrutinee, m);
    // ASSERT stops at the first mismatch, because the checks below assume the branch taken.
    ASSERT_EQ(m.success, c.success);
    if (!c.success) {
      EXPECT_EQ(om::read_integer(R, r), -1);  // the failure continuation, evaluated
      continue;
    }
    if (std::string(c.matcher) == "matchS#") {
      // matchS# hands over the raw signed word.
      EXPECT_EQ(static_cast<int64_t>(m.field), -7);
      continue;
    }
    // A new BN# around the Integer's own BigNat#.
    rt_word field = rt_eval(R, m.field);
    EXPECT_EQ(rt_info_ref(field), &BN_con);
    // Pointer equality: the BN# shares the scrutinee's limb array.
    EXPECT_EQ(rt_field(field, 0), rt_field(rt_eval(R, c.scrutinee), 0));
    EXPECT_EQ(om::read_bignat(R, field), mpz(1) << 70);
  }
}

TEST(Patterns, MatcherEvaluatesTheScrutineeOnly) {
  rt_regs *R = rt_self();
  probe::Counter c;
  rt_word lazy = probe::counting(R, om::integer(R, 3), c);
  rt_word never = probe::failing(R, 2);
  rt_word ok = probe::function(R, "w", [](rt_regs *, const rt_word *a) { return a[0]; });
  // matchS# returns the word that ok received, 3; a run of never would raise probe 2 instead.
  EXPECT_EQ(om::call(R, "matchS#", {lazy, ok, never}), 3u);
  // One run: the scrutinee was forced exactly once.
  EXPECT_EQ(c.runs, 1);
  // A failing match evaluates the failure continuation.
  EXPECT_RAISES_PROBE(R, om::call(R, "matchJp#", {lazy, ok, never}), 2);
}

// ---- modular operations

TEST(Modular, RecipModAgreesWithGmp) {
  rt_regs *R = rt_self();
  // 3·5 = 15 ≡ 1 (mod 7); 6 and 9 share the factor 3, so there is no inverse and the answer is 0;
  // modulus 0 also gives 0.
  EXPECT_EQ(om::read_integer(R, om::call(R, "recipModInteger", {om::integer(R, 3), om::integer(R, 7)})), 5);
  EXPECT_EQ(om::read_integer(R, om::call(R, "recipModInteger", {om::integer(R, 6), om::integer(R, 9)})), 0);
  EXPECT_EQ(om::read_integer(R, om::call(R, "recipModInteger", {om::integer(R, 3), om::integer(R, 0)})), 0);
  Random rnd(23);
  for (int k = 0; k < 300; k++) {
    mpz x = rnd.integer(), m = rnd.integer();
    // Moduli 0, 1 and -1 are skipped.
    if (abs(m) <= 1) continue;
    mpz want;
    // mpz_invert returns zero when no inverse exists; the expected answer is then 0.
    if (!mpz_invert(want.get_mpz_t(), x.get_mpz_t(), m.get_mpz_t())) want = 0;
    mpz got = om::read_integer(R, om::call(R, "recipModInteger", {om::integer(R, x), om::integer(R, m)}));
    ASSERT_EQ(got, want) << x << " mod " << m;  // the modulus is |m|
    // Checks the inverse directly: x·got ≡ 1 (mod |m|).
    if (got != 0) EXPECT_EQ(mpz(x * got - 1) % abs(m), 0);
  }
}

TEST(Modular, PowModAgreesWithGmp) {
  rt_regs *R = rt_self();
  auto powmod = [&](const mpz &b, const mpz &e, const mpz &m) {
    return om::read_integer(R, om::call(R, "powModInteger", {om::integer(R, b), om::integer(R, e), om::integer(R, m)}));
  };
  // 2^10 = 1024 ≡ 24 (mod 1000).
  EXPECT_EQ(powmod(2, 10, 1000), 24);
  EXPECT_EQ(powmod(2, 10, 0), 0);   // no result modulo zero
  EXPECT_EQ(powmod(2, -1, 4), 0);   // 2 has no inverse modulo 4
  EXPECT_EQ(powmod(3, -1, 7), 5);
  EXPECT_EQ(powmod(5, 3, 1), 0);
  EXPECT_EQ(powmod(0, 0, 7), 1);
  Random rnd(29);
  for (int k = 0; k < 200; k++) {
    // The exponent has at most two limbs and may be negative.
    mpz b = rnd.integer(), e = rnd.integer(2), m = rnd.integer();
    if (m == 0) continue;
    mpz am = abs(m), want, inv;  // the modulus is |m|
    if (e >= 0) {
      mpz_powm(want.get_mpz_t(), b.get_mpz_t(), e.get_mpz_t(), am.get_mpz_t());
    } else if (mpz_invert(inv.get_mpz_t(), b.get_mpz_t(), am.get_mpz_t()) || am == 1) {
      mpz ne = -e;
      mpz_powm(want.get_mpz_t(), inv.get_mpz_t(), ne.get_mpz_t(), am.get_mpz_t());
    } else {
      want = 0;
    }
    ASSERT_EQ(powmod(b, e, m), want) << b << "^" << e << " mod " << m;
  }
}

// recipModInteger suspends the conversion of m; powModInteger computes it
// before anything else.
TEST(Modular, EvaluationOrder) {
  rt_regs *R = rt_self();
  // Probe 1 escapes, so x is evaluated before m.
  EXPECT_RAISES_PROBE(R, om::call(R, "recipModInteger", {probe::failing(R, 1), probe::failing(R, 2)}), 1);
  // Probe 3 escapes: the modulus is evaluated before the base and the exponent.
  EXPECT_RAISES_PROBE(
      R, om::call(R, "powModInteger", {probe::failing(R, 1), probe::failing(R, 2), probe::failing(R, 3)}), 3);
}

// ---- digit counts

TEST(SizeInBase, AgreesWithGmp) {
  rt_regs *R = rt_self();
  Random rnd(31);
  // Zero counts no digits, whereas get_str would give "0"; get_str covers bases up to 62 only.
  auto digits = [](const mpz &v, unsigned base) -> uint64_t {
    if (v == 0) return 0;
    if (base <= 62) return mpz(abs(v)).get_str(static_cast<int>(base)).size();
    uint64_t n = 0;  // the oracle of bases beyond GMP's alphabet
    for (mpz a = abs(v); a != 0; a /= base) n++;
    return n;
  };
  for (int k = 0; k < 300; k++) {
    mpz v = rnd.integer(8);
    // Every fifth round shifts 2 left by a random amount; otherwise the base is 2 plus 6 random
    // bits, or 20 bits when k is a multiple of 3.
    unsigned base = k % 5 == 0 ? 2u << rnd.bits(5) : static_cast<unsigned>(2 + rnd.bits(k % 3 ? 6 : 20));
    SCOPED_TRACE(v.get_str() + " base " + std::to_string(base));
    EXPECT_EQ(om::call(R, "sizeInBaseInteger", {om::integer(R, v), base}), digits(v, base));
    EXPECT_EQ(om::call(R, "sizeInBaseBigNat", {om::bignat(R, abs(v)), base}), digits(v, base));
    // The low limb of |v|, which is 0 for v = 0.
    uint64_t w = mpz_getlimbn(v.get_mpz_t(), 0);
    EXPECT_EQ(om::call(R, "sizeInBaseWord#", {w, base}), digits(om::word(w), base));
  }
  // Near powers of the base, where an estimate from the bit length errs.
  for (unsigned base : {3u, 10u, 1000u, 1000003u}) {
    for (unsigned e : {1u, 19u, 64u, 200u, 1000u}) {
      mpz p;
      mpz_ui_pow_ui(p.get_mpz_t(), base, e);
      for (const mpz &v : {mpz(p - 1), p, mpz(p + 1)}) {
        EXPECT_EQ(om::call(R, "sizeInBaseBigNat", {om::bignat(R, v), base}), digits(v, base)) << base << "^" << e;
      }
    }
  }
}

TEST(SizeInBase, Edges) {
  rt_regs *R = rt_self();
  EXPECT_EQ(om::call(R, "sizeInBaseBigNat", {om::bignat(R, 0), 10}), 0u);
  // Zero has no digits in any base, even bases 0 and 1.
  for (uint64_t base : {0, 1, 10}) EXPECT_EQ(om::call(R, "sizeInBaseWord#", {0, base}), 0u) << base;
  EXPECT_EQ(om::call(R, "sizeInBaseWord#", {~0ul, 2}), 64u);
  // ~0 - 1 is below the base ~0, so one digit; ~0 in base ~0 is written "10", so two.
  EXPECT_EQ(om::call(R, "sizeInBaseWord#", {~0ul - 1, ~0ul}), 1u);
  EXPECT_EQ(om::call(R, "sizeInBaseWord#", {~0ul, ~0ul}), 2u);
  // |kMinInt| = 2^63 takes 64 binary digits.
  EXPECT_EQ(om::call(R, "sizeInBaseInteger", {om::integer(R, kMinInt), 2}), 64u);
  EXPECT_EQ(om::call(R, "sizeInBaseInteger", {om::integer(R, 0), 10}), 0u);
}

}  // namespace
