// Bit-operation wrappers against bit-by-bit loops.
#include <string>
#include <vector>

#include "wrappers.h"

namespace {

const unsigned kWidths[] = {8, 16, 32, 64, 0};  // 0: the unsized member (64 bits)

std::string member(const char *family, unsigned n) {
  return std::string(family) + (n ? std::to_string(n) : "") + "#";
}
uint64_t field(uint64_t x, unsigned n) { return n == 0 || n == 64 ? x : x & ((uint64_t{1} << n) - 1); }
unsigned bits(unsigned n) { return n ? n : 64; }

uint64_t pdep_loop(uint64_t src, uint64_t mask) {
  uint64_t r = 0;
  for (unsigned i = 0, k = 0; i < 64; i++)
    if (mask >> i & 1) r |= (src >> k++ & 1) << i;
  return r;
}
uint64_t pext_loop(uint64_t src, uint64_t mask) {
  uint64_t r = 0;
  for (unsigned i = 0, k = 0; i < 64; i++)
    if (mask >> i & 1) r |= (src >> i & 1) << k++;
  return r;
}

}  // namespace

TEST(BitWrappers, ZeroCountsByteSwapAndNarrowing) {
  for (uint64_t x : pwt::spread())
    for (unsigned n : kWidths) {
      const unsigned N = bits(n);
      const uint64_t f = field(x, N);
      uint64_t clz = N, ctz = N;
      for (int i = N - 1; i >= 0; i--)
        if (f >> i & 1) { clz = N - 1 - i; break; }
      for (unsigned i = 0; i < N; i++)
        if (f >> i & 1) { ctz = i; break; }
      ASSERT_EQ(pwt::call(member("clz", n), {x})[0], clz) << member("clz", n) << " " << x;
      ASSERT_EQ(pwt::call(member("ctz", n), {x})[0], ctz) << member("ctz", n) << " " << x;
      if (n == 8) continue;
      uint64_t swapped = 0;
      for (unsigned b = 0; b < N / 8; b++) swapped |= (f >> (8 * b) & 0xff) << (N - 8 - 8 * b);
      ASSERT_EQ(pwt::call(member("byteSwap", n), {x})[0], swapped) << member("byteSwap", n) << " " << x;
    }
  for (uint64_t x : pwt::spread())
    for (unsigned n : {8u, 16u, 32u}) {
      const uint64_t f = field(x, n), sign = uint64_t{1} << (n - 1);
      ASSERT_EQ(pwt::call("narrow" + std::to_string(n) + "Word#", {x})[0], f);
      ASSERT_EQ(pwt::call("narrow" + std::to_string(n) + "Int#", {x})[0], (f ^ sign) - sign);
    }
}

TEST(BitWrappers, NativeSupportFamilies) {
  SKIP_WITHOUT_NATIVE_SUPPORT();
  for (uint64_t x : pwt::spread()) {
    for (unsigned n : kWidths) {
      const unsigned N = bits(n);
      const uint64_t f = field(x, N);
      uint64_t pop = 0, rev = 0;
      for (unsigned i = 0; i < N; i++) pop += f >> i & 1, rev |= (f >> i & 1) << (N - 1 - i);
      ASSERT_EQ(pwt::call(member("popCnt", n), {x})[0], pop) << member("popCnt", n) << " " << x;
      ASSERT_EQ(pwt::call(member("bitReverse", n), {x})[0], rev) << member("bitReverse", n) << " " << x;
      // Deposit and extract use the whole words whatever the width.
      for (uint64_t m : pwt::spread()) {
        ASSERT_EQ(pwt::call(member("pdep", n), {x, m})[0], pdep_loop(x, m)) << member("pdep", n);
        ASSERT_EQ(pwt::call(member("pext", n), {x, m})[0], pext_loop(x, m)) << member("pext", n);
      }
    }
  }
}

TEST(BitWrappers, EdgeCases) {
  auto c = [](const std::string &n, uint64_t x) { return pwt::both(n, {x}, 1)[0]; };
  auto c2 = [](const std::string &n, uint64_t x, uint64_t y) { return pwt::both(n, {x, y}, 1)[0]; };
  const uint64_t top = uint64_t{1} << 63;
  EXPECT_EQ(c("clz8#", 0x100), 8u);
  EXPECT_EQ(c("ctz8#", 0x100), 8u);
  EXPECT_EQ(c("clz8#", 0x80), 0u);
  EXPECT_EQ(c("clz8#", 1), 7u);
  EXPECT_EQ(c("clz32#", 1), 31u);
  EXPECT_EQ(c("clz64#", 1), 63u);
  EXPECT_EQ(c("clz#", 0), 64u);
  EXPECT_EQ(c("ctz8#", 0x80), 7u);
  EXPECT_EQ(c("ctz64#", top), 63u);
  EXPECT_EQ(c("ctz#", 0), 64u);
  EXPECT_EQ(c("byteSwap16#", 0x030201), 0x0102u);
  EXPECT_EQ(c("byteSwap32#", 0x0807060504030201), 0x01020304u);
  EXPECT_EQ(c("byteSwap64#", 0x0807060504030201), 0x0102030405060708u);
  EXPECT_EQ(c("narrow8Int#", 0xff), ~uint64_t{0});
  EXPECT_EQ(c("narrow8Int#", 0x17f), 127u);
  EXPECT_EQ(c("narrow16Int#", 0x8000), static_cast<uint64_t>(-32768));
  EXPECT_EQ(c("narrow32Int#", 0x1ffffffff), ~uint64_t{0});
  EXPECT_EQ(c("narrow8Word#", 0x1ff), 0xffu);
  if (!pwt::native_support()) return;
  EXPECT_EQ(c("popCnt8#", 0x1ff), 8u);
  EXPECT_EQ(c("popCnt16#", 0x1ffff), 16u);
  EXPECT_EQ(c("bitReverse8#", 0x1fe), 0x7fu);
  EXPECT_EQ(c("bitReverse8#", 1), 0x80u);
  EXPECT_EQ(c("bitReverse16#", 1), 0x8000u);
  EXPECT_EQ(c("bitReverse16#", 0x8000), 1u);
  EXPECT_EQ(c("bitReverse16#", 0xffff), 0xffffu);
  EXPECT_EQ(c("bitReverse32#", 1), 0x80000000u);
  EXPECT_EQ(c("bitReverse64#", 1), top);
  EXPECT_EQ(c("bitReverse#", 1), top);
  EXPECT_EQ(c2("pdep8#", 5, 0xf0), 0x50u);
  EXPECT_EQ(c2("pext8#", 0x50, 0xf0), 5u);
  EXPECT_EQ(c2("pext#", 0x234, 0xf00), 2u);
  EXPECT_EQ(c2("pdep8#", 0xff, 0x100), 0x100u);
  EXPECT_EQ(c2("pdep#", 0xff, 0), 0u);
}
