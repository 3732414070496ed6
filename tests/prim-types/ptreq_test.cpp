// Quon.Prim.PtrEq: fourteen names for one test of reference identity.
#include "prim.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"

namespace {

// All fourteen names are run against the same cases, so each must behave as one two-argument
// identity test.
const char *const kPtrEq[] = {"reallyUnsafePtrEquality", "unsafePtrEquality#", "sameArray#",
                              "sameMutableArray#",       "sameSmallArray#",    "sameSmallMutableArray#",
                              "sameByteArray#",          "sameMutableByteArray#", "sameMutVar#",
                              "sameTVar#",               "sameMVar#",          "sameIOPort#",
                              "samePromptTag#",          "eqStableName#"};

// Copies the characters without the terminating NUL; "same bytes" becomes a 10-byte array.
rt_word byte_array(rt_regs *R, const char *bytes) {
  size_t n = strlen(bytes);
  rt_word ba = rt_newByteArray(R, n, 0, 0, 0, 0);
  memcpy(rt_bytearray_data(ba), bytes, n);
  return ba;
}

TEST(PtrEq, IdentityOfWholeWordsWithoutEvaluating) {
  rt_regs *R = rt_self();
  probe::Counter c;
  // failing and thunk share counter c, so evaluating either one shows up in c.runs.
  rt_word failing = probe::failing(R, 1, &c);
  rt_word thunk = probe::counting(R, quon_mk_int(3), c);
  rt_word cell = quon_cons(quon_mk_int(1), quon_nil());
  rt_word ba = byte_array(R, "same bytes");
  rt_word trues[2] = {quon_bool(1), prim::value("Quon.Types", "True")};
  struct Case {
    const char *what;
    rt_word a, b;
    rt_word expected;
  } cases[] = {
      {"an evaluated reference and itself", cell, cell, 1},
      {"a suspended computation and itself", failing, failing, 1},
      {"the static True, found two ways", trues[0], trues[1], 1},
      {"two cells of equal head and tail", cell, quon_cons(rt_field(cell, 0), rt_field(cell, 1)), 0},
      {"two byte arrays of equal bytes", ba, byte_array(R, "same bytes"), 0},
      {"one object, tagged and untagged", cell, rt_ref(rt_obj_of(cell), 0), 0},
      {"a computation and its later value", thunk, rt_eval(R, thunk), 0},
  };
  // Reset after building the cases, because the last case runs thunk once through rt_eval; only
  // runs during the comparisons should count.
  c.runs = 0;
  for (const char *name : kPtrEq) {
    rt_word f = prim::value("Quon.Prim.PtrEq", name);
    EXPECT_EQ(rt_info_ref(f)->arity, 2u);
    for (const auto &k : cases)
      EXPECT_EQ(prim::call(R, f, {k.a, k.b}), k.expected) << name << ": " << k.what;
  }
  // Zero runs shows that no name evaluated either argument, not even the failing one.
  EXPECT_EQ(c.runs, 0);
}

}  // namespace
