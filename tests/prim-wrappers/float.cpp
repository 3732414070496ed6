// Floating-point wrappers: bit-exact cases, the IEEE flags of the C
// library's floating-point environment, and the C maths library itself.
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "wrappers.h"

using pwt::bitsd;
using pwt::bitsf;
using pwt::D;
using pwt::dbits;
using pwt::F;
using pwt::fbits;

namespace {

// Infinities and quiet NaNs for both precisions, used as inputs and as expected results.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kInfF = std::numeric_limits<float>::infinity();
const float kNaNF = std::numeric_limits<float>::quiet_NaN();
// The top bit of a word: the sign bit of a double pattern and -2^63 as an Int#, which the
// conversions to Int# return for values out of range.
const uint64_t kMinInt = uint64_t{1} << 63;

// Inputs cover both zeros, the smallest subnormal and smallest normal doubles, values at and
// beyond ±2^63 (the long literal rounds to exactly 2^63), 3.0e9 beyond 32 bits, values that
// truncate differently by sign, infinities and NaNs of both signs.
const std::vector<double> kDoubles = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 0.1, 1e300, -1e300, 4.9e-324,
                                      2.2250738585072014e-308, 9.2233720368547758e18, -9.2233720368547758e18,
                                      1e19, 3.0e9, 2.9, -2.9, kInf, -kInf, kNaN, -kNaN};
// Narrowing kDoubles makes 1e300 infinite and 4.9e-324 zero; 1.4e-45f is appended as the smallest
// float subnormal.
std::vector<float> floats() {
  std::vector<float> v;
  for (double d : kDoubles) v.push_back(static_cast<float>(d));
  v.push_back(1.4e-45f);
  return v;
}

// Shorthands for one- and two-operand wrappers that read only the first result; the last argument
// of both is the result count, as run in the integer tests passes want.size() there.
uint64_t call1(const std::string &n, rt_word x) { return pwt::both(n, {x}, 1)[0]; }
uint64_t call2(const std::string &n, rt_word x, rt_word y) { return pwt::both(n, {x, y}, 1)[0]; }

// Runs f with the exception flags cleared; returns the flags it raised.
template <class Fn>
int flags_of(Fn f) {
  // Clearing first means the returned flags are only those raised while f ran.
  std::feclearexcept(FE_ALL_EXCEPT);
  f();
  return std::fetestexcept(FE_ALL_EXCEPT);
}

}  // namespace

// Comparisons are IEEE compareQuiet: NaN is unordered and a quiet NaN
// raises no invalid-operation flag.
TEST(FloatWrappers, QuietComparisons) {
  // The two name tables share an index with the cases of want, so entry i of each is the same
  // relation.
  const char *dn[] = {">##", ">=##", "==##", "/=##", "<##", "<=##"};
  const char *fn[] = {"gtFloat#", "geFloat#", "eqFloat#", "neFloat#", "ltFloat#", "leFloat#"};
  // want works in long double so float and double operands compare without rounding; an unordered
  // pair makes every relation false except not-equal.
  auto want = [](long double x, long double y, int i) -> uint64_t {
    bool un = std::isnan(x) || std::isnan(y);
    switch (i) {
      case 0: return !un && x > y;
      case 1: return !un && x >= y;
      case 2: return !un && x == y;
      case 3: return un || x != y;
      case 4: return !un && x < y;
      default: return !un && x <= y;
    }
  };
  for (double x : kDoubles)
    for (double y : kDoubles)
      for (int i = 0; i < 6; i++) {
        uint64_t got = 0;
        // Only the invalid-operation flag is tested; inexact or other flags do not fail the check.
        EXPECT_EQ(flags_of([&] { got = call2(dn[i], D(x), D(y)); }) & FE_INVALID, 0) << dn[i] << " " << x << " " << y;
        EXPECT_EQ(got, want(x, y, i)) << dn[i] << " " << x << " " << y;
        // The float operands are the same inputs narrowed, so 1e300 becomes infinity and 4.9e-324
        // becomes zero here.
        float a = static_cast<float>(x), b = static_cast<float>(y);
        EXPECT_EQ(flags_of([&] { got = call2(fn[i], F(a), F(b)); }) & FE_INVALID, 0) << fn[i] << " " << a << " " << b;
        EXPECT_EQ(got, want(a, b, i)) << fn[i] << " " << a << " " << b;
      }
}

// Minimum and maximum return y unless x is strictly smaller (larger).
TEST(FloatWrappers, AsymmetricMinMax) {
  // The result is x only when x < y; -0.0 and 0.0 compare equal, so the second operand wins and
  // min(-0.0, 0.0) is +0.0.
  EXPECT_EQ(call2("minDouble#", D(-0.0), D(0.0)), D(0.0));
  EXPECT_EQ(call2("minDouble#", D(0.0), D(-0.0)), D(-0.0));
  EXPECT_EQ(call2("maxDouble#", D(0.0), D(-0.0)), D(-0.0));
  // A NaN on the left makes x < y false and returns y; a NaN on the right is returned bit for bit,
  // payload included.
  EXPECT_EQ(call2("minDouble#", D(kNaN), D(1.0)), D(1.0));
  const double payload = bitsd(0x7ff8000000000123);
  EXPECT_EQ(call2("minDouble#", D(1.0), D(payload)), D(payload));
  EXPECT_EQ(call2("maxFloat#", F(kNaNF), F(2.0f)), F(2.0f));
  EXPECT_EQ(call2("minFloat#", F(-0.0f), F(0.0f)), F(0.0f));
  for (double x : kDoubles)
    for (double y : kDoubles) {
      // The reference uses the same strict comparison, and D compares the bit patterns, so zero
      // signs and NaN bits must match.
      EXPECT_EQ(call2("minDouble#", D(x), D(y)), D(x < y ? x : y)) << x << " " << y;
      EXPECT_EQ(call2("maxDouble#", D(x), D(y)), D(x > y ? x : y)) << x << " " << y;
      float a = static_cast<float>(x), b = static_cast<float>(y);
      EXPECT_EQ(call2("minFloat#", F(a), F(b)), F(a < b ? a : b)) << a << " " << b;
      EXPECT_EQ(call2("maxFloat#", F(a), F(b)), F(a > b ? a : b)) << a << " " << b;
    }
}

TEST(FloatWrappers, ArithmeticAtItsOwnPrecision) {
  for (double x : kDoubles)
    for (double y : kDoubles) {
      // Bit for bit, but any NaN for a NaN: its sign follows operand order
      // inside the instruction.
      auto same = [](uint64_t got, uint64_t want, bool single) {
        return single ? (std::isnan(pwt::Fof(want)) ? std::isnan(pwt::Fof(got)) : got == want)
                      : (std::isnan(pwt::Dof(want)) ? std::isnan(pwt::Dof(got)) : got == want);
      };
      // volatile makes the reference sums be computed from loaded values instead of being folded
      // at compile time.
      volatile double a = x, b = y;
      EXPECT_TRUE(same(call2("+##", D(x), D(y)), D(a + b), false)) << x << " + " << y;
      EXPECT_TRUE(same(call2("-##", D(x), D(y)), D(a - b), false)) << x << " - " << y;
      EXPECT_TRUE(same(call2("*##", D(x), D(y)), D(a * b), false)) << x << " * " << y;
      EXPECT_TRUE(same(call2("/##", D(x), D(y)), D(a / b), false)) << x << " / " << y;
      // The float operands are narrowed first, so the float wrappers are checked against float
      // arithmetic, not narrowed double results.
      volatile float p = static_cast<float>(x), q = static_cast<float>(y);
      EXPECT_TRUE(same(call2("plusFloat#", F(p), F(q)), F(p + q), true)) << p << " + " << q;
      EXPECT_TRUE(same(call2("minusFloat#", F(p), F(q)), F(p - q), true)) << p << " - " << q;
      EXPECT_TRUE(same(call2("timesFloat#", F(p), F(q)), F(p * q), true)) << p << " * " << q;
      EXPECT_TRUE(same(call2("divideFloat#", F(p), F(q)), F(p / q), true)) << p << " / " << q;
    }
  // Division by a positive zero gives an infinity signed like the dividend; 0/0 gives some NaN.
  EXPECT_EQ(call2("/##", D(1.0), D(0.0)), D(kInf));
  EXPECT_EQ(call2("/##", D(-1.0), D(0.0)), D(-kInf));
  EXPECT_TRUE(std::isnan(pwt::Dof(call2("/##", D(0.0), D(0.0)))));
  EXPECT_EQ(call2("-##", D(1.0), D(3.0)), D(-2.0));
  EXPECT_EQ(call2("divideFloat#", F(1.0f), F(4.0f)), F(0.25f));
}

TEST(FloatWrappers, SignOperationsTouchOnlyTheSignBit) {
  // Both patterns have an all-ones exponent and a nonzero mantissa, with the quiet bit clear in
  // snan and set in qnan; negation and absolute value must change only the top bit, leaving
  // payloads alone.
  const uint64_t snan = 0x7ff0000000000001, qnan = 0x7ff8000000000abc;
  for (uint64_t b : {dbits(0.0), dbits(-0.0), dbits(1.5), dbits(kInf), snan, qnan, qnan | kMinInt}) {
    EXPECT_EQ(call1("negateDouble#", b), b ^ kMinInt);
    EXPECT_EQ(call1("fabsDouble#", b), b & ~kMinInt);
  }
  // Float patterns sit in the low 32 bits; the expected words are zero-extended.
  for (uint32_t b : {fbits(0.0f), fbits(-0.0f), fbits(1.5f), 0x7f800001u, 0xffc00abcu}) {
    EXPECT_EQ(call1("negateFloat#", b), uint64_t{b ^ 0x80000000u});
    EXPECT_EQ(call1("fabsFloat#", b), uint64_t{b & 0x7fffffffu});
  }
}

TEST(FloatWrappers, ConversionsToIntTruncateOrGiveTheMinimum) {
  // NaN and anything outside [-2^63, 2^63) gives kMinInt; otherwise the value truncates toward
  // zero, so -2.9 gives -2 and -2^63 itself also yields kMinInt.
  auto oracle = [](long double v) -> uint64_t {
    if (std::isnan(v) || v >= 0x1p63L || v < -0x1p63L) return kMinInt;
    return static_cast<uint64_t>(static_cast<int64_t>(std::trunc(v)));
  };
  for (double x : kDoubles) {
    EXPECT_EQ(call1("double2Int#", D(x)), oracle(x)) << x;
    float f = static_cast<float>(x);
    EXPECT_EQ(call1("float2Int#", F(f)), oracle(f)) << f;
  }
  EXPECT_EQ(call1("double2Int#", D(2.9)), 2u);
  EXPECT_EQ(call1("double2Int#", D(-2.9)), static_cast<uint64_t>(-2));
  EXPECT_EQ(call1("double2Int#", D(1.0e19)), kMinInt);
  EXPECT_EQ(call1("double2Int#", D(-0x1p63)), kMinInt);
  // 0x1p63 - 1024 is the largest double below 2^63, so it converts exactly.
  EXPECT_EQ(call1("double2Int#", D(0x1p63 - 1024)), uint64_t{0x7ffffffffffffc00});
  // 3.0e9 fits the 64-bit result though not 32 bits.
  EXPECT_EQ(call1("float2Int#", F(3.0e9f)), 3000000000u);
}

TEST(FloatWrappers, ConversionsBetweenPrecisions) {
  // Narrowing overflows to a signed infinity, underflows to a signed zero, and keeps 2^-140
  // exactly as a float subnormal.
  EXPECT_EQ(call1("double2Float#", D(1.0e39)), F(kInfF));
  EXPECT_EQ(call1("double2Float#", D(-1.0e39)), F(-kInfF));
  EXPECT_EQ(call1("double2Float#", D(1e-50)), F(0.0f));
  EXPECT_EQ(call1("double2Float#", D(-1e-50)), F(-0.0f));
  EXPECT_EQ(call1("double2Float#", D(0x1p-140)), F(0x1p-140f));  // subnormal
  EXPECT_TRUE(std::isnan(pwt::Fof(call1("double2Float#", D(kNaN)))));
  EXPECT_EQ(call1("double2Float#", D(0.1)), F(0.1f));
  // Widening is exact: the float nearest 0.1 keeps its full value as a double.
  EXPECT_EQ(call1("float2Double#", F(0.1f)), D(0.100000001490116119384765625));
  EXPECT_TRUE(std::isnan(pwt::Dof(call1("float2Double#", F(kNaNF)))));
}

TEST(FloatWrappers, BitCastsPassEveryPattern) {
  // The patterns include a signalling NaN and a negative quiet NaN; casts must return them
  // unchanged.
  for (uint64_t b : {uint64_t{0}, kMinInt, uint64_t{0x7ff0000000000001}, uint64_t{0xfff8000000000abc}, dbits(1.0)}) {
    EXPECT_EQ(call1("castDoubleToWord64#", b), b);
    EXPECT_EQ(call1("castWord64ToDouble#", b), b);
  }
  EXPECT_EQ(call1("castFloatToWord32#", F(-0.0f)), 0x80000000u);
  // Only the low 32 bits of the argument are read, so a signalling NaN in the low half comes back
  // as it was.
  EXPECT_EQ(call1("castFloatToWord32#", 0xffffffff7f800001u), 0x7f800001u);  // bits above ignored
  // The result is masked before comparing, so its upper 32 bits are not checked.
  EXPECT_EQ(call1("castWord32ToFloat#", (uint64_t{1} << 32) | fbits(1.0f)) & 0xffffffffu, fbits(1.0f));
  EXPECT_EQ(call1("castWord32ToFloat#", 0x7f800001u) & 0xffffffffu, 0x7f800001u);  // signalling NaN kept
}

// sqrt without the library: correctly rounded, so equal to the library's.
TEST(FloatWrappers, SquareRoot) {
  // sqrt keeps the sign of -0.0, gives NaN below zero and infinity at infinity.
  EXPECT_EQ(call1("sqrtDouble#", D(-0.0)), D(-0.0));
  EXPECT_TRUE(std::isnan(pwt::Dof(call1("sqrtDouble#", D(-1.0)))));
  EXPECT_EQ(call1("sqrtDouble#", D(kInf)), D(kInf));
  EXPECT_EQ(call1("sqrtFloat#", F(-0.0f)), F(-0.0f));
  for (double x : kDoubles) {
    // Negatives and NaN are skipped here; their results are checked above.
    if (std::isnan(x) || x < 0) continue;
    EXPECT_EQ(call1("sqrtDouble#", D(x)), D(std::sqrt(x))) << x;
    float f = static_cast<float>(x);
    EXPECT_EQ(call1("sqrtFloat#", F(f)), F(sqrtf(f))) << f;
  }
}

// The maths-library wrappers return what the library returns, the Float#
// ones from the single-precision functions.
TEST(FloatWrappers, MathsLibrary) {
  // Each table pairs a wrapper name with the C function it should match, the double functions for
  // Double# and the f-suffixed ones for Float#.
  struct D1 { const char *name; double (*f)(double); };
  struct F1 { const char *name; float (*f)(float); };
  const D1 d1[] = {{"expDouble#", exp},   {"expm1Double#", expm1}, {"logDouble#", log},     {"log1pDouble#", log1p},
                   {"sinDouble#", sin},   {"cosDouble#", cos},     {"tanDouble#", tan},     {"asinDouble#", asin},
                   {"acosDouble#", acos}, {"atanDouble#", atan},   {"sinhDouble#", sinh},   {"coshDouble#", cosh},
                   {"tanhDouble#", tanh}, {"asinhDouble#", asinh}, {"acoshDouble#", acosh}, {"atanhDouble#", atanh}};
  const F1 f1[] = {{"expFloat#", expf},   {"expm1Float#", expm1f}, {"logFloat#", logf},     {"log1pFloat#", log1pf},
                   {"sinFloat#", sinf},   {"cosFloat#", cosf},     {"tanFloat#", tanf},     {"asinFloat#", asinf},
                   {"acosFloat#", acosf}, {"atanFloat#", atanf},   {"sinhFloat#", sinhf},   {"coshFloat#", coshf},
                   {"tanhFloat#", tanhf}, {"asinhFloat#", asinhf}, {"acoshFloat#", acoshf}, {"atanhFloat#", atanhf}};
  // The inputs include out-of-domain arguments such as -3.0 for log and 2.0 for asin, which give
  // NaN, and 700.0, near the double exp overflow.
  const double xs[] = {0.0, -0.0, 0.5, -0.5, 1.0, 2.0, 10.0, 1e-8, 700.0, kInf, -kInf, kNaN, -3.0};
  for (const D1 &w : d1)
    for (double x : xs) {
      double want = w.f(x);
      uint64_t got = call1(w.name, D(x));
      // Where the library gives NaN only NaN-ness is required; every other result must match bit
      // for bit.
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(pwt::Dof(got))) << w.name << " " << x;
      else EXPECT_EQ(got, D(want)) << w.name << " " << x;
    }
  for (const F1 &w : f1)
    for (double xd : xs) {
      float x = static_cast<float>(xd), want = w.f(x);
      uint64_t got = call1(w.name, F(x));
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(pwt::Fof(got))) << w.name << " " << x;
      else EXPECT_EQ(got, F(want)) << w.name << " " << x;
    }
  EXPECT_EQ(call2("**##", D(2.0), D(10.0)), D(1024.0));
  EXPECT_EQ(call2("powerFloat#", F(2.0f), F(10.0f)), F(1024.0f));
  EXPECT_EQ(call2("powerFloat#", F(3.0f), F(0.5f)), F(powf(3.0f, 0.5f)));
}

// Fused multiply-add: one rounding; the negated product operand is x.
TEST(FloatWrappers, FusedMultiplyAdd) {
  struct Case { const char *name; double want; };
  // With x = 2, y = 3, z = 1: fmadd is 2*3+1 = 7, fmsub 2*3-1 = 5, fnmadd -(2*3)+1 = -5 and fnmsub
  // -(2*3)-1 = -7.
  for (Case c : {Case{"fmadd", 7}, {"fmsub", 5}, {"fnmadd", -5}, {"fnmsub", -7}}) {
    std::string d = std::string(c.name) + "Double#", f = std::string(c.name) + "Float#";
    EXPECT_EQ(pwt::both(d, {D(2), D(3), D(1)}, 1)[0], D(c.want)) << d;
    EXPECT_EQ(pwt::both(f, {F(2), F(3), F(1)}, 1)[0], F(static_cast<float>(c.want))) << f;
  }
  // a*a is exactly 1 + 2^-26 + 2^-54; a single rounding leaves 2^-54 after adding -(1 + 2^-26),
  // while a rounded product would drop the 2^-54 term and give 0.
  const double a = 1 + 0x1p-27;
  EXPECT_EQ(pwt::both("fmaddDouble#", {D(a), D(a), D(-(1 + 0x1p-26))}, 1)[0], D(0x1p-54));
  // The float case: b*b is 1 + 2^-11 + 2^-24, a tie when rounded alone that goes to even 1 +
  // 2^-11, so only a fused result keeps 2^-24.
  const float b = 1 + 0x1p-12f;
  EXPECT_EQ(pwt::both("fmaddFloat#", {F(b), F(b), F(-(1 + 0x1p-11f))}, 1)[0], F(0x1p-24f));
}

// Decoding: a finite x is exactly mantissa * 2^exponent, the mantissa
// normalised to the type's precision; zero decodes to zeros.
TEST(FloatWrappers, Decoding) {
  std::vector<double> ds = kDoubles;
  // Spread words reinterpreted as doubles add subnormals and unusual exponents; infinities and
  // NaNs are skipped below.
  for (uint64_t w : pwt::spread()) ds.push_back(bitsd(w));
  for (double x : ds) {
    if (!std::isfinite(x)) continue;
    // decodeDouble_2Int# gives four words (sign, high and low 32 bits of the magnitude, exponent);
    // decodeDouble_Int64# gives the signed mantissa and the exponent, and both must agree.
    pwt::Results two = pwt::both("decodeDouble_2Int#", {D(x)}, 4);
    pwt::Results i64 = pwt::both("decodeDouble_Int64#", {D(x)}, 2);
    int64_t sign = static_cast<int64_t>(two[0]), m = static_cast<int64_t>(i64[0]);
    uint64_t mag = (two[1] << 32) | two[2];
    EXPECT_EQ(sign, std::signbit(x) ? -1 : 1) << x;
    EXPECT_LT(two[2], uint64_t{1} << 32);
    EXPECT_EQ(static_cast<int64_t>(two[3]), static_cast<int64_t>(i64[1])) << x;
    EXPECT_EQ(m, sign * static_cast<int64_t>(mag)) << x;
    if (x == 0) {
      EXPECT_EQ(mag, 0u);
      EXPECT_EQ(i64[1], 0u);
      continue;
    }
    // Normalised means the magnitude is in [2^52, 2^53) even for subnormals, whose exponent drops
    // to make up for it.
    EXPECT_GE(mag, uint64_t{1} << 52) << x;
    EXPECT_LT(mag, uint64_t{1} << 53) << x;
    EXPECT_EQ(std::ldexp(static_cast<double>(m), static_cast<int>(static_cast<int64_t>(i64[1]))), x) << x;
  }
  std::vector<float> fs = floats();
  for (uint64_t w : pwt::spread()) fs.push_back(bitsf(static_cast<uint32_t>(w)));
  for (float x : fs) {
    if (!std::isfinite(x)) continue;
    pwt::Results r = pwt::both("decodeFloat_Int#", {F(x)}, 2);
    int64_t m = static_cast<int64_t>(r[0]), e = static_cast<int64_t>(r[1]);
    if (x == 0) {
      EXPECT_EQ(m, 0);
      EXPECT_EQ(e, 0);
      continue;
    }
    // A nonzero float mantissa has magnitude in [2^23, 2^24).
    EXPECT_GE(std::llabs(m), 1 << 23) << x;
    EXPECT_LT(std::llabs(m), 1 << 24) << x;
    EXPECT_EQ(std::ldexp(static_cast<float>(m), static_cast<int>(e)), x) << x;
  }
  // -1.0 decodes to mantissa 2^52 and exponent -52; 2^52 splits as 2^20 in the high word and 0 in
  // the low word.
  pwt::Results one = pwt::both("decodeDouble_2Int#", {D(-1.0)}, 4);
  EXPECT_EQ(one[0], static_cast<uint64_t>(-1));
  EXPECT_EQ(one[1], uint64_t{1} << 20);
  EXPECT_EQ(one[2], 0u);
  EXPECT_EQ(static_cast<int64_t>(one[3]), -52);
  // The smallest subnormal, 2^-1074, normalises to mantissa 2^52 with exponent -1074 - 52 = -1126.
  pwt::Results tiny = pwt::both("decodeDouble_Int64#", {D(4.9e-324)}, 2);
  EXPECT_EQ(tiny[0], uint64_t{1} << 52);
  EXPECT_EQ(static_cast<int64_t>(tiny[1]), -1074 - 52);
}
