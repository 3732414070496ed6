// The big-natural operations against GMP on random numbers (zero, one limb,
// many limbs, long runs of ones), and the limb-level edge cases.
#include <functional>

#include "ombrel.h"
#include "quon/rt/bytearray.h"

namespace {

using om::Random;
using mpz = mpz_class;

// Arg is the kind of second operand an operation takes; Res is how result() decodes the raw word
// it returns.
enum class Arg { None, Nat, Word, Index };
enum class Res { BigNat, Word, Int, Bool, Ordering, Integer };

// One row of the table: the exported name, the operand and result kinds, the domain of defined
// inputs, and the GMP computation of the expected value.
struct Op {
  const char *name;
  Arg second;
  Res result;
  std::function<bool(const mpz &, const mpz &)> defined;  // nullptr: always
  std::function<mpz(const mpz &, const mpz &)> oracle;
};

// Maps a comparison to -1, 0 or 1, the same scale result() gives an Ordering.
mpz sgn(int c) { return (c > 0) - (c < 0); }
// Reinterprets the low 64 bits as signed, so a limb of 0xFFFFFFFFFFFFFFFF reads as -1.
mpz as_int64(const mpz &low) {  // a limb read as Int#
  return mpz(static_cast<long>(low.get_ui()));
}
// Limb 0 of a; GMP returns 0 for an index past the size, so zero gives 0.
mpz low_limb(const mpz &a) { return om::word(mpz_getlimbn(a.get_mpz_t(), 0)); }
// Domain of the divisions: both quot and rem need a nonzero divisor.
bool nonzero(const mpz &, const mpz &b) { return b != 0; }

const std::vector<Op> &ops() {
  // Built once on first call. minus is defined only for a >= b, since underflow raises;
  // gcdBigNatWord returns a Word, so with w zero the gcd is a itself and must fit in one word.
  static const std::vector<Op> table = {
      {"plusBigNat", Arg::Nat, Res::BigNat, nullptr, [](auto &a, auto &b) { return mpz(a + b); }},
      {"timesBigNat", Arg::Nat, Res::BigNat, nullptr, [](auto &a, auto &b) { return mpz(a * b); }},
      {"quotBigNat", Arg::Nat, Res::BigNat, nonzero, [](auto &a, auto &b) { return mpz(a / b); }},
      {"remBigNat", Arg::Nat, Res::BigNat, nonzero, [](auto &a, auto &b) { return mpz(a % b); }},
      {"gcdBigNat", Arg::Nat, Res::BigNat, nullptr, [](auto &a, auto &b) { return mpz(gcd(a, b)); }},
      {"andBigNat", Arg::Nat, Res::BigNat, nullptr, [](auto &a, auto &b) { return mpz(a & b); }},
      {"orBigNat", Arg::Nat, Res::BigNat, nullptr, [](auto &a, auto &b) { return mpz(a | b); }},
      {"xorBigNat", Arg::Nat, Res::BigNat, nullptr, [](auto &a, auto &b) { return mpz(a ^ b); }},
      {"minusBigNat", Arg::Nat, Res::BigNat, [](auto &a, auto &b) { return a >= b; },
       [](auto &a, auto &b) { return mpz(a - b); }},
      {"compareBigNat", Arg::Nat, Res::Ordering, nullptr, [](auto &a, auto &b) { return sgn(cmp(a, b)); }},
      {"eqBigNat", Arg::Nat, Res::Bool, nullptr, [](auto &a, auto &b) { return mpz(a == b); }},
      {"eqBigNat#", Arg::Nat, Res::Int, nullptr, [](auto &a, auto &b) { return mpz(a == b); }},

      {"plusBigNatWord", Arg::Word, Res::BigNat, nullptr, [](auto &a, auto &w) { return mpz(a + w); }},
      {"timesBigNatWord", Arg::Word, Res::BigNat, nullptr, [](auto &a, auto &w) { return mpz(a * w); }},
      {"quotBigNatWord", Arg::Word, Res::BigNat, nonzero, [](auto &a, auto &w) { return mpz(a / w); }},
      {"remBigNatWord", Arg::Word, Res::Word, nonzero, [](auto &a, auto &w) { return mpz(a % w); }},
      {"gcdBigNatWord", Arg::Word, Res::Word, [](auto &a, auto &w) { return w != 0 || a.fits_ulong_p(); },
       [](auto &a, auto &w) { return mpz(gcd(a, w)); }},
      {"minusBigNatWord", Arg::Word, Res::BigNat, [](auto &a, auto &w) { return a >= w; },
       [](auto &a, auto &w) { return mpz(a - w); }},
      {"compareBigNatWord", Arg::Word, Res::Ordering, nullptr, [](auto &a, auto &w) { return sgn(cmp(a, w)); }},
      {"eqBigNatWord", Arg::Word, Res::Bool, nullptr, [](auto &a, auto &w) { return mpz(a == w); }},
      {"eqBigNatWord#", Arg::Word, Res::Int, nullptr, [](auto &a, auto &w) { return mpz(a == w); }},
      {"gtBigNatWord#", Arg::Word, Res::Int, nullptr, [](auto &a, auto &w) { return mpz(a > w); }},

      {"shiftRBigNat", Arg::Index, Res::BigNat, nullptr, [](auto &a, auto &i) { return mpz(a >> i.get_ui()); }},
      {"shiftLBigNat", Arg::Index, Res::BigNat, nullptr, [](auto &a, auto &i) { return mpz(a << i.get_ui()); }},
      {"testBitBigNat", Arg::Index, Res::Bool, nullptr,
       [](auto &a, auto &i) { return mpz(mpz_tstbit(a.get_mpz_t(), i.get_ui())); }},
      {"setBitBigNat", Arg::Index, Res::BigNat, nullptr, [](auto &a, auto &i) {
         // Works on a copy, so a stays intact for the failure message.
         mpz r = a;
         mpz_setbit(r.get_mpz_t(), i.get_ui());
         return r;
       }},
      {"clearBitBigNat", Arg::Index, Res::BigNat, nullptr, [](auto &a, auto &i) {
         // Works on a copy, so a stays intact for the failure message.
         mpz r = a;
         mpz_clrbit(r.get_mpz_t(), i.get_ui());
         return r;
       }},
      {"complementBitBigNat", Arg::Index, Res::BigNat, nullptr, [](auto &a, auto &i) {
         // Works on a copy, so a stays intact for the failure message.
         mpz r = a;
         mpz_combit(r.get_mpz_t(), i.get_ui());
         return r;
       }},

      {"sqrBigNat", Arg::None, Res::BigNat, nullptr, [](auto &a, auto &) { return mpz(a * a); }},
      {"isZeroBigNat", Arg::None, Res::Bool, nullptr, [](auto &a, auto &) { return mpz(a == 0); }},
      {"popCountBigNat", Arg::None, Res::Int, nullptr,
       [](auto &a, auto &) { return mpz(static_cast<unsigned long>(mpz_popcount(a.get_mpz_t()))); }},
      {"sizeofBigNat#", Arg::None, Res::Int, nullptr,
       [](auto &a, auto &) { return mpz(static_cast<unsigned long>(mpz_size(a.get_mpz_t()))); }},
      {"isValidBigNat#", Arg::None, Res::Int, nullptr, [](auto &, auto &) { return mpz(1); }},
      {"bigNatToWord", Arg::None, Res::Word, nullptr, [](auto &a, auto &) { return low_limb(a); }},
      {"bigNatToInt", Arg::None, Res::Int, nullptr, [](auto &a, auto &) { return as_int64(low_limb(a)); }},
      {"bigNatToInteger", Arg::None, Res::Integer, nullptr, [](auto &a, auto &) { return a; }},
      {"bigNatToNegInteger", Arg::None, Res::Integer, nullptr, [](auto &a, auto &) { return mpz(-a); }},
  };
  return table;
}

// Turns the raw word an operation returned into a number comparable with the oracle, according to
// the row's result kind.
mpz result(rt_regs *R, Res kind, rt_word r) {
  switch (kind) {
    case Res::BigNat:
      return om::read_bignat(R, r);
    case Res::Word:
      return om::word(r);
    case Res::Int:
      // Int results are read as signed 64-bit values.
      return mpz(static_cast<long>(r));
    case Res::Bool:
      return mpz(om::is_true(R, r));
    case Res::Ordering:
      // The constructor tags 0, 1 and 2 minus one give -1, 0 and 1, matching sgn().
      return mpz(static_cast<long>(rt_con_tag(rt_eval(R, r))) - 1);  // LT, EQ, GT
    case Res::Integer:
      return om::read_integer(R, r);
  }
  // Reached only if kind holds a value outside the enumerators.
  return 0;
}

TEST(BigNat, OperationsAgreeWithGmp) {
  rt_regs *R = rt_self();
  // A fixed seed makes every run draw the same operands.
  Random rnd(7);
  for (const Op &op : ops()) {
    SCOPED_TRACE(op.name);
    int checked = 0;
    for (int k = 0; k < 400; k++) {
      mpz a = rnd.nat(), b;
      // For k = 1, 17, 33 and so on, 25 of the 400 draws, the first operand is zero.
      if (k % 16 == 1) a = 0;
      probe::Refs args = {om::bignat(R, a)};
      switch (op.second) {
        case Arg::None:
          break;
        case Arg::Nat:
          // k % 8 == 3 (k = 3, 11, ...) gives equal operands; k % 16 == 5 (k = 5, 21, ...) gives
          // zero. The two never coincide, since the second also means k % 8 == 5.
          b = k % 8 == 3 ? mpz(a) : k % 16 == 5 ? mpz(0) : rnd.nat();  // equal operands, zero
          args.push_back(om::bignat(R, b));
          break;
        case Arg::Word: {
          // Zero, or a's own low limb so equality and gcd see matching words, or a random word.
          uint64_t w = k % 16 == 5 ? 0 : k % 8 == 3 ? mpz_getlimbn(a.get_mpz_t(), 0) : rnd.word();
          b = om::word(w);
          args.push_back(w);
          break;
        }
        case Arg::Index: {
          // Bit indices from 0 to 511.
          uint64_t i = rnd.bits(9);
          b = om::word(i);
          args.push_back(i);
          break;
        }
      }
      // Draws outside the domain are skipped and not counted.
      if (op.defined && !op.defined(a, b)) continue;
      checked++;
      mpz got = result(R, op.result, om::call(R, op.name, args));
      mpz want = op.oracle(a, b);
      // Stops this operation at the first mismatch and prints both operands in hex.
      ASSERT_EQ(got, want) << op.name << " " << a.get_str(16) << " " << b.get_str(16);
    }
    // At least 100 of the 400 draws must reach the comparison, so a domain that rejects most
    // inputs fails the test.
    EXPECT_GT(checked, 100);
  }
}

// One-limb operands at the edges of a limb: sums and products that stay in
// one limb and those that carry into a second.
TEST(BigNat, OneLimbSumsAndProducts) {
  rt_regs *R = rt_self();
  // Values on each side of the 32- and 64-bit boundaries; 0xFFFFFFFFFFFFFFFF + 1 carries into a
  // second limb, and 0x8000000000000000 * 2 does as well.
  const uint64_t edges[] = {1, 2, 0xFFFFFFFFu, 0x100000000u, 0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u,
                            0xFFFFFFFFFFFFFFFEu, 0xFFFFFFFFFFFFFFFFu};
  for (uint64_t x : edges)
    for (uint64_t y : edges) {
      mpz a = x, b = y;
      rt_word bx = om::bignat(R, a), by = om::bignat(R, b);
      EXPECT_EQ(om::read_bignat(R, om::call(R, "plusBigNat", {bx, by})), a + b) << x << " " << y;
      EXPECT_EQ(om::read_bignat(R, om::call(R, "timesBigNat", {bx, by})), a * b) << x << " " << y;
    }
}

// Operands of many limbs take GMP's subquadratic paths.
TEST(BigNat, LargeOperands) {
  rt_regs *R = rt_self();
  Random rnd(11);
  for (int k = 0; k < 20; k++) {
    // The +1 keeps both operands nonzero, and the swap puts the larger first, so every quotient is
    // at least one.
    mpz a = rnd.nat(400) + 1, b = rnd.nat(200) + 1;
    if (a < b) swap(a, b);
    rt_word x = om::bignat(R, a), y = om::bignat(R, b);
    EXPECT_EQ(om::read_bignat(R, om::call(R, "timesBigNat", {x, y})), a * b);
    EXPECT_EQ(om::read_bignat(R, om::call(R, "quotBigNat", {x, y})), a / b);
    EXPECT_EQ(om::read_bignat(R, om::call(R, "gcdBigNat", {x, y})), gcd(a, b));
    EXPECT_EQ(om::read_bignat(R, om::call(R, "sqrBigNat", {x})), a * a);
  }
}

TEST(BigNat, QuotRemPairs) {
  rt_regs *R = rt_self();
  Random rnd(13);
  for (int k = 0; k < 200; k++) {
    // The +1 keeps the divisor nonzero.
    mpz a = rnd.nat(), b = rnd.nat() + 1;
    rt_word q = om::call(R, "quotRemBigNat", {om::bignat(R, a), om::bignat(R, b)});
    // The remainder comes back as the second return word.
    rt_word r = R->ret[1];
    EXPECT_EQ(om::read_bignat(R, q), a / b);
    EXPECT_EQ(om::read_bignat(R, r), a % b);

    // The word form: the quotient boxed, the remainder a bare word.
    uint64_t w = rnd.word() | 1;
    q = om::call(R, "quotRemBigNatWord", {om::bignat(R, a), w});
    uint64_t rem = R->ret[1];
    EXPECT_EQ(om::read_bignat(R, q), a / om::word(w));
    EXPECT_EQ(om::word(rem), a % om::word(w));
  }
}

// Results that fit in fewer limbs than their operands lose the zero limbs.
TEST(BigNat, ResultsDropTopZeroLimbs) {
  rt_regs *R = rt_self();
  // Both share the top limb: big - other is 2, 5 ^ 3 is 6, big & 3 is 5 & 3 = 1, and big % other
  // is 2 because big is less than twice other; each result fits in one limb.
  mpz big = (mpz(1) << 128) + 5, other = (mpz(1) << 128) + 3;
  struct Case {
    const char *name;
    mpz a, b, want;
  } cases[] = {
      {"minusBigNat", big, other, 2},
      {"xorBigNat", big, other, 6},
      {"andBigNat", big, mpz(3), 1},
      {"remBigNat", big, other, 2},
      {"minusBigNat", big, big, 0},
  };
  for (auto &c : cases) {
    rt_word r = om::call(R, c.name, {om::bignat(R, c.a), om::bignat(R, c.b)});
    EXPECT_EQ(om::read_bignat(R, r), c.want) << c.name;  // read_bignat checks the form
  }
  // Clearing the only set bit of 2^200 gives zero, whose byte array holds no limbs at all.
  rt_word r = om::call(R, "clearBitBigNat", {om::bignat(R, mpz(1) << 200), 200});
  EXPECT_EQ(rt_bytearray_size(rt_field(rt_eval(R, r), 0)), 0u);
  // Shifting 2^128 + 5 right by 130 bits leaves nothing.
  r = om::call(R, "shiftRBigNat", {om::bignat(R, big), 130});
  EXPECT_EQ(om::read_bignat(R, r), 0);
}

TEST(BigNat, LimbAccess) {
  rt_regs *R = rt_self();
  // Limbs 3, 5 and 7, least significant first, so indexBigNat# k yields 3 + 2k.
  mpz v = (mpz(7) << 128) | (mpz(5) << 64) | 3;
  rt_word b = om::bignat(R, v);
  EXPECT_EQ(om::call(R, "sizeofBigNat#", {b}), 3u);
  EXPECT_EQ(om::call(R, "sizeofBigNat#", {om::bignat(R, 0)}), 0u);
  for (uint64_t k = 0; k < 3; k++) EXPECT_EQ(om::call(R, "indexBigNat#", {b, k}), 3u + 2 * k);
}

TEST(BigNat, TestBitEdges) {
  rt_regs *R = rt_self();
  // Bits 0 and 127 set, which takes exactly two limbs.
  rt_word two_limbs = om::bignat(R, (mpz(1) << 127) | 1);
  rt_word zero = om::bignat(R, 0);
  struct Case {
    rt_word n;
    uint64_t i;
    bool want;
  } cases[] = {
      {two_limbs, 0, true},
      {two_limbs, 127, true},
      {two_limbs, 128, false},           // the first bit beyond the last limb
      {two_limbs, uint64_t(-1), false},  // a negative index
      {two_limbs, uint64_t(-64), false},
      {two_limbs, uint64_t(1) << 63, false},
      {zero, 0, false},
  };
  // Indices are raw words: those past the top limb, including wrapped-around negative ones, read
  // as unset bits.
  for (auto &c : cases) EXPECT_EQ(om::is_true(R, om::call(R, "testBitBigNat", {c.n, c.i})), c.want) << c.i;
}

TEST(BigNat, PopCountEdges) {
  rt_regs *R = rt_self();
  EXPECT_EQ(om::call(R, "popCountBigNat", {om::bignat(R, 0)}), 0u);
  EXPECT_EQ(om::call(R, "popCountBigNat", {om::bignat(R, (mpz(1) << 64) - 1)}), 64u);
  // 2^640 - 1 fills ten limbs with ones.
  EXPECT_EQ(om::call(R, "popCountBigNat", {om::bignat(R, (mpz(1) << 640) - 1)}), 640u);
}

TEST(BigNat, EqWordEdges) {
  rt_regs *R = rt_self();
  // two is 2^64 + 5, whose low limb is 5, so eq(two, 5) can be false only if the upper limb is
  // looked at.
  rt_word zero = om::bignat(R, 0), five = om::bignat(R, 5), two = om::bignat(R, (mpz(1) << 64) + 5);
  auto eq = [&](rt_word n, uint64_t w) { return om::is_true(R, om::call(R, "eqBigNatWord", {n, w})); };
  EXPECT_TRUE(eq(zero, 0));
  EXPECT_FALSE(eq(zero, 5));
  EXPECT_TRUE(eq(five, 5));
  EXPECT_FALSE(eq(five, 0));
  for (uint64_t w : {uint64_t(0), uint64_t(5), uint64_t(1), ~uint64_t(0)}) EXPECT_FALSE(eq(two, w)) << w;
}

TEST(BigNat, WordConversions) {
  rt_regs *R = rt_self();
  EXPECT_EQ(om::read_bignat(R, om::call(R, "wordToBigNat", {0})), 0);
  // The largest word comes back as a one-limb BigNat.
  EXPECT_EQ(om::read_bignat(R, om::call(R, "wordToBigNat", {~0ul})), om::word(~0ul));
  struct Case {
    uint64_t high, low;
    mpz want;
  } cases[] = {
      {1, 0, mpz(1) << 64},  // the high word first
      {0, 5, 5},
      {0, 0, 0},
      {~0ul, ~0ul, (mpz(1) << 128) - 1},
  };
  // The high word comes first, so (1, 0) yields 2^64.
  for (auto &c : cases)
    EXPECT_EQ(om::read_bignat(R, om::call(R, "wordToBigNat2", {c.high, c.low})), c.want);
  // bitBigNat i gives 2^i: a single set bit, possibly in a higher limb.
  EXPECT_EQ(om::read_bignat(R, om::call(R, "bitBigNat", {0})), 1);
  EXPECT_EQ(om::read_bignat(R, om::call(R, "bitBigNat", {130})), mpz(1) << 130);
}

// byteArrayToBigNat# takes the first n limbs of an array and drops the top
// zero limbs among them.
TEST(BigNat, FromWordArray) {
  rt_regs *R = rt_self();
  // Limbs 9, 8, 0, 0, 7, least significant first: n = 4 keeps 9, 8, 0, 0 and drops the two zeros
  // to match n = 2, while n = 5 puts 7 at limb 4, that is 7 << 256.
  rt_word arr = om::limb_array(R, {9, 8, 0, 0, 7});
  struct Case {
    uint64_t n;
    mpz want;
  } cases[] = {{0, 0}, {1, 9}, {2, (mpz(8) << 64) | 9}, {4, (mpz(8) << 64) | 9}, {5, (mpz(7) << 256) | (mpz(8) << 64) | 9}};
  for (auto &c : cases) EXPECT_EQ(om::read_bignat(R, om::call(R, "byteArrayToBigNat#", {arr, c.n})), c.want) << c.n;
}

TEST(BigNat, Validity) {
  rt_regs *R = rt_self();
  // An empty array is zero and valid; a top limb of zero, even a lone one, is not.
  EXPECT_EQ(om::call(R, "isValidBigNat#", {om::box(R, om::limb_array(R, {}))}), 1u);
  EXPECT_EQ(om::call(R, "isValidBigNat#", {om::box(R, om::limb_array(R, {3, 1}))}), 1u);
  EXPECT_EQ(om::call(R, "isValidBigNat#", {om::box(R, om::limb_array(R, {3, 0}))}), 0u);
  EXPECT_EQ(om::call(R, "isValidBigNat#", {om::box(R, om::limb_array(R, {0}))}), 0u);
  // Five bytes are not a whole number of limbs, which also makes the array invalid.
  rt_word odd = rt_newByteArray(R, 5, 0, 0, 0, 0);
  memset(rt_bytearray_data(odd), 1, 5);
  EXPECT_EQ(om::call(R, "isValidBigNat#", {om::box(R, odd)}), 0u);
}

// Operands whose top limbs are zero are read as the numbers they hold.
TEST(BigNat, OperandsOutOfNormalForm) {
  rt_regs *R = rt_self();
  // 6 held with two zero limbs on top: 6 + 3 = 9, 3 / 6 = 0, and gcd(6, 3) = 3.
  rt_word padded = om::box(R, om::limb_array(R, {6, 0, 0}));
  rt_word three = om::bignat(R, 3);
  EXPECT_EQ(om::read_bignat(R, om::call(R, "plusBigNat", {padded, three})), 9);
  EXPECT_EQ(om::read_bignat(R, om::call(R, "quotBigNat", {three, padded})), 0);
  EXPECT_EQ(om::read_bignat(R, om::call(R, "gcdBigNat", {padded, three})), 3);
  EXPECT_TRUE(om::is_true(R, om::call(R, "eqBigNat", {padded, om::bignat(R, 6)})));
}

TEST(BigNat, Constants) {
  rt_regs *R = rt_self();
  rt_word zero = om::fn("zeroBigNat"), one = om::fn("oneBigNat");
  EXPECT_EQ(om::read_bignat(R, zero), 0);
  EXPECT_EQ(om::read_bignat(R, one), 1);
  // Computed once and shared.
  EXPECT_EQ(rt_eval(R, om::fn("zeroBigNat")), rt_eval(R, zero));
  EXPECT_EQ(rt_eval(R, om::fn("oneBigNat")), rt_eval(R, one));
}

}  // namespace
