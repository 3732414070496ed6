// The instances that evaluate to weak head normal form and no further:
// scalars, references, pointers, functions and opaque data.
#include "nulva.h"

using namespace nt;

namespace {

struct Scalar : ::testing::Test {
  rt_regs *R = rt_self();
};

// Type names appended to "NFData@". The loop below checks each record the same way.
const char *const kWeakHead[] = {
    "Int", "Word", "Char", "Float", "Double", "Bool", "Ordering", "Integer", "Natural", "Int8",
    "Int16", "Int32", "Int64", "Word8", "Word16", "Word32", "Word64", "CChar", "CSChar", "CUChar",
    "CShort", "CUShort", "CInt", "CUInt", "CLong", "CULong", "CPtrdiff", "CSize", "CWchar",
    "CSigAtomic", "CLLong", "CULLong", "CBool", "CIntPtr", "CUIntPtr", "CIntMax", "CUIntMax",
    "CClock", "CTime", "CUSeconds", "CSUSeconds", "CFloat", "CDouble", "CFile", "CFpos", "CJmpBuf",
    "IORef", "STRef", "MVar", "Ptr", "FunPtr", "StableName", "ThreadId", "Unique", "Fixed", ":~:",
    ":~~:", "All", "Any", "Fingerprint", "ByteArray", "MutableByteArray", "MaskingState", "Proxy",
    "(->)"};

// A constructor with one field, used to hold a field that fails if it is ever followed.
constexpr rt_info kBox = {nullptr, "quon-test:Scalar.Box", nullptr, 1, 0, RT_CON, 1, 0, 0, 0};

TEST_F(Scalar, EvaluatesToTheOutermostConstructorOnly) {
  for (const char *t : kWeakHead) {
    SCOPED_TRACE(t);
    rt_word rnf = nv(std::string("NFData@") + t);
    // A suspended value is evaluated once; a field that would fail is not
    // followed (the contents of a reference, say).
    probe::Counter runs;
    rt_word inside = probe::failing(R, 2);
    rt_word box = rt_con(R, &kBox, &inside, 1);
    // The second call finds v already evaluated, so the count stays at 1 and the failing field
    // inside the box is never reached.
    rt_word v = probe::counting(R, box, runs);
    EXPECT_EQ(apply(R, rnf, {v}), unit());
    EXPECT_EQ(apply(R, rnf, {v}), unit());
    EXPECT_EQ(runs.runs, 1);
    // A value that fails when evaluated raises its id, so the outermost evaluation does happen.
    EXPECT_RAISES_PROBE(R, apply(R, rnf, {probe::failing(R, 1)}), 1);
  }
}

TEST_F(Scalar, FunctionsAreNeverCalled) {
  int calls = 0;
  // Takes two arguments ("pp") and raises if its body ever runs.
  rt_word f = probe::function(R, "pp", [&](rt_regs *R, const rt_word *) -> rt_word {
    calls++;
    rt_raise(R, probe::exception(R, 1));
  });
  // Only one of its two arguments is given, so the body of f does not run.
  rt_word partial = rt_apply(R, f, 1, &f);  // a partial application
  probe::Counter runs;
  rt_word suspended = probe::counting(R, f, runs);
  // The instance stops at the function or partial application: calls stays 0, and the suspended
  // value runs once.
  for (rt_word v : {f, partial, suspended}) EXPECT_EQ(apply(R, nv("NFData@(->)"), {v}), unit());
  EXPECT_EQ(runs.runs, 1);
  EXPECT_EQ(calls, 0);
}

TEST_F(Scalar, UnitAndVoid) {
  probe::Counter runs;
  rt_word got = apply(R, nv("NFData@()"), {probe::counting(R, unit(), runs)});
  // The result is the shared unit object itself, and the argument ran once.
  EXPECT_TRUE(probe::same_object(got, unit()));
  EXPECT_EQ(runs.runs, 1);
  EXPECT_RAISES_PROBE(R, apply(R, nv("NFData@Void"), {probe::failing(R, 4)}), 4);
}

TEST_F(Scalar, LiftedRecordsNeverTouchTheElements) {
  // An element function that raises 9 if called; the lifted methods below must never call it.
  rt_word fails = probe::function(R, "p", [](rt_regs *R, const rt_word *) -> rt_word {
    rt_raise(R, probe::exception(R, 9));
  });
  rt_word never = probe::failing(R, 8);  // an element record that fails if looked at
  for (const char *t : {"Proxy", ":~:", ":~~:", "STRef", "IORef", "MVar", "Ptr", "FunPtr",
                        "StableName", "Fixed"}) {
    SCOPED_TRACE(t);
    rt_word rec = nv(std::string("NFData1@") + t);
    rt_word inside = probe::failing(R, 2);
    rt_word box = rt_con(R, &kBox, &inside, 1);
    // Returns unit without calling fails and without following the box's failing field.
    EXPECT_EQ(apply(R, apply(R, nv("liftRnf"), {rec}), {fails, box}), unit());
    rt_word super = apply(R, nv("$p0NFData1"), {rec});
    EXPECT_EQ(apply(R, super, {never, box}), unit());
    // The element record is still ignored, but the value itself is evaluated, so its failure (id
    // 3) is raised.
    EXPECT_RAISES_PROBE(R, apply(R, super, {never, probe::failing(R, 3)}), 3);
  }
  for (const char *t : {"STRef", ":~:", ":~~:"}) {
    SCOPED_TRACE(t);
    rt_word rec = nv(std::string("NFData2@") + t);
    rt_word super = apply(R, nv("$p0NFData2"), {rec});
    // Applying the superclass to an element record gives back the type's NFData1 record itself,
    // for never as well as for nf_int.
    rt_word one = apply(R, super, {never});
    EXPECT_TRUE(probe::same_object(one, nv(std::string("NFData1@") + t)));
    EXPECT_TRUE(probe::same_object(apply(R, super, {nf_int()}), one));
    // Two failing element functions on unit: neither is called.
    EXPECT_EQ(apply(R, apply(R, nv("liftRnf2"), {rec}), {fails, fails, unit()}), unit());
  }
}

}  // namespace
