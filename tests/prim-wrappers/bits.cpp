// Bit-operation wrappers against bit-by-bit loops.
#include <string>
#include <vector>

#include "wrappers.h"

namespace {

// Widths to test, in order; the 0 entry selects the member whose name has no width digits, and
// bits() turns it into 64 for the reference loops.
const unsigned kWidths[] = {8, 16, 32, 64, 0};  // 0: the unsized member (64 bits)

// Builds the wrapper name from family, width and "#": member("clz", 8) is "clz8#", member("clz",
// 0) is "clz#".
std::string member(const char *family, unsigned n) {
  return std::string(family) + (n ? std::to_string(n) : "") + "#";
}
// Keeps the low n bits of x; n of 0 or 64 returns x whole, because shifting a 64-bit 1 by 64 is
// undefined in C++. For example field(0x1ff, 8) is 0xff.
uint64_t field(uint64_t x, unsigned n) { return n == 0 || n == 64 ? x : x & ((uint64_t{1} << n) - 1); }
unsigned bits(unsigned n) { return n ? n : 64; }

// Reference deposit: k counts the mask bits set so far, so the k-th low bit of src lands on the
// k-th set bit of mask, e.g. src 5 with mask 0xf0 gives 0x50.
uint64_t pdep_loop(uint64_t src, uint64_t mask) {
  uint64_t r = 0;
  for (unsigned i = 0, k = 0; i < 64; i++)
    if (mask >> i & 1) r |= (src >> k++ & 1) << i;
  return r;
}
// Reference extract, the inverse walk: each src bit under a set mask bit moves to the next free
// low position, so 0x50 with mask 0xf0 gives 5.
uint64_t pext_loop(uint64_t src, uint64_t mask) {
  uint64_t r = 0;
  for (unsigned i = 0, k = 0; i < 64; i++)
    if (mask >> i & 1) r |= (src >> i & 1) << k++;
  return r;
}

}  // namespace

// Each wrapper gets the whole word x while the expectations come from field(x, N), so bits above
// the width must be ignored: clz8# of 0x100 counts a zero byte and gives 8.
TEST(BitWrappers, ZeroCountsByteSwapAndNarrowing) {
  for (uint64_t x : pwt::spread())
    for (unsigned n : kWidths) {
      const unsigned N = bits(n);
      const uint64_t f = field(x, N);
      // Starting both counts at N covers a zero field, where neither loop finds a set bit.
      uint64_t clz = N, ctz = N;
      // i is signed so the downward scan can stop below zero; the highest set bit i gives N - 1 -
      // i leading zeros.
      for (int i = N - 1; i >= 0; i--)
        if (f >> i & 1) { clz = N - 1 - i; break; }
      for (unsigned i = 0; i < N; i++)
        if (f >> i & 1) { ctz = i; break; }
      ASSERT_EQ(pwt::call(member("clz", n), {x})[0], clz) << member("clz", n) << " " << x;
      ASSERT_EQ(pwt::call(member("ctz", n), {x})[0], ctz) << member("ctz", n) << " " << x;
      // Only the zero counts are checked at width 8; byte swaps start at 16 bits.
      if (n == 8) continue;
      uint64_t swapped = 0;
      // Byte b, counted from the low end, moves to bit N - 8 - 8b: for N = 16, 0x0201 becomes
      // 0x0102.
      for (unsigned b = 0; b < N / 8; b++) swapped |= (f >> (8 * b) & 0xff) << (N - 8 - 8 * b);
      ASSERT_EQ(pwt::call(member("byteSwap", n), {x})[0], swapped) << member("byteSwap", n) << " " << x;
    }
  for (uint64_t x : pwt::spread())
    for (unsigned n : {8u, 16u, 32u}) {
      // The Word form keeps the low n bits; the Int form sign-extends them by flipping then
      // subtracting the sign bit: n = 8, f = 0xff gives 0x7f - 0x80 = -1, while f = 0x7f gives
      // 0xff - 0x80 = 0x7f.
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
      // Population count and reversal both stay inside N bits; bit i of the field goes to bit N -
      // 1 - i.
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
  struct Case {
    const char *name;
    uint64_t x, y, want;  // y: the mask of deposit and extract
    bool native;
  };
  const uint64_t top = uint64_t{1} << 63;
  // Several inputs carry bits above the width to show they are dropped: clz8# of 0x100 is 8 and
  // narrow8Int# of 0x17f is 127, while pdep8# with mask 0x100 still deposits into bit 8, since
  // deposit and extract use whole words.
  const Case cases[] = {
      {"clz8#", 0x100, 0, 8, false},         {"ctz8#", 0x100, 0, 8, false},
      {"clz8#", 0x80, 0, 0, false},          {"clz8#", 1, 0, 7, false},
      {"clz32#", 1, 0, 31, false},           {"clz64#", 1, 0, 63, false},
      {"clz#", 0, 0, 64, false},             {"ctz8#", 0x80, 0, 7, false},
      {"ctz64#", top, 0, 63, false},         {"ctz#", 0, 0, 64, false},
      {"byteSwap16#", 0x030201, 0, 0x0102, false},
      {"byteSwap32#", 0x0807060504030201, 0, 0x01020304, false},
      {"byteSwap64#", 0x0807060504030201, 0, 0x0102030405060708, false},
      {"narrow8Int#", 0xff, 0, ~uint64_t{0}, false},
      {"narrow8Int#", 0x17f, 0, 127, false},
      {"narrow16Int#", 0x8000, 0, static_cast<uint64_t>(-32768), false},
      {"narrow32Int#", 0x1ffffffff, 0, ~uint64_t{0}, false},
      {"narrow8Word#", 0x1ff, 0, 0xff, false},
      {"popCnt8#", 0x1ff, 0, 8, true},       {"popCnt16#", 0x1ffff, 0, 16, true},
      {"bitReverse8#", 0x1fe, 0, 0x7f, true}, {"bitReverse8#", 1, 0, 0x80, true},
      {"bitReverse16#", 1, 0, 0x8000, true}, {"bitReverse16#", 0x8000, 0, 1, true},
      {"bitReverse16#", 0xffff, 0, 0xffff, true},
      {"bitReverse32#", 1, 0, 0x80000000, true},
      {"bitReverse64#", 1, 0, top, true},    {"bitReverse#", 1, 0, top, true},
      {"pdep8#", 5, 0xf0, 0x50, true},       {"pext8#", 0x50, 0xf0, 5, true},
      {"pext#", 0x234, 0xf00, 2, true},      {"pdep8#", 0xff, 0x100, 0x100, true},
      {"pdep#", 0xff, 0, 0, true},
  };
  for (const Case &c : cases) {
    if (c.native && !pwt::native_support()) continue;
    // The wrapper's arity decides whether the mask y is passed; unary cases leave y at 0.
    const bool binary = rt_info_ref(pwt::value(c.name))->arity == 2;
    pwt::Results r = binary ? pwt::both(c.name, {c.x, c.y}, 1) : pwt::both(c.name, {c.x}, 1);
    EXPECT_EQ(r[0], c.want) << c.name << " " << c.x;
  }
}
