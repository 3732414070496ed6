// What the module raises: Underflow through the internal layer's throw with
// its call stack, the big-number layer's error value and divide-by-zero;
// and the order in which BigNat arguments are evaluated.
#include <dlfcn.h>

#include "ombrel.h"
#include "quon/base-internal.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

namespace {

// What the module hands to throw, seen by a stand-in placed in front of
// the internal layer's own.
struct ThrowCall {
  int calls = 0;
  rt_word stack = 0, record = 0, value = 0;
} seen;

}  // namespace

extern "C" RT_ENTRY(throw_fn) {
  seen.calls++;
  seen.stack = a0;
  seen.record = a1;
  seen.value = a2;
  static const rt_fn real = [] {
    char sym[256];
    rt_symbol_encode(sym, sizeof sym, "quon-internal", "Quon.Internal.Exception", "throw", "fn");
    return reinterpret_cast<rt_fn>(dlsym(RTLD_NEXT, sym));
  }();
  [[clang::musttail]] return real(R, self, a0, a1, a2, a3);
}

namespace {

using mpz = mpz_class;

struct Location {
  std::string function, package, module, file;
  int64_t start_line, start_col, end_line, end_col;
};

Location read_call_stack(rt_regs *R, rt_word stack) {
  rt_word s = rt_eval(R, stack);
  EXPECT_EQ(rt_info_ref(s), &PushCallStack_con);
  rt_word rest = rt_eval(R, rt_field(s, QI_PUSH_REST));
  EXPECT_EQ(rt_obj_of(rest), &EmptyCallStack_val) << "one entry only";
  rt_word loc = rt_eval(R, rt_field(s, QI_PUSH_LOC));
  EXPECT_EQ(rt_info_ref(loc), &SrcLoc_con);
  auto f = [&](int k) { return rt_field(loc, k); };
  return {om::text(rt_field(s, QI_PUSH_NAME)), om::text(f(QI_LOC_PACKAGE)), om::text(f(QI_LOC_MODULE)),
          om::text(f(QI_LOC_FILE)), quon_int(f(QI_LOC_START_LINE)), quon_int(f(QI_LOC_START_COL)),
          quon_int(f(QI_LOC_END_LINE)), quon_int(f(QI_LOC_END_COL))};
}

TEST(Errors, SubtractionUnderflowRaisesThroughThrow) {
  rt_regs *R = rt_self();
  struct Case {
    const char *name;
    rt_word second;
    int64_t line;
  } cases[] = {
      {"minusBigNat", om::bignat(R, 5), 247},
      {"minusBigNatWord", 5, 253},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    int before = seen.calls;
    rt_word three = om::bignat(R, 3);
    EXPECT_RAISES_OBJ(R, om::call(R, c.name, {three, c.second}), rt_exc_underflow);
    ASSERT_EQ(seen.calls, before + 1);
    EXPECT_TRUE(probe::same_object(seen.record, rt_ref(&ExceptionArith_val, 1)));
    EXPECT_EQ(rt_obj_of(seen.value), &rt_exc_underflow);
    Location loc = read_call_stack(R, seen.stack);
    EXPECT_EQ(loc.function, "throw");
    EXPECT_EQ(loc.package, "ombrel-1.1-35f2");
    EXPECT_EQ(loc.module, "Quon.Integer.GMP.Internals");
    EXPECT_EQ(loc.file, "libraries/ombrel/src/Quon/Integer/GMP/Internals");
    EXPECT_EQ(loc.start_line, c.line);
    EXPECT_EQ(loc.start_col, 23);
    EXPECT_EQ(loc.end_line, c.line);
    EXPECT_EQ(loc.end_col, 28);

    // A module constant: raised again on every use, computed once.
    EXPECT_RAISES_OBJ(R, om::call(R, c.name, {three, c.second}), rt_exc_underflow);
    EXPECT_EQ(seen.calls, before + 1);
  }
  EXPECT_EQ(om::read_bignat(R, om::call(R, "minusBigNat", {om::bignat(R, 5), om::bignat(R, 5)})), 0);
  EXPECT_EQ(om::read_bignat(R, om::call(R, "minusBigNatWord", {om::bignat(R, 5), 5})), 0);
}

// A base of 0 or 1 fails through the big-number layer's error value, also
// for zero, after the BigNat is evaluated.
TEST(Errors, DigitCountsInBaseZeroOrOne) {
  rt_regs *R = rt_self();
  for (uint64_t base : {0, 1}) {
    for (const mpz &v : {mpz(0), mpz(1000), mpz(mpz(1) << 100)}) {
      auto e = probe::escaped(R, [&] { om::call(R, "sizeInBaseBigNat", {om::bignat(R, v), base}); });
      ASSERT_TRUE(e.has_value()) << v << " base " << base;
      EXPECT_EQ(rt_info_ref(*e), &rt_exc_error_con);
      EXPECT_STREQ(rt_exception_text(*e), "unexpected value");
    }
    EXPECT_RAISES_PROBE(R, om::call(R, "sizeInBaseBigNat", {probe::failing(R, 9), base}), 9);
    auto e = probe::escaped(R, [&] { om::call(R, "sizeInBaseWord#", {10, base}); });
    ASSERT_TRUE(e.has_value());
    EXPECT_STREQ(rt_exception_text(*e), "unexpected value");
  }
}

TEST(Errors, ZeroDivisors) {
  rt_regs *R = rt_self();
  rt_word a = om::bignat(R, mpz(1) << 100), zero = om::bignat(R, 0);
  for (const char *op : {"quotBigNat", "remBigNat", "quotRemBigNat"})
    EXPECT_RAISES_OBJ(R, om::call(R, op, {a, zero}), rt_exc_divzero);
  for (const char *op : {"quotBigNatWord", "remBigNatWord", "quotRemBigNatWord"})
    EXPECT_RAISES_OBJ(R, om::call(R, op, {a, 0}), rt_exc_divzero);
}

// BigNat arguments are evaluated left to right before the call.
TEST(Errors, BigNatArgumentsLeftToRight) {
  rt_regs *R = rt_self();
  for (const char *op : {"plusBigNat", "minusBigNat", "compareBigNat", "quotRemBigNat", "eqBigNat#"}) {
    SCOPED_TRACE(op);
    EXPECT_RAISES_PROBE(R, om::call(R, op, {probe::failing(R, 1), probe::failing(R, 2)}), 1);
  }
  rt_word one = om::bignat(R, 1);
  EXPECT_RAISES_PROBE(R, om::call(R, "timesBigNat", {one, probe::failing(R, 2)}), 2);
}

}  // namespace

namespace {

// A result past the address space cannot be allocated: the request raises
// the heap-overflow exception instead of a size computation wrapping around.
TEST(Errors, ResultsPastTheAddressSpace) {
  rt_regs *R = rt_self();
  const uint64_t huge = ~uint64_t(0);
  auto run = [&](const char *op, probe::Refs args) {
    if (args.size() == 2) args[0] = om::bignat(R, 3);
    auto e = probe::escaped(R, [&] { om::call(R, op, args); });
    ASSERT_TRUE(e.has_value()) << op;
    EXPECT_EQ(rt_exc_value(*e), RT_EXC(rt_exc_heap_overflow)) << op << ": " << rt_exception_text(*e);
  };
  run("bitBigNat", {huge});
  run("setBitBigNat", {0, huge});
  run("shiftLBigNat", {0, huge});
  run("complementBitBigNat", {0, huge - 7});
}

}  // namespace
