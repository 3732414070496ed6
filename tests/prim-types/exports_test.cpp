// Every function and constant of these modules is exported three ways --
// static value, descriptor and code -- under the one symbol encoding, and
// the descriptor describes itself by module and binding.
#include "prim.h"

namespace {

// Checks that every binding listed for these modules is exported three ways (static value,
// descriptor and code) and that the three agree. The value's descriptor must be the exported
// descriptor, and that descriptor's entry must be the exported code. Its kind must be a function
// or a constant, and its name must be "quon-prim:" followed by module and binding. modules()
// builds the list, and the test walks each module and binding in turn.
struct Module {
  const char *name;
  std::vector<std::string> bindings;
};

// The tuple names are appended to ms[1] after the literal list, so Quon.Tuple must stay second.
std::vector<Module> modules() {
  std::vector<Module> ms = {
      {"Quon.Types",
       {":", "C#", "I#", "W#", "F#", "D#", "isTrue#", "VecRep", "TupleRep", "SumRep", "BoxedRep",
        "MkIntBox", "MkInt8Box", "MkInt16Box", "MkInt32Box", "MkInt64Box", "MkWordBox", "MkWord8Box",
        "MkWord16Box", "MkWord32Box", "MkWord64Box", "MkFloatBox", "MkDoubleBox", "MkLiftBox",
        "MkDictBox", "MkCoercible", "Eq#", "HEq#", "coercible_sel", "eq_sel", "heq_sel"}},
      {"Quon.Tuple", {"MkSolo", "buildSolo", "matchSolo", "getSolo"}},
      {"Quon.Magic", {"inline", "noinline", "lazy", "oneShot", "runRW#", "dataToTag#"}},
      {"Quon.Magic.Dict", {"withDict"}},
      {"Quon.Prim.Ext", {"getThreadAllocationCounter#"}},
      {"Quon.Prim.Panic", {"panicError", "absentError", "absentConstraintError", "absentSumFieldError"}},
      {"Quon.Prim.Exception", {"raiseOverflow", "raiseUnderflow", "raiseDivZero"}},
      {"Quon.Prim.PtrEq",
       {"reallyUnsafePtrEquality", "unsafePtrEquality#", "sameArray#", "sameMutableArray#",
        "sameSmallArray#", "sameSmallMutableArray#", "sameByteArray#", "sameMutableByteArray#",
        "sameMutVar#", "sameTVar#", "sameMVar#", "sameIOPort#", "samePromptTag#", "eqStableName#"}},
  };
  // Arity n is written with n-1 commas: n=2 gives "(,)" and n=64 gives 63 commas, so 63 bindings
  // are added.
  for (int n = 2; n <= 64; n++) ms[1].bindings.push_back("(" + std::string(n - 1, ',') + ")");
  return ms;
}

TEST(Exports, ValueDescriptorAndCodeOfEveryFunctionAndConstant) {
  for (const auto &m : modules())
    for (const auto &b : m.bindings) {
      SCOPED_TRACE(std::string(m.name) + "." + b);
      auto *val = static_cast<rt_obj *>(prim::export_of(m.name, b, "val"));
      auto *info = static_cast<const rt_info *>(prim::export_of(m.name, b, "info"));
      void *fn = prim::export_of(m.name, b, "fn");
      // An ASSERT inside the loop returns from the whole test, so the first missing export ends
      // it.
      ASSERT_TRUE(val && info && fn);
      EXPECT_EQ(rt_info_of(val), info);
      EXPECT_EQ(reinterpret_cast<void *>(info->entry), fn);
      EXPECT_TRUE(info->kind == RT_FUN || info->kind == RT_CAF);
      EXPECT_EQ(std::string("quon-prim:") + m.name + "." + b, info->name);
      // Only functions have their argument string checked, one character per arity; constants skip
      // this.
      if (info->kind == RT_FUN) EXPECT_EQ(strlen(info->args), info->arity);
    }
}

}  // namespace
