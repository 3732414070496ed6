// Equality and ordering of type constructors (fingerprints, unsigned,
// first word first), equality of names and modules.
#include <gtest/gtest.h>

#include <string>

#include "probes.h"
#include "records.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

namespace {

rt_word fn(const char *name) { return rt_ref(rt_lookup("quon-prim", "Quon.Classes", name, "val"), 2); }
rt_word call(rt_regs *R, const char *name, rt_word x, rt_word y) { return rt_ap2(R, fn(name), x, y, 0, 0); }
rt_word types_fun(const char *name) { return rt_ref(rt_lookup("quon-prim", "Quon.Types", name, "val"), 0); }

// A heap TyCon whose module, name and kind fail if anything looks at them.
rt_word tycon(rt_regs *R, uint64_t w1, uint64_t w2) {
  rt_word args[6] = {w1, w2, probe::failing(R, 91), probe::failing(R, 92), 0, probe::failing(R, 93)};
  return rt_apply(R, types_fun("TyCon"), 6, args);
}

bool is_true(rt_word b) { return quon_is_true(b); }
int ordering(rt_word o) { return (int)rt_tag_bits(o) - 2; }  // LT -1, EQ 0, GT 1

TEST(TyConOrder, FingerprintsUnsignedFirstWordFirst) {
  rt_regs *R = rt_self();
  const uint64_t top = 0x8000000000000000u;
  struct {
    uint64_t x1, x2, y1, y2;
  } cases[] = {
      {1, 2, 1, 2},                       // equal
      {top, 0, 1, 0},                     // top bit of the first word: above
      {1, ~0ull, 2, 0},                   // the first word decides, whatever the second
      {5, top, 5, 1},                     // tie: the second word, unsigned
      {5, 1, 5, 2},
      {~0ull, ~0ull, ~0ull, ~0ull - 1},
  };
  for (auto &c : cases) {
    unsigned __int128 fx = ((unsigned __int128)c.x1 << 64) | c.x2, fy = ((unsigned __int128)c.y1 << 64) | c.y2;
    for (int swap = 0; swap < 2; swap++) {
      rt_word x = tycon(R, c.x1, c.x2), y = tycon(R, c.y1, c.y2);
      if (swap) std::swap(x, y), std::swap(fx, fy);
      SCOPED_TRACE(testing::Message() << std::hex << c.x1 << ":" << c.x2 << " vs " << c.y1 << ":" << c.y2
                                      << (swap ? " swapped" : ""));
      EXPECT_EQ(is_true(call(R, "eqTyCon", x, y)), fx == fy);
      EXPECT_EQ(is_true(call(R, "neTyCon", x, y)), fx != fy);
      EXPECT_EQ(ordering(call(R, "compareTyCon", x, y)), fx < fy ? -1 : fx == fy ? 0 : 1);
      EXPECT_EQ(is_true(call(R, "ltTyCon", x, y)), fx < fy);
      EXPECT_EQ(is_true(call(R, "leTyCon", x, y)), fx <= fy);
      EXPECT_EQ(is_true(call(R, "gtTyCon", x, y)), fx > fy);
      EXPECT_EQ(is_true(call(R, "geTyCon", x, y)), fx >= fy);
      // max and min answer an operand itself: on a tie max y, min x.
      EXPECT_EQ(call(R, "maxTyCon", x, y), fx > fy ? x : y);
      EXPECT_EQ(call(R, "minTyCon", x, y), fx > fy ? y : x);
    }
  }
}

TEST(TyConOrder, StaticRecordsByFingerprintAlone) {
  rt_regs *R = rt_self();
  rt_word unit = typerep::tycon("Quon.Tuple", "Unit");
  // A record with Unit's fingerprint but nothing else of it is equal to it.
  rt_word twin = tycon(R, typerep::tc_w1(unit), typerep::tc_w2(unit));
  EXPECT_TRUE(is_true(call(R, "eqTyCon", unit, twin)));
  EXPECT_EQ(ordering(call(R, "compareTyCon", twin, unit)), 0);
  // TyCon's first word has its top bit set, Unit's does not.
  rt_word tc = typerep::tycon("Quon.Types", "TyCon");
  EXPECT_EQ(ordering(call(R, "compareTyCon", tc, unit)), 1);
  EXPECT_FALSE(is_true(call(R, "eqTyCon", tc, unit)));
}

TEST(TyConOrder, OperandOrder) {
  rt_regs *R = rt_self();
  struct {
    const char *method;
    long raised;  // with both operands failing
    bool answers_operand;
  } cases[] = {{"eqTyCon", 1, false}, {"neTyCon", 1, false}, {"compareTyCon", 1, false},
               {"ltTyCon", 2, false}, {"leTyCon", 1, false}, {"gtTyCon", 1, false},
               {"geTyCon", 2, false}, {"maxTyCon", 1, true}, {"minTyCon", 1, true}};
  for (auto &c : cases) {
    EXPECT_RAISES_PROBE(R, call(R, c.method, probe::failing(R, 1), probe::failing(R, 2)), c.raised);
    // One suspended operand is evaluated; max and min return it evaluated.
    probe::Counter runs;
    rt_word t = tycon(R, 3, 4);
    rt_word r = call(R, c.method, probe::counting(R, t, runs), t);
    EXPECT_EQ(runs.runs, 1) << c.method;
    if (c.answers_operand) EXPECT_EQ(r, t) << c.method;
  }
}

// Names.
rt_word trname_s(rt_regs *R, const char *s) { return rt_ap1(R, types_fun("TrNameS"), (rt_word)s, 0, 0, 0); }
// The characters of s, one per byte, in front of `end`.
rt_word chars(const std::string &s, rt_word end) {
  rt_word l = end;
  for (auto i = s.rbegin(); i != s.rend(); ++i) l = quon_cons(quon_mk_char((unsigned char)*i), l);
  return l;
}
rt_word trname_d(rt_regs *R, rt_word list) { return rt_ap1(R, types_fun("TrNameD"), list, 0, 0, 0); }

TEST(TrNameEq, StaticByAddressOthersByText) {
  rt_regs *R = rt_self();
  static const char a1[] = "Maybe", a2[] = "Maybe", e9[] = "caf\xe9", ab[] = "ab";
  rt_word nil = quon_nil();
  struct {
    rt_word x, y;
    bool equal;
  } cases[] = {
      {trname_s(R, a1), trname_s(R, a1), true},
      {trname_s(R, a1), trname_s(R, a2), false},  // same text, other bytes
      {trname_s(R, a1), trname_d(R, chars("Maybe", nil)), true},
      {trname_d(R, chars("Maybe", nil)), trname_s(R, a2), true},
      {trname_s(R, e9), trname_d(R, chars("caf\xe9", nil)), true},  // one character per byte
      {trname_s(R, ab), trname_d(R, chars("a", nil)), false},
      {trname_s(R, ab), trname_d(R, chars("abc", nil)), false},
      {trname_d(R, chars("abc", nil)), trname_s(R, ab), false},
      {trname_d(R, chars("", nil)), trname_s(R, ""), true},
      {trname_d(R, chars("Maybe", nil)), trname_d(R, chars("Maybe", nil)), true},
      {trname_d(R, chars("Maybe", nil)), trname_d(R, chars("Mayb", nil)), false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    EXPECT_EQ(is_true(call(R, "eqTrName", cases[i].x, cases[i].y)), cases[i].equal) << i;
    EXPECT_EQ(is_true(call(R, "neTrName", cases[i].x, cases[i].y)), !cases[i].equal) << i;
  }
}

TEST(TrNameEq, EvaluationStopsAtTheDecidingCell) {
  rt_regs *R = rt_self();
  static const char ab[] = "ab";
  // A list that differs at its first character never has its tail looked at.
  rt_word differs = trname_d(R, chars("x", probe::failing(R, 5)));
  EXPECT_FALSE(is_true(call(R, "eqTrName", trname_s(R, ab), differs)));
  EXPECT_FALSE(is_true(call(R, "eqTrName", differs, trname_s(R, ab))));
  // Reaching the failing tail raises, on either side.
  rt_word prefix = trname_d(R, chars("ab", probe::failing(R, 6)));
  EXPECT_RAISES_PROBE(R, call(R, "eqTrName", trname_s(R, ab), prefix), 6);
  EXPECT_RAISES_PROBE(R, call(R, "eqTrName", prefix, trname_s(R, ab)), 6);
  // Both operands failing: x's failure.
  EXPECT_RAISES_PROBE(R, call(R, "eqTrName", probe::failing(R, 1), probe::failing(R, 2)), 1);
  EXPECT_RAISES_PROBE(R, call(R, "neTrName", probe::failing(R, 1), probe::failing(R, 2)), 1);
}

TEST(ModuleEq, PackageFirst) {
  rt_regs *R = rt_self();
  static const char pkg_a[] = "pkg-a", pkg_b[] = "pkg-b", m[] = "M", n[] = "N";
  rt_word mod = types_fun("Module");
  auto module = [&](rt_word p, rt_word name) { return rt_ap2(R, mod, p, name, 0, 0); };
  rt_word pa = trname_s(R, pkg_a), pb = trname_s(R, pkg_b);
  // Different packages: the module names are never evaluated.
  rt_word x = module(pa, probe::failing(R, 1)), y = module(pb, probe::failing(R, 2));
  EXPECT_FALSE(is_true(call(R, "eqModule", x, y)));
  EXPECT_TRUE(is_true(call(R, "neModule", x, y)));
  // Equal packages (a static name and a list of the same text): module names decide.
  rt_word pa_list = trname_d(R, chars("pkg-a", quon_nil()));
  struct {
    rt_word x, y;
    bool equal;
  } cases[] = {
      {module(pa, trname_s(R, m)), module(pa_list, trname_s(R, m)), true},
      {module(pa, trname_s(R, m)), module(pa, trname_s(R, n)), false},
      {module(pa, trname_s(R, m)), module(pa, trname_d(R, chars("M", quon_nil()))), true},
  };
  for (auto &c : cases) {
    EXPECT_EQ(is_true(call(R, "eqModule", c.x, c.y)), c.equal);
    EXPECT_EQ(is_true(call(R, "neModule", c.x, c.y)), !c.equal);
  }
  // The static module records of quon-prim.
  rt_word types = typerep::module_record("Quon.Types", "Quon.Types");
  EXPECT_TRUE(is_true(call(R, "eqModule", types, types)));
  EXPECT_FALSE(is_true(call(R, "eqModule", types, typerep::module_record("Quon.Types", "Quon.Prim"))));
  EXPECT_RAISES_PROBE(R, call(R, "eqModule", probe::failing(R, 1), probe::failing(R, 2)), 1);
}

}  // namespace

namespace {

rt_word classes_val(const char *name, unsigned tagbits) {
  return rt_ref(rt_lookup("quon-prim", "Quon.Classes", name, "val"), tagbits);
}

TEST(TypeRepInstances, StaticRecords) {
  rt_regs *R = rt_self();
  struct {
    const char *record;
    std::vector<const char *> methods;  // after the Eq field of an Ord record
  } cases[] = {
      {"Eq@TyCon", {"eqTyCon", "neTyCon"}},
      {"Ord@TyCon", {"compareTyCon", "ltTyCon", "leTyCon", "gtTyCon", "geTyCon", "maxTyCon", "minTyCon"}},
      {"Eq@TrName", {"eqTrName", "neTrName"}},
      {"Eq@Module", {"eqModule", "neModule"}},
  };
  for (auto &c : cases) {
    rt_word rec = classes_val(c.record, 1);
    bool ord = c.methods.size() == 7;
    EXPECT_STREQ(rt_info_ref(rec)->name, ord ? "quon-prim:Quon.Classes.C:Ord" : "quon-prim:Quon.Classes.C:Eq");
    if (ord) EXPECT_EQ(rt_field(rec, 0), classes_val("Eq@TyCon", 1));
    for (size_t i = 0; i < c.methods.size(); i++)
      EXPECT_EQ(rt_field(rec, i + ord), fn(c.methods[i])) << c.record << " " << c.methods[i];
  }
  // Through the selectors, as compiled code reaches them.
  rt_word cmp = rt_ap1(R, classes_val("compare", 1), classes_val("Ord@TyCon", 1), 0, 0, 0);
  EXPECT_EQ(ordering(rt_ap2(R, cmp, tycon(R, 1, 0), tycon(R, 0, ~0ull), 0, 0)), 1);
}

}  // namespace
