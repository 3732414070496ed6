// Quon.TypeLits.Experimental: characters to naturals and back at the ends
// of the code-point range, list cells built without evaluating anything,
// concatenation through the internal layer, and the module records of the
// deliverable.
#include "experimental.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

namespace {

using ex::kTypeLits;
using ex::pow2;
using mpz = mpz_class;

TEST(TypeLits, CharToNaturalIsTheCodePoint) {
  rt_regs *R = rt_self();
  for (uint32_t c : {0u, 65u, 255u, 0xD800u, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    rt_word n = ex::call(R, kTypeLits, "sCharToSNat", {quon_mk_char(c)});
    EXPECT_EQ(rt_info_ref(rt_eval(R, n)), &NS_con);
    EXPECT_EQ(ex::read_natural(R, n), ex::word(c)) << c;
  }
}

TEST(TypeLits, NaturalToCharWithinAndBeyondTheRange) {
  rt_regs *R = rt_self();
  for (uint32_t c : {0u, 65u, 0x10FFFEu, 0x10FFFFu}) {
    rt_word r = ex::call(R, kTypeLits, "sNatToSChar", {probe::failing(R, 99), ex::natural(R, ex::word(c))});
    EXPECT_STREQ(rt_info_ref(r)->name, "quon-prim:Quon.Types.C#");
    EXPECT_EQ(quon_char(r), c);
  }
  // Past the last code point: the character-range error, for every size of
  // natural -- also those whose low word alone would be a code point.
  const std::vector<std::pair<mpz, const char *>> beyond = {
      {0x110000, "chr: not a code point: 1114112"},
      {pow2(32), "chr: not a code point: 4294967296"},
      {pow2(63) - 1, "chr: not a code point: 9223372036854775807"},
      {pow2(63), "chr: not a code point: -9223372036854775808"},
      {pow2(64) - 1, "chr: not a code point: -1"},
      {pow2(64) + 65, "chr: not a code point: 65"},
      {pow2(200), "chr: not a code point: 0"},
  };
  for (const auto &c : beyond) {
    auto e = probe::escaped(R, [&] {
      (void)ex::call(R, kTypeLits, "sNatToSChar", {probe::failing(R, 99), ex::natural(R, c.first)});
    });
    ASSERT_TRUE(e.has_value()) << c.first.get_str();
    EXPECT_STREQ(rt_exception_text(*e), c.second);
  }
}

TEST(TypeLits, CharRoundTrip) {
  rt_regs *R = rt_self();
  for (uint32_t c = 0; c <= 0x10FFFF; c += 4099) {
    rt_word n = ex::call(R, kTypeLits, "sCharToSNat", {quon_mk_char(c)});
    EXPECT_EQ(quon_char(ex::call(R, kTypeLits, "sNatToSChar", {probe::failing(R, 99), n})), c);
  }
}

TEST(TypeLits, ConsBuildsOneCellOfWhatItIsGiven) {
  rt_regs *R = rt_self();
  probe::Counter head_runs, tail_runs;
  rt_word c = probe::failing(R, 1, &head_runs), s = probe::failing(R, 2, &tail_runs);
  rt_word cell = ex::call(R, kTypeLits, "consSSymbol", {c, s});
  EXPECT_STREQ(rt_info_ref(cell)->name, "quon-prim:Quon.Types.:");
  EXPECT_EQ(rt_tag_bits(cell), rt_info_ref(cell)->ptag);
  EXPECT_EQ(rt_field(cell, 0), c);
  EXPECT_EQ(rt_field(cell, 1), s);
  EXPECT_EQ(head_runs.runs + tail_runs.runs, 0);
}

TEST(TypeLits, AppendConcatenates) {
  rt_regs *R = rt_self();
  struct Case {
    std::u32string a, b;
  };
  for (const Case &c : std::vector<Case>{{U"", U""}, {U"", U"xy"}, {U"ab", U""}, {U"ab", U"cd"},
                                         {U"\U0010FFFF", U"\u00e9z"}}) {
    rt_word r = ex::call(R, kTypeLits, "appendSSymbol", {ex::string(c.a), ex::string(c.b)});
    EXPECT_EQ(ex::text(r), c.a + c.b);
  }
  // The empty string followed by s is s itself.
  rt_word s = ex::string(U"sym");
  EXPECT_TRUE(probe::same_object(ex::call(R, kTypeLits, "appendSSymbol", {quon_nil(), s}), s));
}

TEST(TypeLits, AppendIsLazy) {
  rt_regs *R = rt_self();
  // The second string is demanded only when the walk reaches it; the first
  // is walked only as far as the result is.
  rt_word r = ex::call(R, kTypeLits, "appendSSymbol", {ex::string(U"ab"), probe::failing(R, 2)});
  EXPECT_EQ(quon_char(quon_head(r)), U'a');
  rt_word rest = quon_tail(r);
  EXPECT_EQ(quon_char(quon_head(rest)), U'b');
  EXPECT_RAISES_PROBE(R, quon_is_cons(quon_tail(rest)), 2);

  rt_word lazy_tail = quon_cons(quon_mk_char('q'), probe::failing(R, 3));
  rt_word r2 = ex::call(R, kTypeLits, "appendSSymbol", {lazy_tail, ex::string(U"z")});
  EXPECT_EQ(quon_char(quon_head(r2)), U'q');
  EXPECT_RAISES_PROBE(R, quon_is_cons(quon_tail(r2)), 3);
  // A failing first string fails the operation.
  EXPECT_RAISES_PROBE(R, ex::call(R, kTypeLits, "appendSSymbol", {probe::failing(R, 1), probe::failing(R, 2)}), 1);
}

TEST(Experimental, EveryModuleHasItsRecord) {
  for (const char *m : {"Quon.Profiling.Eras", "Quon.TypeLits.Experimental", "Quon.TypeNats.Experimental",
                        "Data.Sum.Experimental", "Data.Tuple.Experimental", "Quon.PrimOps",
                        "Prelude.Experimental"}) {
    auto *p = static_cast<rt_obj *>(rt_lookup(ex::kPackage, m, (std::string("module:") + m).c_str(), "val"));
    ASSERT_NE(p, nullptr) << m;
    EXPECT_STREQ(rt_info_of(p)->name, "quon-prim:Quon.Types.Module");
    rt_word pkg = p->p[0], name = p->p[1];
    EXPECT_STREQ(reinterpret_cast<const char *>(rt_field(pkg, 0)), ex::kPackage);
    EXPECT_STREQ(reinterpret_cast<const char *>(rt_field(name, 0)), m);
  }
}

}  // namespace
