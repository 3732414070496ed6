// Quon.TypeNats.Experimental against GMP: every operation over a table of
// naturals around the word boundaries and beyond, the power by
// square-and-multiply, the evidence that is never evaluated, and the
// failures of the operations that exist only under a condition.
#include <functional>

#include "experimental.h"

namespace {

using ex::kTypeNats;
using ex::pow2;
using mpz = mpz_class;

// Thirteen naturals straddling the word boundaries: 2^64-1 is the largest value natural() builds
// in the one-word NS form and 2^64 the smallest in the limb-array NB form, while 3^100 and
// 2^300+12345 span several limbs. Each binary operation runs over all 169 ordered pairs.
std::vector<mpz> operands() {
  mpz three100;
  mpz_ui_pow_ui(three100.get_mpz_t(), 3, 100);
  return {0,           1,           2,           3,           7,           pow2(32),
          pow2(63),    pow2(64) - 1, pow2(64),   pow2(64) + 1, pow2(128) - 1, three100,
          pow2(300) + 12345};
}

// One row of the binary-operation table: the export's name, whether it takes evidence first, an
// optional filter for operations defined only under a condition, and the GMP computation of the
// expected result.
struct Op {
  const char *name;
  bool evidence;                                      // takes evidence first
  std::function<bool(const mpz &, const mpz &)> defined;  // nullptr: always
  std::function<mpz(const mpz &, const mpz &)> oracle;
};

TEST(TypeNats, BinaryOperationsAgreeWithGmp) {
  const std::vector<Op> ops = {
      {"plusSNat", false, nullptr, [](auto &n, auto &m) { return mpz(n + m); }},
      {"timesSNat", false, nullptr, [](auto &n, auto &m) { return mpz(n * m); }},
      {"minusSNat", true, [](auto &n, auto &m) { return m <= n; }, [](auto &n, auto &m) { return mpz(n - m); }},
      {"divSNat", true, [](auto &, auto &m) { return m >= 1; }, [](auto &n, auto &m) { return mpz(n / m); }},
      {"modSNat", true, [](auto &, auto &m) { return m >= 1; }, [](auto &n, auto &m) { return mpz(n % m); }},
  };
  rt_regs *R = rt_self();
  for (const Op &op : ops)
    for (const mpz &n : operands())
      for (const mpz &m : operands()) {
        // Pairs outside the condition are skipped, e.g. minusSNat with n = 3, m = 5;
        // FailuresOutsideTheConditions covers what such pairs raise.
        if (op.defined && !op.defined(n, m)) continue;
        probe::Refs args = {ex::natural(R, n), ex::natural(R, m)};
        // The evidence is a probe that raises 99 when evaluated, so a result that compares equal
        // also shows the evidence was never evaluated.
        if (op.evidence) args.insert(args.begin(), probe::failing(R, 99));
        // read_natural also checks normal form, so (2^64+1) - 2 = 2^64-1 must come back as NS even
        // though both operands were NB.
        EXPECT_EQ(ex::read_natural(R, ex::call(R, kTypeNats, op.name, args)), op.oracle(n, m))
            << op.name << " " << n.get_str() << " " << m.get_str();
      }
}

TEST(TypeNats, Log2AgreesWithGmp) {
  rt_regs *R = rt_self();
  for (const mpz &n : operands()) {
    // log2 of zero is undefined; its error is checked in FailuresOutsideTheConditions.
    if (n == 0) continue;
    rt_word r = ex::call(R, kTypeNats, "log2SNat", {probe::failing(R, 99), ex::natural(R, n)});
    EXPECT_EQ(rt_info_ref(rt_eval(R, r)), &NS_con);
    // Floor of log2 is the bit count minus one: 2^64 has 65 bits, giving 64, and 2^300+12345 gives
    // 300. Such a result always fits a word, hence the NS check above.
    EXPECT_EQ(ex::read_natural(R, r), mpz_sizeinbase(n.get_mpz_t(), 2) - 1) << n.get_str();
  }
}

TEST(TypeNats, FailuresOutsideTheConditions) {
  rt_regs *R = rt_self();
  auto N = [&](const mpz &v) { return ex::natural(R, v); };
  // One evidence probe is shared by every case; raising 99 instead of the expected failure would
  // mean it had been evaluated.
  rt_word ev = probe::failing(R, 99);  // evidence: never evaluated, even here
  struct Case {
    const char *name;
    probe::Refs args;
    rt_obj *exc;  // nullptr: an error exception with `message`
    const char *message;
  };
  const std::vector<Case> cases = {
      {"minusSNat", {ev, N(3), N(5)}, &rt_exc_underflow, nullptr},
      {"minusSNat", {ev, N(pow2(64)), N(pow2(64) + 1)}, &rt_exc_underflow, nullptr},
      {"minusSNat", {ev, N(0), N(pow2(200))}, &rt_exc_underflow, nullptr},
      {"divSNat", {ev, N(7), N(0)}, &rt_exc_divzero, nullptr},
      {"divSNat", {ev, N(pow2(100)), N(0)}, &rt_exc_divzero, nullptr},
      {"modSNat", {ev, N(7), N(0)}, &rt_exc_divzero, nullptr},
      {"modSNat", {ev, N(pow2(100)), N(0)}, &rt_exc_divzero, nullptr},
      {"log2SNat", {ev, N(0)}, nullptr, "unexpected value"},
  };
  for (const Case &c : cases) {
    // The result is forced with rt_eval so a failure still held in an unevaluated result escapes
    // inside escaped().
    auto e = probe::escaped(R, [&] { (void)rt_eval(R, ex::call(R, kTypeNats, c.name, c.args)); });
    ASSERT_TRUE(e.has_value()) << c.name;
    // Arithmetic failures are compared by exception object identity; the log2 case by its message
    // text.
    if (c.exc)
      EXPECT_EQ(rt_obj_of(*e), c.exc) << c.name << ": " << rt_exception_text(*e);
    else
      EXPECT_STREQ(rt_exception_text(*e), c.message) << c.name;
  }
}

TEST(TypeNats, MinusOfEqualOperandsIsZero) {
  rt_regs *R = rt_self();
  for (const mpz &n : operands()) {
    // Equal operands, NB ones like 2^64 included, must give zero in NS form, which read_natural
    // checks.
    rt_word r = ex::call(R, kTypeNats, "minusSNat", {probe::failing(R, 99), ex::natural(R, n), ex::natural(R, n)});
    EXPECT_EQ(ex::read_natural(R, r), 0) << n.get_str();
  }
}

// ---- powerSNat

TEST(TypeNats, PowerAgreesWithGmp) {
  rt_regs *R = rt_self();
  mpz seven30;
  mpz_ui_pow_ui(seven30.get_mpz_t(), 7, 30);
  const std::vector<mpz> bases = {0, 1, 2, 3, 10, pow2(64) - 1, pow2(64), pow2(64) + 1, seven30};
  for (const mpz &x : bases)
    for (unsigned y = 0; y <= 70; y++) {
      mpz want;
      mpz_pow_ui(want.get_mpz_t(), x.get_mpz_t(), y);
      // Exponents 0..70 as one-word naturals; 70 steps walk several bits of square-and-multiply,
      // and the bases past 2^64 make multi-limb products.
      rt_word r = ex::call(R, kTypeNats, "powerSNat", {ex::natural(R, x), ex::natural(R, ex::word(y))});
      EXPECT_EQ(ex::read_natural(R, r), want) << x.get_str() << "^" << y;
    }
  // Exponents beyond a word, on the bases whose powers stay small.
  for (const mpz &y : std::vector<mpz>{pow2(64), pow2(64) + 5, pow2(130) + 3}) {
    // With exponents past a word only 1 and 0 keep their powers small: 1^y = 1, and 0^y = 0
    // because each y here is positive.
    EXPECT_EQ(ex::read_natural(R, ex::call(R, kTypeNats, "powerSNat", {ex::natural(R, 1), ex::natural(R, y)})), 1);
    EXPECT_EQ(ex::read_natural(R, ex::call(R, kTypeNats, "powerSNat", {ex::natural(R, 0), ex::natural(R, y)})), 0);
  }
  EXPECT_EQ(ex::read_natural(R, ex::call(R, kTypeNats, "powerSNat", {ex::natural(R, 2), ex::natural(R, 10)})), 1024);
}

TEST(TypeNats, PowerZeroIsTheStaticOneAndNeverEvaluatesTheBase) {
  rt_regs *R = rt_self();
  probe::Counter zero_runs;
  rt_word zero = probe::counting(R, ex::natural(R, 0), zero_runs);
  // The base is a failing probe: exponent zero yields 1 without touching it, otherwise probe 1 or
  // 2 would escape.
  rt_word a = ex::call(R, kTypeNats, "powerSNat", {probe::failing(R, 1), zero});
  rt_word b = ex::call(R, kTypeNats, "powerSNat", {probe::failing(R, 2), ex::natural(R, 0)});
  EXPECT_EQ(ex::read_natural(R, a), 1);
  // The exponent is evaluated exactly once, though two calls were made only one of them with the
  // counted exponent.
  EXPECT_EQ(zero_runs.runs, 1);
  EXPECT_TRUE(probe::same_object(a, b)) << "1 is one static value";
  EXPECT_EQ(rt_info_ref(a), &NS_con);
}

TEST(TypeNats, PowerOneReturnsTheBaseItselfEvaluated) {
  rt_regs *R = rt_self();
  for (const mpz &x : std::vector<mpz>{0, 5, pow2(64), pow2(200) + 1}) {
    probe::Counter runs;
    rt_word value = ex::natural(R, x);
    rt_word r = ex::call(R, kTypeNats, "powerSNat", {probe::counting(R, value, runs), ex::natural(R, 1)});
    // Exponent one returns the evaluated base object itself (nonzero tag bits), with the base run
    // once.
    EXPECT_TRUE(probe::same_object(r, value)) << x.get_str();
    EXPECT_NE(rt_tag_bits(r), 0u);
    EXPECT_EQ(runs.runs, 1);
  }
}

TEST(TypeNats, PowerEvaluatesTheExponentFirstAndTheBaseOnce) {
  rt_regs *R = rt_self();
  // Both arguments fail; probe 2 escaping shows the exponent is evaluated before the base.
  EXPECT_RAISES_PROBE(R, ex::call(R, kTypeNats, "powerSNat", {probe::failing(R, 1), probe::failing(R, 2)}), 2);
  // 7 = 111b walks every branch: the first factor, a suspended product, the
  // final multiplication of x^4 by (x^2 * x).
  for (unsigned y : {7u, 13u, 255u, 256u}) {
    // 255 is all ones and 256 a single high bit, so the runs count shows the base is evaluated
    // once however many multiplications reuse it.
    probe::Counter runs;
    rt_word x = probe::counting(R, ex::natural(R, 3), runs);
    mpz want;
    mpz_ui_pow_ui(want.get_mpz_t(), 3, y);
    EXPECT_EQ(ex::read_natural(R, ex::call(R, kTypeNats, "powerSNat", {x, ex::natural(R, y)})), want);
    EXPECT_EQ(runs.runs, 1) << y;
  }
}

TEST(TypeNats, OperandsAreLeftToTheArithmetic) {
  rt_regs *R = rt_self();
  // Nothing is evaluated before the arithmetic: the first operand's failure
  // is the one that escapes, and the evidence never is.
  for (const char *name : {"plusSNat", "timesSNat"})
    EXPECT_RAISES_PROBE(R, ex::call(R, kTypeNats, name, {probe::failing(R, 1), probe::failing(R, 2)}), 1);
  // For the evidence-taking operations the evidence probe 9 never escapes; the first operand's
  // probe 1 does.
  for (const char *name : {"minusSNat", "divSNat", "modSNat"})
    EXPECT_RAISES_PROBE(R, ex::call(R, kTypeNats, name,
                                    {probe::failing(R, 9), probe::failing(R, 1), probe::failing(R, 2)}), 1);
  EXPECT_RAISES_PROBE(R, ex::call(R, kTypeNats, "log2SNat", {probe::failing(R, 9), probe::failing(R, 1)}), 1);
}

}  // namespace
