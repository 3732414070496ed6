/*
 * Checks the runtime's mapping between a (package, module, binding, kind) name and a C symbol.
 * Each name must survive an encode and decode round trip, encode to letters, digits and
 * underscores only, and stay distinct from other names. Malformed symbols and buffers that are too
 * short must be refused. rt_lookup must find an exported constructor by its name.
 */
#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

#include <string>

namespace {

struct Name {
  const char *package, *module, *binding, *kind;
};

TEST(Symbols, RoundTripAndValidCIdentifiers) {
  const Name names[] = {
      {"quon-prim", "Quon.Types", "I#", "con"},
      {"quon-prim", "Quon.Types", ":", "val"},
      {"quon-prim", "Quon.Classes", "==", "fn"},
      {"quon-prim", "Quon.Tuple", "(,)", "val"},
      {"quon-prim", "Quon.Classes", "$p63CTuple64", "val"},
      {"quon-prim", "Quon.Types", "'(,,)", "val"},
      {"brevon-2.3.1-aaec", "Control.Monad.State.Class", "modify'", "val"},
      {"quon-prim", "M", "a_b__c_", "info"},
      {"p", "M", "\xce\xbb", "val"},  // bytes above 127
  };
  for (const Name &n : names) {
    char sym[512], p[128], m[128], b[128], k[128];
    // A positive result means the symbol fit. The loop below then checks every byte of it, read as
    // unsigned so that bytes above 127 are tested correctly.
    ASSERT_GT(rt_symbol_encode(sym, sizeof sym, n.package, n.module, n.binding, n.kind), 0);
    for (const char *c = sym; *c; c++)
      EXPECT_TRUE(isalnum(static_cast<unsigned char>(*c)) || *c == '_') << sym;
    // A single size covers all four output buffers, so each must be at least sizeof p.
    ASSERT_EQ(rt_symbol_decode(sym, p, m, b, k, sizeof p), 0) << sym;
    EXPECT_STREQ(p, n.package);
    EXPECT_STREQ(m, n.module);
    EXPECT_STREQ(b, n.binding);
    EXPECT_STREQ(k, n.kind);
  }
  char sym[512];
  rt_symbol_encode(sym, sizeof sym, "quon-prim", "Quon.Types", "I#", "con");
  // Worked example: the prefix "qn_", then the fields joined by "__". Each '-', '.' and '#'
  // becomes an underscore and its two hex digits, so "quon-prim" gives "quon_2dprim".
  EXPECT_STREQ(sym, "qn_quon_2dprim__Quon_2eTypes__I_23__con");
}

TEST(Symbols, DistinctNamesGiveDistinctSymbols) {
  // Separators cannot be forged by names containing underscores.
  char a[256], b[256];
  rt_symbol_encode(a, sizeof a, "p", "M__x", "y", "val");
  rt_symbol_encode(b, sizeof b, "p", "M", "x__y", "val");
  EXPECT_STRNE(a, b);
}

TEST(Symbols, RejectsMalformedAndOverlongText) {
  char p[64], m[64], b[64], k[64];
  // Cases: empty text, too few or too many fields, a wrong prefix, a bad hex escape, an escape of
  // a byte that needs none, and a raw '.'.
  for (const char *bad : {"", "qn_", "qn_a__b__c", "qn_a__b__c__d__e", "xx_a__b__c__d", "qn_a_zz__b__c__d",
                          "qn_a_41__b__c__d" /* 'A' escaped: not canonical */, "qn_a.b__b__c__d"})
    EXPECT_EQ(rt_symbol_decode(bad, p, m, b, k, sizeof p), -1) << bad;
  char tiny[8];
  // Eight bytes cannot hold the symbol, and encode reports -1.
  EXPECT_EQ(rt_symbol_encode(tiny, sizeof tiny, "quon-prim", "M", "x", "val"), -1);
}

TEST(Symbols, LookupFindsExports) {
  void *con = rt_lookup("quon-prim", "Quon.Types", "I#", "con");
  ASSERT_NE(con, nullptr);
  rt_word i = quon_mk_int(3);
  // The info of a boxed Int is the descriptor that rt_lookup returned, and its name reads
  // package:module.binding.
  EXPECT_EQ(rt_info_ref(i), con);
  EXPECT_STREQ(rt_info_ref(i)->name, "quon-prim:Quon.Types.I#");
  EXPECT_EQ(rt_lookup("quon-prim", "Quon.Types", "NoSuchThing", "val"), nullptr);
}

}  // namespace
