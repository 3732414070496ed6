// Bit-level native support functions against the processor's own
// instructions (POPCNT, LZCNT, TZCNT, PDEP, PEXT) and the compiler's
// builtins, over edge cases and a large random sample.
#include <gtest/gtest.h>
#include <cpuid.h>
#include <immintrin.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "quon/nusk.h"

namespace {

// Each of these is compiled for its own instruction set through the target attribute, so the
// intrinsic is accepted without enabling that set for the whole file; the tests that call them
// first check have_instructions and skip when it is false.
__attribute__((target("popcnt"))) uint64_t hw_popcnt(uint64_t x) { return _mm_popcnt_u64(x); }
__attribute__((target("lzcnt"))) uint64_t hw_lzcnt(uint64_t x) { return _lzcnt_u64(x); }
__attribute__((target("bmi"))) uint64_t hw_tzcnt(uint64_t x) { return _tzcnt_u64(x); }
__attribute__((target("bmi2"))) uint64_t hw_pdep(uint64_t s, uint64_t m) { return _pdep_u64(s, m); }
__attribute__((target("bmi2"))) uint64_t hw_pext(uint64_t s, uint64_t m) { return _pext_u64(s, m); }

// Reads CPUID leaf 1 for POPCNT, leaf 7 subleaf 0 for BMI and BMI2, and extended leaf 0x80000001
// for LZCNT; a leaf that cannot be queried counts as a missing instruction.
bool have_instructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_POPCNT)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & bit_BMI) || !(b & bit_BMI2)) return false;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT);
}

// n == 64 is handled apart because shifting 1 by 64 is undefined; for example low(0x1FF, 8) is
// 0xFF.
uint64_t low(uint64_t x, unsigned n) { return n == 64 ? x : x & ((uint64_t{1} << n) - 1); }

// Edge words (zero, all ones, every single bit, every low mask, their
// complements) followed by random words of mixed density.
const std::vector<uint64_t> &sample() {
  // Built once on first use: 12 fixed words, 256 from the loop over bit positions and 3 * 2^18
  // random ones, 786,700 in all.
  static const std::vector<uint64_t> words = [] {
    std::vector<uint64_t> w{0, ~uint64_t{0}, 0x8000000000000000u, 0x7FFFFFFFFFFFFFFFu,
                            0x5555555555555555u, 0xAAAAAAAAAAAAAAAAu, 0x00000000FFFFFFFFu,
                            0x1FF, 0x100, 0x10000, 0x1FFFFFFFFu, 0xFF00FF00FF00FF00u};
    for (unsigned i = 0; i < 64; i++) {
      // bit | (bit - 1) sets the low i + 1 bits without a shift by 64: i = 3 gives 0xF, i = 63
      // gives all ones.
      uint64_t bit = uint64_t{1} << i, mask = bit | (bit - 1);
      w.insert(w.end(), {bit, ~bit, mask, ~mask});
    }
    // A fixed seed makes every run test the same words.
    std::mt19937_64 g(0x5EED);
    for (int i = 0; i < (1 << 18); i++) {
      // a is about half ones, a & b & c about one eighth, a | b | c about seven eighths.
      uint64_t a = g(), b = g(), c = g();
      w.insert(w.end(), {a, a & b & c, a | b | c});
    }
    return w;
  }();
  return words;
}

using Fn1 = uint64_t (*)(uint64_t);
using Fn2 = uint64_t (*)(uint64_t, uint64_t);

// One named input and its expected result for a one-argument function.
struct Case1 {
  const char *what;
  Fn1 f;
  uint64_t x, want;
};

// These adapt the narrow parameter types to Fn1 so the functions fit the table; the cast drops the
// bits above the width.
uint64_t bitrev16w(uint64_t x) { return nusk_bitrev16(static_cast<uint16_t>(x)); }
uint64_t bitrev32w(uint64_t x) { return nusk_bitrev32(static_cast<uint32_t>(x)); }
uint64_t bswap16w(uint64_t x) { return nusk_bswap16(static_cast<uint16_t>(x)); }
uint64_t bswap32w(uint64_t x) { return nusk_bswap32(static_cast<uint32_t>(x)); }

TEST(NativeBits, EdgeCases) {
  const uint64_t top = uint64_t{1} << 63;
  const Case1 cases[] = {
      {"clz8 0x100", nusk_clz8, 0x100, 8},
      {"clz16 0x18000", nusk_clz16, 0x18000, 0},
      {"clz32 1", nusk_clz32, 1, 31},
      {"clz64 0", nusk_clz64, 0, 64},
      {"clz64 top", nusk_clz64, top, 0},
      {"ctz8 0x100", nusk_ctz8, 0x100, 8},
      {"ctz16 0x10000", nusk_ctz16, 0x10000, 16},
      {"ctz32 top", nusk_ctz32, top, 32},
      {"ctz64 0", nusk_ctz64, 0, 64},
      {"ctz64 top", nusk_ctz64, top, 63},
      {"popcnt8 0x1FF", nusk_popcnt8, 0x1FF, 8},
      {"popcnt16 ~0", nusk_popcnt16, ~uint64_t{0}, 16},
      {"popcnt32 low 33 bits", nusk_popcnt32, 0x1FFFFFFFFu, 32},
      {"popcnt64 ~0", nusk_popcnt64, ~uint64_t{0}, 64},
      {"popcnt ~0", nusk_popcnt, ~uint64_t{0}, 64},
      {"bitrev8 0x01", nusk_bitrev8, 0x01, 0x80},
      {"bitrev8 0x180", nusk_bitrev8, 0x180, 0x01},
      {"bitrev16 0x8000", bitrev16w, 0x8000, 0x0001},
      {"bitrev32 0x1", bitrev32w, 0x1, 0x80000000u},
      {"bitrev64 1", nusk_bitrev64, 1, top},
      {"bswap16 0x1122", bswap16w, 0x1122, 0x2211},
      {"bswap32 0x11223344", bswap32w, 0x11223344, 0x44332211},
      {"bswap64", nusk_bswap64, 0x1122334455667788u, 0x8877665544332211u},
  };
  for (const auto &c : cases) EXPECT_EQ(c.f(c.x), c.want) << c.what;

  struct Case2 {
    const char *what;
    Fn2 f;
    uint64_t src, mask, want;
  };
  // The "does not narrow" rows expect the 64-bit answer from the sized forms; for example
  // pext32(top, top) extracts bit 63 and gives 1.
  const Case2 cases2[] = {
      {"pdep64 0b101 0xF0", nusk_pdep64, 0b101, 0xF0, 0x50},
      {"pext64 0x50 0xF0", nusk_pext64, 0x50, 0xF0, 0x5},
      {"pdep8 does not narrow", nusk_pdep8, 1, 0x100, 0x100},
      {"pdep16 does not narrow", nusk_pdep16, 0x3, top | 1, top | 1},
      {"pext8 does not narrow", nusk_pext8, ~uint64_t{0}, 0xFFFF, 0xFFFF},
      {"pext32 does not narrow", nusk_pext32, top, top, 1},
      {"pdep64 mask 0", nusk_pdep64, ~uint64_t{0}, 0, 0},
      {"pext64 mask 0", nusk_pext64, ~uint64_t{0}, 0, 0},
      {"pdep64 full mask", nusk_pdep64, 0x123456789ABCDEF0u, ~uint64_t{0}, 0x123456789ABCDEF0u},
      {"pext64 full mask", nusk_pext64, 0x123456789ABCDEF0u, ~uint64_t{0}, 0x123456789ABCDEF0u},
  };
  for (const auto &c : cases2) EXPECT_EQ(c.f(c.src, c.mask), c.want) << c.what;
}

// Sized forms: the random words carry garbage above the width, which must
// be ignored.
TEST(NativeBits, CountsMatchInstructions) {
  if (!have_instructions()) GTEST_SKIP() << "no POPCNT/LZCNT/BMI on this processor";
  struct Sized {
    unsigned n;
    Fn1 clz, ctz, popcnt;
  };
  const Sized sized[] = {{8, nusk_clz8, nusk_ctz8, nusk_popcnt8},
                         {16, nusk_clz16, nusk_ctz16, nusk_popcnt16},
                         {32, nusk_clz32, nusk_ctz32, nusk_popcnt32},
                         {64, nusk_clz64, nusk_ctz64, nusk_popcnt64}};
  for (uint64_t x : sample()) {
    for (const auto &s : sized) {
      uint64_t v = low(x, s.n);
      // The 64-bit LZCNT also counts the 64 - n zeros above the width, so they are subtracted: n =
      // 8 and x = 0x100 give v = 0, then 64 - 56 = 8. TZCNT of 0 is 64, so ctz is capped at n.
      ASSERT_EQ(s.clz(x), hw_lzcnt(v) - (64 - s.n)) << "clz" << s.n << " " << std::hex << x;
      ASSERT_EQ(s.ctz(x), std::min<uint64_t>(hw_tzcnt(v), s.n)) << "ctz" << s.n << " " << std::hex << x;
      ASSERT_EQ(s.popcnt(x), hw_popcnt(v)) << "popcnt" << s.n << " " << std::hex << x;
    }
    // The unsized popcount is compared on the whole word.
    ASSERT_EQ(nusk_popcnt(x), hw_popcnt(x)) << std::hex << x;
  }
}

TEST(NativeBits, DepositExtractMatchInstructions) {
  if (!have_instructions()) GTEST_SKIP() << "no BMI2 on this processor";
  const auto &w = sample();
  const Fn2 pdeps[] = {nusk_pdep8, nusk_pdep16, nusk_pdep32, nusk_pdep64};
  const Fn2 pexts[] = {nusk_pext8, nusk_pext16, nusk_pext32, nusk_pext64};
  for (size_t i = 0; i < w.size(); i++) {
    // Each source is paired with a different sample word as mask, chosen by a fixed stride: i = 0
    // takes w[3].
    uint64_t src = w[i], mask = w[(i * 7 + 3) % w.size()];
    // Every width is compared with the 64-bit instruction on full operands, which matches the
    // non-narrowing cases above.
    for (Fn2 f : pdeps) ASSERT_EQ(f(src, mask), hw_pdep(src, mask)) << std::hex << src << " " << mask;
    for (Fn2 f : pexts) ASSERT_EQ(f(src, mask), hw_pext(src, mask)) << std::hex << src << " " << mask;
  }
}

TEST(NativeBits, SwapsMatchBuiltins) {
  for (uint64_t x : sample()) {
    // The 16- and 32-bit forms take narrow types, so they get truncated values; bitrev8 gets the
    // whole word and must ignore everything above the low byte.
    auto h = static_cast<uint16_t>(x);
    auto s = static_cast<uint32_t>(x);
    ASSERT_EQ(nusk_bswap16(h), __builtin_bswap16(h));
    ASSERT_EQ(nusk_bswap32(s), __builtin_bswap32(s));
    ASSERT_EQ(nusk_bswap64(x), __builtin_bswap64(x));
    ASSERT_EQ(nusk_bitrev8(x), __builtin_bitreverse8(static_cast<uint8_t>(x))) << std::hex << x;
    ASSERT_EQ(nusk_bitrev16(h), __builtin_bitreverse16(h));
    ASSERT_EQ(nusk_bitrev32(s), __builtin_bitreverse32(s));
    ASSERT_EQ(nusk_bitrev64(x), __builtin_bitreverse64(x));
  }
}

// Words around every rounding boundary: for each length, the value just
// below, at and just above a tie at the precision p, and with a sticky bit.
std::vector<uint64_t> rounding_words(unsigned p) {
  // For each length, the top bit is set. When the length exceeds p, drop = len - p bits are
  // rounded away and half is the tie bit. With p = 53 and len = 55: drop = 2 and half = 2, giving
  // kept, kept | 2 (tie), kept | 1 (below), kept | 3 (above) and kept | 1 again as the lone sticky
  // bit.
  std::vector<uint64_t> w;
  // Seeding with p makes the two lists differ while staying reproducible.
  std::mt19937_64 g(p);
  for (unsigned len = 1; len <= 64; len++) {
    uint64_t top = uint64_t{1} << (len - 1);
    for (int k = 0; k < 16; k++) {
      uint64_t x = top | low(g(), len - 1);
      w.push_back(x);
      if (len > p) {
        unsigned drop = len - p;
        uint64_t kept = x & ~low(~uint64_t{0}, drop), half = uint64_t{1} << (drop - 1);
        w.insert(w.end(), {kept, kept | half, kept | (half - 1), kept | half | 1});
        if (drop > 1) w.push_back(kept | 1);
      }
    }
  }
  // All ones rounds up to 2^64 at both precisions.
  w.push_back(~uint64_t{0});
  return w;
}

// The conversion through the x87 unit: a word fits its 64-bit significand
// exactly, so narrowing it is the one rounding, under the current mode.
__attribute__((noinline)) double x87_double(uint64_t x) {
  // A 64-bit word fits the x87 significand exactly. Keeping the value in a volatile long double
  // stops the compiler from merging the two steps into one direct conversion.
  volatile long double e = static_cast<long double>(x);
  return static_cast<double>(e);
}
__attribute__((noinline)) float x87_float(uint64_t x) {
  volatile long double e = static_cast<long double>(x);
  return static_cast<float>(e);
}

TEST(NativeBits, WordToFloatEdgeCases) {
  const uint64_t p53 = uint64_t{1} << 53, p63 = uint64_t{1} << 63;
  // 2^53 + 1 is halfway between 2^53 and 2^53 + 2; ties-to-even picks 2^53.
  EXPECT_EQ(nusk_word2float64(p53 + 1), std::ldexp(1.0, 53));
  // Above 2^63 the spacing is 2048. An offset of 1025 is past the half (1024), so it rounds up; an
  // offset of exactly 1024 is a tie and goes to the even value 2^63.
  EXPECT_EQ(nusk_word2float64(p63 + 1025), static_cast<double>(p63 + 2048));
  EXPECT_EQ(nusk_word2float64(p63 + 1024), static_cast<double>(p63));
  EXPECT_EQ(nusk_word2float32(~uint64_t{0}), std::ldexp(1.0f, 64));
  EXPECT_EQ(nusk_word2float64(~uint64_t{0}), std::ldexp(1.0, 64));
  EXPECT_EQ(nusk_word2float64(0), 0.0);
  // Zero must convert to +0, not -0.
  EXPECT_FALSE(std::signbit(nusk_word2float64(0)));
}

TEST(NativeBits, WordToFloatMatchesCompilerAndEveryRoundingMode) {
  auto dw = rounding_words(53), fw = rounding_words(24);
  for (uint64_t x : dw) ASSERT_EQ(nusk_word2float64(x), static_cast<double>(x)) << x;
  for (uint64_t x : fw) ASSERT_EQ(nusk_word2float32(x), static_cast<float>(x)) << x;
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (int mode : modes) {
    // fesetround returns 0 only when the mode was set.
    ASSERT_EQ(std::fesetround(mode), 0);
    bool ok = true;
    // The && stops calling the conversions after the first mismatch, leaving one expectation per
    // mode.
    for (uint64_t x : dw) ok = ok && nusk_word2float64(x) == x87_double(x);
    for (uint64_t x : fw) ok = ok && nusk_word2float32(x) == x87_float(x);
    // The default mode is restored before reporting, so the following modes and the rest of the
    // program round to nearest.
    std::fesetround(FE_TONEAREST);
    EXPECT_TRUE(ok) << "rounding mode " << mode;
  }
}

TEST(NativeBits, MulIntMayOflo) {
  struct {
    int64_t a, b;
    uint64_t want;
  } const cases[] = {
      {2147483647, 2147483647, 0},  {-2147483647, -2147483647, 0}, {-1, -1, 0},
      {2147483648, 1, 1},           {-2147483648, 1, 1},           {1, -2147483648, 1},
      {0, INT64_MIN, 1},            {INT64_MAX, 0, 1},             {0, 0, 0},
  };
  // A result of 1 does not mean overflow: 0 * INT64_MIN and 2^31 * 1 both fit, yet they give 1.
  for (const auto &c : cases) EXPECT_EQ(nusk_mulIntMayOflo(c.a, c.b), c.want) << c.a << " * " << c.b;

  // A 0 answer is a guarantee: the product fits, with magnitude below 2^62.
  const int64_t edges[] = {0, 1, -1, 2147483646, 2147483647, 2147483648, 2147483649,
                           -2147483646, -2147483647, -2147483648, -2147483649,
                           int64_t{1} << 32, -(int64_t{1} << 32), INT64_MAX, INT64_MIN};
  // The rule the table follows: both operands within ±(2^31 - 1). -2^31 is outside it.
  auto in_range = [](int64_t v) { return v >= -2147483647 && v <= 2147483647; };
  for (int64_t a : edges)
    for (int64_t b : edges) {
      uint64_t r = nusk_mulIntMayOflo(a, b);
      EXPECT_EQ(r, in_range(a) && in_range(b) ? 0u : 1u) << a << " * " << b;
      int64_t p;
      if (r == 0) {
        EXPECT_FALSE(__builtin_mul_overflow(a, b, &p));
        // In range, |p| is at most (2^31 - 1)^2, which is below 2^62. Widening to __int128 lets
        // the magnitude be taken without signed overflow.
        EXPECT_LT(p < 0 ? -static_cast<__int128>(p) : p, static_cast<__int128>(1) << 62);
      }
    }
}

}  // namespace
