// Int# and Word# wrappers: the listed edge cases, then every binary
// operation over a spread of words against 128-bit arithmetic and the
// compiler's overflow builtins.
#include <cmath>
#include <functional>
#include <vector>

#include "wrappers.h"

using pwt::D;
using pwt::F;

namespace {

// kMin is -2^63 as a word, kMax is 2^63 - 1 and kAll is all ones, -1 as an Int#.
constexpr uint64_t kMin = uint64_t{1} << 63;  // -2^63 as a word
constexpr uint64_t kMax = kMin - 1;
constexpr uint64_t kAll = ~uint64_t{0};
// W reinterprets a signed value as a word; P(b) is 2^b.
uint64_t W(int64_t i) { return static_cast<uint64_t>(i); }
uint64_t P(int b) { return uint64_t{1} << b; }

// args holds one to three operands and want the expected results in order.
struct Case {
  const char *name;
  probe::Refs args, want;
};

// The argument count picks the call shape; any count other than one or two is called with three
// operands.
void run(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    pwt::Results r;
    switch (c.args.size()) {
      case 1: r = pwt::both(c.name, {c.args[0]}, c.want.size()); break;
      case 2: r = pwt::both(c.name, {c.args[0], c.args[1]}, c.want.size()); break;
      default: r = pwt::both(c.name, {c.args[0], c.args[1], c.args[2]}, c.want.size()); break;
    }
    // Only as many results as want lists are compared.
    for (size_t i = 0; i < c.want.size(); i++)
      EXPECT_EQ(r[i], c.want[i]) << c.name << " result " << i;
  }
}

}  // namespace

TEST(IntWrappers, EdgeCases) {
  // Highlights: timesWord2# of all ones squared is 2^128 - 2^65 + 1, high kAll-1 and low 1;
  // timesInt2# gives a flag then the high and low halves, so 2^62*2 = 2^63 sets the flag while
  // -2^62*2 = -2^63 fits; quotRemWord2# of (1, 0) by 2 divides 2^64; quotInt# truncates, so -7/2
  // is -3 remainder -1; int2Float# of 2^60+2^36+1 rounds straight to 2^60+2^37, while a detour
  // through double would first lose the +1 and then tie down to 2^60.
  run({
      {"+#", {kMax, 1}, {kMin}},
      {"addIntC#", {kMax, 1}, {kMin, 1}},
      {"addIntC#", {W(-1), 1}, {0, 0}},
      {"addWordC#", {kAll, 1}, {0, 1}},
      {"subIntC#", {kMin, 1}, {kMax, 1}},
      {"subIntC#", {0, kMin}, {kMin, 1}},
      {"subWordC#", {0, 1}, {kAll, 1}},
      {"subWordC#", {1, 1}, {0, 0}},
      {"plusWord2#", {kAll, kAll}, {1, kAll - 1}},
      {"timesWord2#", {kAll, kAll}, {kAll - 1, 1}},
      {"timesInt2#", {W(-1), W(-1)}, {0, 0, 1}},
      {"timesInt2#", {P(62), 2}, {1, 0, kMin}},
      {"timesInt2#", {W(-(int64_t)P(62)), 2}, {0, kAll, kMin}},
      {"mulIntMayOflo#", {3, 5}, {0}},
      {"mulIntMayOflo#", {P(32), W(-(int64_t)P(31))}, {0}},
      {"mulIntMayOflo#", {P(32), P(31)}, {W(-1)}},
      {"mulIntMayOflo#", {kMin, W(-1)}, {W(-1)}},
      {"mulIntMayOflo#", {W(-(int64_t)P(32)), P(32)}, {1}},
      {"mulIntMayOflo#", {kMax, kMax}, {W(-(int64_t)(P(62) - 1))}},
      {"quotInt#", {W(-7), 2}, {W(-3)}},
      {"remInt#", {W(-7), 2}, {W(-1)}},
      {"quotRemInt#", {7, W(-2)}, {W(-3), 1}},
      {"quotWord#", {kAll, 2}, {kMax}},
      {"remWord#", {kAll, 2}, {1}},
      {"quotRemWord2#", {0, 7, 2}, {3, 1}},
      {"quotRemWord2#", {1, 0, 2}, {kMin, 0}},
      {"quotRemWord2#", {kAll - 1, kAll, kAll}, {kAll, kAll - 1}},
      {"uncheckedIShiftL#", {1, 63}, {kMin}},
      {"uncheckedIShiftRA#", {W(-8), 1}, {W(-4)}},
      {"uncheckedIShiftRA#", {W(-1), 63}, {W(-1)}},
      {"uncheckedIShiftRL#", {W(-1), 1}, {kMax}},
      {"uncheckedShiftRL#", {kMin, 63}, {1}},
      {"<#", {W(-1), 0}, {1}},
      {"ltWord#", {kAll, 0}, {0}},
      {"notI#", {0}, {W(-1)}},
      {"not#", {0}, {kAll}},
      {"negateInt#", {kMin}, {kMin}},
      {"chr#", {W(-1)}, {kAll}},
      {"int2Word#", {W(-1)}, {kAll}},
      {"word2Int#", {kMin}, {kMin}},
      {"int2Double#", {P(53) + 1}, {D(0x1p53)}},
      {"int2Float#", {P(24) + 1}, {F(0x1p24f)}},
      {"int2Float#", {P(24) + 3}, {F(0x1p24f + 4)}},
      {"int2Float#", {P(60) + P(36) + 1}, {F(0x1p60f + 0x1p37f)}},
  });
}

// Above 2^63 doubles are 2048 apart, so kMin+1024 is a tie going to even 2^63 and kMin+1025 rounds
// up; float spacing there is 2^40, so 2^39+1 rounds up.
TEST(IntWrappers, WordToFloatingPoint) {
  SKIP_WITHOUT_NATIVE_SUPPORT();
  run({
      {"word2Double#", {kAll}, {D(0x1p64)}},
      {"word2Float#", {kAll}, {F(0x1p64f)}},
      {"word2Double#", {kMin + 1024}, {D(0x1p63)}},
      {"word2Double#", {kMin + 1025}, {D(0x1p63 + 2048)}},
      {"word2Float#", {kMin + P(39) + 1}, {F(0x1p63f + 0x1p40f)}},
  });
}

// Every binary operation over every pair of the spread.
TEST(IntWrappers, BinaryOperationsAgainstWideArithmetic) {
  using I128 = __int128;
  using U128 = unsigned __int128;
  using Oracle = std::function<std::vector<uint64_t>(uint64_t, uint64_t)>;
  // s reinterprets a word as signed; b turns a bool into 0 or 1.
  auto s = [](uint64_t v) { return static_cast<int64_t>(v); };
  auto b = [](bool v) { return uint64_t{v}; };
  struct Op {
    const char *name;
    Oracle oracle;
    bool divides;  // skips a zero divisor; signed ones also -2^63 by -1
    bool is_signed;
  };
  // Each oracle works in 128 bits and truncates, giving the 64-bit wrapped result, and returns the
  // results in the order the wrapper produces them.
  const std::vector<Op> ops = {
      {"+#", [&](auto x, auto y) { return std::vector{(uint64_t)(I128(s(x)) + s(y))}; }, false, false},
      {"-#", [&](auto x, auto y) { return std::vector{(uint64_t)(I128(s(x)) - s(y))}; }, false, false},
      {"*#", [&](auto x, auto y) { return std::vector{(uint64_t)(I128(s(x)) * s(y))}; }, false, false},
      {"plusWord#", [&](auto x, auto y) { return std::vector{(uint64_t)(U128(x) + y)}; }, false, false},
      {"minusWord#", [&](auto x, auto y) { return std::vector{(uint64_t)(U128(x) - y)}; }, false, false},
      {"timesWord#", [&](auto x, auto y) { return std::vector{(uint64_t)(U128(x) * y)}; }, false, false},
      {"timesWord2#", [&](auto x, auto y) {
         U128 p = U128(x) * y;
         return std::vector{(uint64_t)(p >> 64), (uint64_t)p};
       }, false, false},
      {"timesInt2#", [&](auto x, auto y) {
         I128 p = I128(s(x)) * s(y);
         bool fits = p >= INT64_MIN && p <= INT64_MAX;
         // The flag is set when the 128-bit product does not fit in 64 signed bits, followed by
         // the high and low halves.
         return std::vector{b(!fits), (uint64_t)(p >> 64), (uint64_t)p};
       }, false, false},
      {"mulIntMayOflo#", [&](auto x, auto y) {
         int64_t r;
         // The exact overflow test stands in for mulIntMayOflo#; only zero versus nonzero is
         // compared below.
         return std::vector{b(__builtin_mul_overflow(s(x), s(y), &r))};
       }, false, false},
      {"addIntC#", [&](auto x, auto y) {
         int64_t r;
         bool o = __builtin_add_overflow(s(x), s(y), &r);
         return std::vector{(uint64_t)r, b(o)};
       }, false, false},
      {"subIntC#", [&](auto x, auto y) {
         int64_t r;
         bool o = __builtin_sub_overflow(s(x), s(y), &r);
         return std::vector{(uint64_t)r, b(o)};
       }, false, false},
      {"addWordC#", [&](auto x, auto y) {
         uint64_t r;
         bool o = __builtin_add_overflow(x, y, &r);
         return std::vector{r, b(o)};
       }, false, false},
      {"subWordC#", [&](auto x, auto y) {
         uint64_t r;
         bool o = __builtin_sub_overflow(x, y, &r);
         return std::vector{r, b(o)};
       }, false, false},
      {"plusWord2#", [&](auto x, auto y) {
         U128 p = U128(x) + y;
         return std::vector{(uint64_t)(p >> 64), (uint64_t)p};
       }, false, false},
      {"quotInt#", [&](auto x, auto y) { return std::vector{(uint64_t)(I128(s(x)) / s(y))}; }, true, true},
      {"remInt#", [&](auto x, auto y) { return std::vector{(uint64_t)(I128(s(x)) % s(y))}; }, true, true},
      {"quotRemInt#", [&](auto x, auto y) {
         return std::vector{(uint64_t)(I128(s(x)) / s(y)), (uint64_t)(I128(s(x)) % s(y))};
       }, true, true},
      {"quotWord#", [&](auto x, auto y) { return std::vector{(uint64_t)(U128(x) / y)}; }, true, false},
      {"remWord#", [&](auto x, auto y) { return std::vector{(uint64_t)(U128(x) % y)}; }, true, false},
      {"quotRemWord#", [&](auto x, auto y) {
         return std::vector{(uint64_t)(U128(x) / y), (uint64_t)(U128(x) % y)};
       }, true, false},
      {"andI#", [&](auto x, auto y) { return std::vector{x & y}; }, false, false},
      {"orI#", [&](auto x, auto y) { return std::vector{x | y}; }, false, false},
      {"xorI#", [&](auto x, auto y) { return std::vector{x ^ y}; }, false, false},
      {"and#", [&](auto x, auto y) { return std::vector{x & y}; }, false, false},
      {"or#", [&](auto x, auto y) { return std::vector{x | y}; }, false, false},
      {"xor#", [&](auto x, auto y) { return std::vector{x ^ y}; }, false, false},
      {">#", [&](auto x, auto y) { return std::vector{b(I128(s(x)) > I128(s(y)))}; }, false, false},
      {">=#", [&](auto x, auto y) { return std::vector{b(I128(s(x)) >= I128(s(y)))}; }, false, false},
      {"==#", [&](auto x, auto y) { return std::vector{b(x == y)}; }, false, false},
      {"/=#", [&](auto x, auto y) { return std::vector{b(x != y)}; }, false, false},
      {"<#", [&](auto x, auto y) { return std::vector{b(I128(s(x)) < I128(s(y)))}; }, false, false},
      {"<=#", [&](auto x, auto y) { return std::vector{b(I128(s(x)) <= I128(s(y)))}; }, false, false},
      {"gtWord#", [&](auto x, auto y) { return std::vector{b(U128(x) > U128(y))}; }, false, false},
      {"geWord#", [&](auto x, auto y) { return std::vector{b(U128(x) >= U128(y))}; }, false, false},
      {"eqWord#", [&](auto x, auto y) { return std::vector{b(x == y)}; }, false, false},
      {"neWord#", [&](auto x, auto y) { return std::vector{b(x != y)}; }, false, false},
      {"ltWord#", [&](auto x, auto y) { return std::vector{b(U128(x) < U128(y))}; }, false, false},
      {"leWord#", [&](auto x, auto y) { return std::vector{b(U128(x) <= U128(y))}; }, false, false},
  };
  for (const Op &op : ops)
    for (uint64_t x : pwt::spread())
      for (uint64_t y : pwt::spread()) {
        // Zero divisors are skipped, and for signed division also -2^63 divided by -1.
        if (op.divides && (y == 0 || (op.is_signed && x == kMin && y == kAll))) continue;
        std::vector<uint64_t> want = op.oracle(x, y);
        pwt::Results r = pwt::call(op.name, {x, y});
        for (size_t i = 0; i < want.size(); i++)
          if (op.name == std::string("mulIntMayOflo#"))
            ASSERT_EQ(r[0] != 0, want[0] != 0) << op.name << " " << x << " " << y;
          else
            ASSERT_EQ(r[i], want[i]) << op.name << " " << x << " " << y << " result " << i;
      }
}

TEST(IntWrappers, ShiftsAgainstMultiplicationAndDivision) {
  // Shift amounts run over 0 to 63; 64 is never used.
  for (uint64_t x : pwt::spread())
    for (uint64_t n = 0; n < 64; n++) {
      const uint64_t p = uint64_t{1} << n;
      const __int128 sx = static_cast<int64_t>(x);
      // Arithmetic right shift rounds toward minus infinity.
      __int128 q = sx / static_cast<__int128>(p);
      if (sx < 0 && q * static_cast<__int128>(p) != sx) q -= 1;
      // Left shifts must equal multiplication by 2^n reduced mod 2^64, for either type.
      ASSERT_EQ(pwt::call("uncheckedIShiftL#", {x, n})[0], (uint64_t)((unsigned __int128)x * p));
      ASSERT_EQ(pwt::call("uncheckedShiftL#", {x, n})[0], (uint64_t)((unsigned __int128)x * p));
      ASSERT_EQ(pwt::call("uncheckedIShiftRA#", {x, n})[0], (uint64_t)q) << x << " " << n;
      ASSERT_EQ(pwt::call("uncheckedIShiftRL#", {x, n})[0], x / p);
      ASSERT_EQ(pwt::call("uncheckedShiftRL#", {x, n})[0], x / p);
    }
}

// quotRemWord2#: one 128-by-64 division, checked against 128-bit division.
TEST(IntWrappers, DoubleWordDivision) {
  for (uint64_t d : pwt::spread()) {
    if (d == 0) continue;
    for (uint64_t h : pwt::spread())
      for (uint64_t l : {uint64_t{0}, uint64_t{1}, kAll, uint64_t{0x123456789abcdef}}) {
        // Reducing h modulo d keeps the quotient within 64 bits: h = 5, d = 3 gives hh = 2.
        uint64_t hh = h % d;
        unsigned __int128 n = ((unsigned __int128)hh << 64) | l;
        pwt::Results r = pwt::call("quotRemWord2#", {hh, l, d});
        ASSERT_EQ(r[0], (uint64_t)(n / d)) << hh << ":" << l << " / " << d;
        ASSERT_EQ(r[1], (uint64_t)(n % d));
      }
  }
}

// The conversions to floating point round once, to nearest, ties to even:
// checked against the exact integer and the neighbouring values.
template <class T>
static void expect_nearest(__int128 x, T r, const char *what) {
  // Integers from the spread never overflow to infinity, so any infinite result fails at once.
  ASSERT_TRUE(std::isfinite(r)) << what << " " << (long double)x;
  auto dist = [&](T v) {
    __int128 iv = static_cast<__int128>(v);
    return iv > x ? iv - x : x - iv;
  };
  const int digits = std::numeric_limits<T>::digits;
  // Every integer up to 2^digits in magnitude is representable, so the conversion must be exact
  // there.
  if ((x < 0 ? -x : x) <= (__int128)1 << digits) {
    ASSERT_EQ(static_cast<__int128>(r), x) << what;
    return;
  }
  // r is nearest when neither adjacent representable value is closer to x.
  T up = std::nextafter(r, std::numeric_limits<T>::infinity());
  T down = std::nextafter(r, -std::numeric_limits<T>::infinity());
  ASSERT_LE(dist(r), dist(up)) << what << " " << (long double)x;
  ASSERT_LE(dist(r), dist(down)) << what << " " << (long double)x;
  // On a tie the significand, scaled by frexp and ldexp to an integer of digits bits, must be
  // even.
  if (dist(r) == dist(up) || dist(r) == dist(down)) {
    int e;
    T m = std::frexp(r, &e);
    ASSERT_EQ(static_cast<__int128>(std::ldexp(m, digits)) % 2, 0) << what << ": tie not to even";
  }
}

TEST(IntWrappers, ConversionsToFloatingPointRoundOnce) {
  // Word conversions are only checked with native support.
  bool words = pwt::native_support();
  for (uint64_t x : pwt::spread()) {
    // Variants of x: low bit forced on, low 12 bits cleared (always exact as a double, since at
    // most 11 bits lie below 53 significant ones), bit 10 flipped, bit 39 set.
    for (uint64_t v : {x, x | 1, x & ~uint64_t{0xfff}, x ^ 0x400, x | (uint64_t{1} << 39)}) {
      // The Int# conversions read v as signed, the Word# ones below as unsigned.
      expect_nearest<double>(static_cast<int64_t>(v), pwt::Dof(pwt::both("int2Double#", {v}, 1)[0]), "int2Double#");
      expect_nearest<float>(static_cast<int64_t>(v), pwt::Fof(pwt::both("int2Float#", {v}, 1)[0]), "int2Float#");
      if (!words) continue;
      expect_nearest<double>(v, pwt::Dof(pwt::both("word2Double#", {v}, 1)[0]), "word2Double#");
      expect_nearest<float>(v, pwt::Fof(pwt::both("word2Float#", {v}, 1)[0]), "word2Float#");
    }
  }
}
