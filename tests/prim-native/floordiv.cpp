// Flooring division of Quon.Classes at 64, 32, 16 and 8 bits against the
// textbook floor (a 128-bit truncating division corrected when the
// remainder's sign differs from the divisor's).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "quon/abi.h"
#include "quon/rt/core.h"

namespace {

// Fetches the native code pointer of a Quon.Classes binding; a failed lookup is recorded as a test
// failure, and nullptr is still returned.
rt_fn code(const char *binding) {
  auto f = reinterpret_cast<rt_fn>(quon_lookup("quon-prim", "Quon.Classes", binding, "fn"));
  EXPECT_NE(f, nullptr) << binding;
  return f;
}

// One operand width with its three entry points; every call site passes operands as full 64-bit
// words and reads results through narrow.
struct Width {
  unsigned n;
  rt_fn div, mod, divMod;
  // Sign-extends the top bit alone: at n = 8, 1 << 7 = 128 narrows to -128; at n = 64 the shift is
  // 0 and 1 << 63 gives INT64_MIN.
  int64_t min() const { return narrow(uint64_t{1} << (n - 1)); }
  // At n = 8, ~0 >> 57 leaves seven one bits, 127; at n = 64 it leaves 63, INT64_MAX.
  int64_t max() const { return int64_t(~uint64_t{0} >> (65 - n)); }
  // The value's low n bits, as a signed n-bit integer.
  int64_t narrow(uint64_t w) const { return int64_t(w << (64 - n)) >> (64 - n); }
};

// Built once on first use, so the lookups run inside whichever test calls it first; the order 64,
// 32, 16, 8 is what the indices 0, 2 and 3 in the tests rely on.
const std::vector<Width> &widths() {
  static const std::vector<Width> w = {
      {64, code("divInt#"), code("modInt#"), code("divModInt#")},
      {32, code("divInt32#"), code("modInt32#"), code("divModInt32#")},
      {16, code("divInt16#"), code("modInt16#"), code("divModInt16#")},
      {8, code("divInt8#"), code("modInt8#"), code("divModInt8#")},
  };
  return w;
}

struct QR {
  int64_t q, r;
};
QR floor_ref(const Width &w, int64_t x, int64_t y) {
  // Dividing in 128 bits keeps the minimum divided by -1 representable before narrowing: 8-bit
  // -128 by -1 gives 128, which narrows back to -128.
  __int128 q = __int128{x} / y, r = __int128{x} % y;
  // Truncation rounds toward zero; the step moves toward minus infinity. For -7 by 2, truncation
  // gives q = -3, r = -1; the signs differ, so q = -4, r = 1.
  if (r != 0 && (r < 0) != (y < 0)) q -= 1, r += y;
  return {w.narrow(uint64_t(q)), w.narrow(uint64_t(r))};
}

// Checks all three functions of width w on x, y, passing them with the
// given garbage above the width.
void check(const Width &w, int64_t x, int64_t y, uint64_t garbage) {
  rt_regs *R = rt_self();
  // Garbage is shifted above the low n bits so the functions must ignore it; at 64 bits there is
  // no room, and shifting by 64 would be undefined.
  uint64_t hi = w.n == 64 ? 0 : garbage << w.n;
  uint64_t mask = w.n == 64 ? ~uint64_t{0} : (uint64_t{1} << w.n) - 1;
  rt_word a = (uint64_t(x) & mask) | hi, b = (uint64_t(y) & mask) | hi;
  QR want = floor_ref(w, x, y);
  int64_t q = w.narrow(w.div(R, 0, a, b, 0, 0));
  int64_t r = w.narrow(w.mod(R, 0, a, b, 0, 0));
  // divMod returns the quotient and leaves the remainder in R->ret[1], read on the next line
  // before any other call can overwrite it.
  int64_t q2 = w.narrow(w.divMod(R, 0, a, b, 0, 0));
  int64_t r2 = w.narrow(R->ret[1]);
  ASSERT_TRUE(q == want.q && r == want.r && q2 == want.q && r2 == want.r)
      << w.n << " bits: " << x << " by " << y << ": div " << q << " mod " << r << " divMod (" << q2
      << ", " << r2 << "), want (" << want.q << ", " << want.r << ")";
}

TEST(FloorDiv, EdgeCases) {
  const Width &w64 = widths()[0], &w16 = widths()[2], &w8 = widths()[3];
  rt_regs *R = rt_self();
  struct {
    const Width &w;
    int64_t x, y, q, r;
  } const cases[] = {
      {w64, -7, 2, -4, 1},    {w64, 7, -2, -4, -1}, {w64, -7, -2, 3, -1}, {w64, -6, 2, -3, 0},
      {w64, 0, -5, 0, 0},     {w64, INT64_MIN, 1, INT64_MIN, 0},
      {w64, INT64_MAX, -1, -INT64_MAX, 0},           {w64, INT64_MIN, INT64_MAX, -2, INT64_MAX - 1},
      {w8, -128, 3, -43, 1},  {w8, -128, -1, -128, 0}, {w8, 127, -128, -1, -1},
      {w16, -7, 2, -4, 1},
  };
  for (const auto &c : cases) {
    rt_word x = uint64_t(c.x), y = uint64_t(c.y);
    EXPECT_EQ(c.w.narrow(c.w.div(R, 0, x, y, 0, 0)), c.q) << c.w.n << ": " << c.x << " div " << c.y;
    EXPECT_EQ(c.w.narrow(c.w.mod(R, 0, x, y, 0, 0)), c.r) << c.w.n << ": " << c.x << " mod " << c.y;
    EXPECT_EQ(c.w.narrow(c.w.divMod(R, 0, x, y, 0, 0)), c.q);
    EXPECT_EQ(c.w.narrow(R->ret[1]), c.r);
  }
  // Only the low 16 bits are read: -7 with its upper bits set, by 2.
  EXPECT_EQ(w16.narrow(w16.div(R, 0, 0xFFFF0000FFFFFFF9u, 2, 0, 0)), -4);
  // Both operands carry different upper bits; the low 16 bits are still FFF9 (-7) and 0002 (2).
  EXPECT_EQ(w16.narrow(w16.div(R, 0, 0x123400000000FFF9u, 0xABCD000000000002u, 0, 0)), -4);
}

TEST(FloorDiv, EveryEightBitPair) {
  const Width &w = widths()[3];
  for (int x = -128; x < 128; x++)
    for (int y = -128; y < 128; y++)
      if (y != 0) ASSERT_NO_FATAL_FAILURE(check(w, x, y, 0xA5A5A5A5A5A5A5u));
}

TEST(FloorDiv, EdgeAndRandomOperands) {
  // A fixed seed makes each failing operand pair reproducible.
  std::mt19937_64 g(7);
  for (const Width &w : widths()) {
    std::vector<int64_t> edges = {0, 1, -1, 2, -2, 3, -3, 7, -7, w.min(), w.min() + 1, w.max(), w.max() - 1,
                                  w.min() / 2, w.max() / 2};
    // The minimum divided by -1 is only checked at 8 bits, here and in every pair above.
    for (int64_t x : edges)
      for (int64_t y : edges)
        if (y != 0 && !(x == w.min() && y == -1 && w.n > 8))
          ASSERT_NO_FATAL_FAILURE(check(w, x, y, g()));
    for (int i = 0; i < 200000; i++) {
      int64_t x = w.narrow(g());
      // Divisors of every magnitude, small ones often.
      int64_t y = w.narrow(g() >> (g() % 64));
      if (y == 0 || (x == w.min() && y == -1 && w.n > 8)) continue;
      ASSERT_NO_FATAL_FAILURE(check(w, x, y, g()));
    }
  }
}

// The exported function values: arity 2 over two words, both results of
// divModInt# through generic application.
TEST(FloorDiv, FunctionValues) {
  rt_regs *R = rt_self();
  rt_word divMod = quon_value("quon-prim", "Quon.Classes", "divModInt#");
  ASSERT_NE(divMod, 0u);
  const rt_info *i = rt_info_ref(divMod);
  EXPECT_EQ(i->kind, RT_FUN);
  EXPECT_EQ(i->arity, 2);
  EXPECT_STREQ(i->args, "ww");
  EXPECT_EQ(rt_tag_bits(divMod), 2u);
  rt_word args[2] = {uint64_t(-7), 2};
  rt_word q = rt_apply(R, divMod, 2, args);
  EXPECT_EQ(int64_t(q), -4);
  EXPECT_EQ(int64_t(R->ret[1]), 1);
  rt_word mod8 = quon_value("quon-prim", "Quon.Classes", "modInt8#");
  rt_word args8[2] = {uint64_t(-128), uint64_t(-1)};
  // Only the low byte of the result is compared: -128 mod -1 is 0 at 8 bits.
  EXPECT_EQ(rt_apply(R, mod8, 2, args8) & 0xFF, 0u);
}

}  // namespace
