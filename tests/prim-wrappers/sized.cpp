// Char# and sized-integer wrappers.  Sized arguments carry garbage above
// their width, which must not matter; sized results are compared at their
// width only, full-word results (widenings, comparisons) in full.
#include <functional>
#include <string>
#include <vector>

#include "wrappers.h"

namespace {

using I128 = __int128;

// Describes one sized integer type by its width in bits and its signedness; the tests read every
// argument and every expected result through it.
struct Sized {
  unsigned w;
  bool is_signed;
  // Width 64 is handled apart because shifting a 64-bit 1 by 64 is undefined; for w = 8 the mask
  // is 0xff.
  uint64_t mask() const { return w == 64 ? ~uint64_t{0} : (uint64_t{1} << w) - 1; }
  // The value of a sized word: its low w bits, read with the type's sign.
  I128 val(uint64_t x) const {
    if (!is_signed) return x & mask();
    // Moves bit w-1 up to bit 63, then shifts back arithmetically so that it fills the upper bits.
    // For example, w = 8 and x = 0x1ff give 0xff00… as int64, which is negative, and that shifted
    // right by 56 is -1.
    return static_cast<int64_t>(x << (64 - w)) >> (64 - w);
  }
  // Compares only the low w bits. A negative or over-wide reference wraps through its
  // two's-complement bits: for w = 8, want = -128 becomes 0x…80 & 0xff = 0x80.
  bool same(uint64_t got, I128 want) const { return (got & mask()) == (static_cast<uint64_t>(want) & mask()); }
  std::string ty() const { return (is_signed ? "Int" : "Word") + std::to_string(w); }
  // Names whose 64-bit members differ.
  std::string shl() const {
    // The 64-bit left shifts are named by sign ("I" for signed) rather than by the type, unlike
    // the narrower widths.
    if (w == 64) return is_signed ? "uncheckedIShiftL64#" : "uncheckedShiftL64#";
    return "uncheckedShiftL" + ty() + "#";
  }
  std::string shrl() const {
    if (w == 64) return is_signed ? "uncheckedIShiftRL64#" : "uncheckedShiftRL64#";
    return "uncheckedShiftRL" + ty() + "#";
  }
  std::string bitwise(const char *op) const {
    // The 64-bit bitwise names carry no type: "and64#" against "andWord8#".
    return w == 64 ? std::string(op) + "64#" : std::string(op) + ty() + "#";
  }
};

// The eight combinations of width (8, 16, 32, 64) and sign that every table-driven test loops
// over.
const std::vector<Sized> kTypes = {{8, true},  {8, false},  {16, true}, {16, false},
                                   {32, true}, {32, false}, {64, true}, {64, false}};

// The spread with the bits above the width flipped: same values, other garbage.
uint64_t garbled(const Sized &t, uint64_t x) { return x ^ ~t.mask() ^ 0x5a5a5a5a5a5a5a5au; }

// Result of a wrapper that returns one sized value, or a full word.
enum Width { kSizedResult, kFullWord };

}  // namespace

// Each wrapper is checked against __int128 arithmetic on the values the arguments hold at the
// type's width, over every pair of spread words.
TEST(SizedWrappers, ArithmeticAndComparisonsReadOnlyTheLowBits) {
  for (const Sized &t : kTypes) {
    const std::string T = t.ty();
    struct Op {
      std::string name;
      std::function<I128(I128, I128)> f;
      Width width;
    };
    // 2^w, which still fits in __int128 at w = 64.
    const I128 mod = I128{1} << t.w;
    // Times multiplies through unsigned __int128 so that the product wraps instead of overflowing
    // a signed type; only its low w bits are compared. Comparisons yield 0 or 1.
    std::vector<Op> ops = {
        {"plus" + T + "#", [](I128 x, I128 y) { return x + y; }, kSizedResult},
        {"sub" + T + "#", [](I128 x, I128 y) { return x - y; }, kSizedResult},
        {"times" + T + "#", [](I128 x, I128 y) { return I128((unsigned __int128)x * (unsigned __int128)y); },
         kSizedResult},
        {"eq" + T + "#", [](I128 x, I128 y) { return I128{x == y}; }, kFullWord},
        {"ne" + T + "#", [](I128 x, I128 y) { return I128{x != y}; }, kFullWord},
        {"lt" + T + "#", [](I128 x, I128 y) { return I128{x < y}; }, kFullWord},
        {"le" + T + "#", [](I128 x, I128 y) { return I128{x <= y}; }, kFullWord},
        {"gt" + T + "#", [](I128 x, I128 y) { return I128{x > y}; }, kFullWord},
        {"ge" + T + "#", [](I128 x, I128 y) { return I128{x >= y}; }, kFullWord},
    };
    // The and, or and xor wrappers are checked for the unsigned types only.
    if (!t.is_signed) {
      ops.push_back({t.bitwise("and"), [&](I128 x, I128 y) { return (x & y) % mod; }, kSizedResult});
      ops.push_back({t.bitwise("or"), [&](I128 x, I128 y) { return (x | y) % mod; }, kSizedResult});
      ops.push_back({t.bitwise("xor"), [&](I128 x, I128 y) { return (x ^ y) % mod; }, kSizedResult});
    }
    for (const Op &op : ops)
      for (uint64_t x : pwt::spread())
        for (uint64_t y0 : pwt::spread()) {
          // The reference below reads the garbled word itself, so the wrapper and the reference
          // always see the same low bits.
          uint64_t y = garbled(t, y0);
          // Both operands fit in __int128 at every width, so the reference never overflows before
          // the width is applied.
          I128 want = op.f(t.val(x), t.val(y));
          uint64_t got = pwt::call(op.name, {x, y})[0];
          // Comparison results must be exactly 0 or 1 across the whole word, not only in the low
          // bits.
          if (op.width == kFullWord)
            ASSERT_EQ(got, static_cast<uint64_t>(want)) << op.name << " " << x << " " << y;
          else
            ASSERT_TRUE(t.same(got, want)) << op.name << " " << x << " " << y << " gave " << got;
        }
  }
}

TEST(SizedWrappers, DivisionTruncatesAtTheWidth) {
  for (const Sized &t : kTypes) {
    const std::string T = t.ty();
    // The signed minimum, for example -128 at w = 8; it is only consulted for signed types.
    const I128 min = t.is_signed ? -(I128{1} << (t.w - 1)) : 0;
    for (uint64_t x : pwt::spread())
      for (uint64_t y0 : pwt::spread()) {
        uint64_t y = garbled(t, y0);
        I128 a = t.val(x), b = t.val(y);
        // Outside the domain: a zero divisor, and the signed minimum by -1
        // from 16 bits up (8-bit division is carried out at 16 bits).
        if (b == 0 || (t.is_signed && t.w > 8 && a == min && b == -1)) continue;
        // Quotient and remainder both truncate toward zero, and the remainder takes the dividend's
        // sign: 7 / -2 gives -3 remainder 1. At 8 bits, -128 / -1 is 128 here, whose low byte 0x80
        // matches the wrapped -128.
        I128 q = a / b, r = a % b;  // truncating, as wanted
        ASSERT_TRUE(t.same(pwt::call("quot" + T + "#", {x, y})[0], q)) << T << " " << x << " " << y;
        ASSERT_TRUE(t.same(pwt::call("rem" + T + "#", {x, y})[0], r)) << T << " " << x << " " << y;
        // The combined quotRem wrapper is checked for widths below 64 only.
        if (t.w == 64) continue;
        // The quotient comes back as the return value, and the remainder in R->ret[1].
        pwt::Results qr = pwt::call("quotRem" + T + "#", {x, y});
        ASSERT_TRUE(t.same(qr[0], q) && t.same(qr[1], r)) << "quotRem" << T << " " << x << " " << y;
      }
  }
}

TEST(SizedWrappers, ShiftsAtTheWidth) {
  for (const Sized &t : kTypes)
    for (uint64_t x : pwt::spread())
      for (uint64_t n = 0; n < t.w; n++) {
        // v is the signed reading, u the unsigned low bits, and p = 2^n. At w = 64 and n = 63, v *
        // p reaches 2^126 at most, which still fits in __int128.
        I128 v = t.val(x);
        I128 u = static_cast<I128>(x & t.mask());
        I128 p = I128{1} << n;
        ASSERT_TRUE(t.same(pwt::call(t.shl(), {x, n})[0], v * p)) << t.shl() << " " << x << " " << n;
        // The logical shift uses u even for signed types, so zeros come in from the top.
        ASSERT_TRUE(t.same(pwt::call(t.shrl(), {x, n})[0], u / p)) << t.shrl() << " " << x << " " << n;
        if (!t.is_signed) continue;
        I128 q = v / p;
        // Division truncates, so an inexact negative quotient is lowered by one to floor: v = -1,
        // n = 1 gives 0, then -1.
        if (v < 0 && q * p != v) q -= 1;  // toward minus infinity
        std::string ra = t.w == 64 ? "uncheckedIShiftRA64#" : "uncheckedShiftRA" + t.ty() + "#";
        ASSERT_TRUE(t.same(pwt::call(ra, {x, n})[0], q)) << ra << " " << x << " " << n;
      }
}

TEST(SizedWrappers, ConversionsNegationAndComplement) {
  for (const Sized &t : kTypes) {
    const std::string W = std::to_string(t.w);
    for (uint64_t x : pwt::spread()) {
      I128 v = t.val(x);
      if (t.is_signed) {
        // Signed widening must sign-extend, so the result is compared in full.
        EXPECT_EQ(pwt::both("int" + W + "ToInt#", {x}, 1)[0], static_cast<uint64_t>(v)) << W << " " << x;
        EXPECT_TRUE(t.same(pwt::both("intToInt" + W + "#", {x}, 1)[0], x));
        // Negation is compared at the width, so the negation of the minimum wraps back to the
        // minimum.
        EXPECT_TRUE(t.same(pwt::both("negateInt" + W + "#", {x}, 1)[0], -v));
        // Sign change keeps the bits: the unsigned widening shows them.
        uint64_t u = pwt::call("int" + W + "ToWord" + W + "#", {x})[0];
        EXPECT_EQ(pwt::call("word" + W + "ToWord#", {u})[0], x & t.mask());
      } else {
        // Unsigned widening must zero-extend the low bits.
        EXPECT_EQ(pwt::both("word" + W + "ToWord#", {x}, 1)[0], x & t.mask()) << W << " " << x;
        EXPECT_TRUE(t.same(pwt::both("wordToWord" + W + "#", {x}, 1)[0], x));
        EXPECT_TRUE(t.same(pwt::both(t.bitwise("not"), {x}, 1)[0], ~x));
        uint64_t s = pwt::call("word" + W + "ToInt" + W + "#", {x})[0];
        // Word-to-Int keeps the bits, so a signed view of the same width gives the expected value:
        // w = 8 and x = 0xff give -1.
        EXPECT_EQ(pwt::call("int" + W + "ToInt#", {s})[0], static_cast<uint64_t>(Sized{t.w, true}.val(x)));
      }
    }
  }
}

TEST(SizedWrappers, EdgeCases) {
  // Both helpers go through both(), so every step is also checked via generic application.
  auto c1 = [](const char *n, uint64_t x) { return pwt::both(n, {x}, 1)[0]; };
  auto c2 = [](const char *n, uint64_t x, uint64_t y) { return pwt::both(n, {x, y}, 2); };
  const uint64_t m = ~uint64_t{0};
  // 255 narrowed to Int8 is -1, which widens to all ones.
  EXPECT_EQ(c1("int8ToInt#", c1("intToInt8#", 255)), m);
  EXPECT_EQ(c1("word8ToWord#", c1("wordToWord8#", 511)), 255u);
  // Both 256 and 0 narrow to 0 as Word8.
  EXPECT_EQ(c2("eqWord8#", c1("wordToWord8#", 256), c1("wordToWord8#", 0))[0], 1u);
  EXPECT_EQ(c1("word16ToWord#", c1("int16ToWord16#", c1("intToInt16#", m))), 65535u);
  EXPECT_EQ(c1("int32ToInt#", c1("word32ToInt32#", c1("wordToWord32#", 4294967295u))), m);
  EXPECT_EQ(c1("int8ToInt#", c1("negateInt8#", 0x80)), static_cast<uint64_t>(-128));
  EXPECT_EQ(c1("int64ToInt#", c1("negateInt64#", uint64_t{1} << 63)), uint64_t{1} << 63);
  EXPECT_EQ(c1("int8ToInt#", c2("plusInt8#", 127, 1)[0]), static_cast<uint64_t>(-128));
  // 300 mod 256 is 44.
  EXPECT_EQ(c1("word8ToWord#", c2("plusWord8#", 200, 100)[0]), 44u);
  EXPECT_EQ(c1("word16ToWord#", c2("subWord16#", 0, 1)[0]), 65535u);
  EXPECT_EQ(c1("int8ToInt#", c2("timesInt8#", 16, 16)[0]), 0u);
  // 257 * 257 = 66049 = 65536 + 513.
  EXPECT_EQ(c1("word16ToWord#", c2("timesWord16#", 257, 257)[0]), 513u);
  EXPECT_EQ(c1("int32ToInt#", c2("timesInt32#", 65536, 65536)[0]), 0u);
  // 8-bit division cannot overflow: -128 by -1 gives -128, remainder 0.
  pwt::Results qr = c2("quotRemInt8#", 0x80, 0xff);
  EXPECT_EQ(c1("int8ToInt#", qr[0]), static_cast<uint64_t>(-128));
  EXPECT_EQ(c1("int8ToInt#", qr[1]), 0u);
  EXPECT_EQ(c1("int8ToInt#", c2("quotInt8#", 0x80, 0xff)[0]), static_cast<uint64_t>(-128));
  EXPECT_EQ(c1("int8ToInt#", c2("remInt8#", 0x80, 0xff)[0]), 0u);
  // 0xfffe is -2 at 16 bits: 7 quot -2 is -3, remainder 1.
  qr = c2("quotRemInt16#", 7, 0xfffe);
  EXPECT_EQ(c1("int16ToInt#", qr[0]), static_cast<uint64_t>(-3));
  EXPECT_EQ(c1("int16ToInt#", qr[1]), 1u);
  EXPECT_EQ(c1("int8ToInt#", c2("uncheckedShiftLInt8#", 1, 7)[0]), static_cast<uint64_t>(-128));
  EXPECT_EQ(c1("int8ToInt#", c2("uncheckedShiftRAInt8#", 0x80, 7)[0]), m);
  EXPECT_EQ(c1("int8ToInt#", c2("uncheckedShiftRLInt8#", 0xff, 1)[0]), 127u);
  EXPECT_EQ(c1("word16ToWord#", c2("uncheckedShiftRLWord16#", 32768, 15)[0]), 1u);
  EXPECT_EQ(c2("uncheckedShiftRL64#", uint64_t{1} << 63, 63)[0], 1u);
  // 0xff reads as -1 for Int8 but as 255 for Word8; likewise 2^31 is the Int32 minimum below.
  EXPECT_EQ(c2("ltInt8#", 0xff, 1)[0], 1u);
  EXPECT_EQ(c2("ltWord8#", 255, 1)[0], 0u);
  EXPECT_EQ(c2("gtInt32#", 0, uint64_t{1} << 31)[0], 1u);
  EXPECT_EQ(c2("gtWord32#", 0, uint64_t{1} << 31)[0], 0u);
  EXPECT_EQ(c1("word8ToWord#", c1("notWord8#", 0)), 255u);
  EXPECT_EQ(c1("not64#", 0), m);
}

// Characters compare as whole unsigned words; ord# is the word itself.
TEST(CharWrappers, WholeWordsUnsigned) {
  const char *names[] = {"gtChar#", "geChar#", "eqChar#", "neChar#", "ltChar#", "leChar#"};
  for (uint64_t x : pwt::spread())
    for (uint64_t y : pwt::spread()) {
      // Listed in the same order as names.
      bool want[] = {x > y, x >= y, x == y, x != y, x < y, x <= y};
      for (int i = 0; i < 6; i++) ASSERT_EQ(pwt::call(names[i], {x, y})[0], uint64_t{want[i]}) << names[i];
    }
  EXPECT_EQ(pwt::both("gtChar#", {233, 65}, 1)[0], 1u);
  EXPECT_EQ(pwt::both("ltChar#", {233, 65}, 1)[0], 0u);
  EXPECT_EQ(pwt::both("ord#", {955}, 1)[0], 955u);
  // The full all-ones word comes back unchanged, so nothing is cut to a narrower width.
  EXPECT_EQ(pwt::both("ord#", {~uint64_t{0}}, 1)[0], ~uint64_t{0});
}
