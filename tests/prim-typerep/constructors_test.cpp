// The type-representation types of Quon.Types: descriptors, the sorts and
// their table, and the constructor functions with their wrappers.
#include <gtest/gtest.h>

#include "probes.h"
#include "quon/prim.h"
#include "records.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

namespace {

// Descriptors are looked up with the "con" symbol kind, while functions and static values use
// "val". The package and module are fixed to quon-prim and Quon.Types for every lookup in this
// file.
const rt_info *con(const char *name) {
  return static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", name, "con"));
}
// Constructor functions and their "wrap:" variants are referenced with zero tag bits, as function
// values that rt_apply and rt_ap1 call.
rt_word fun(const char *binding) {
  return rt_ref(rt_lookup("quon-prim", "Quon.Types", binding, "val"), 0);
}
// The caller supplies the tag bits a static constructor value is taken with. For example,
// TypeLitNat is taken with 2, matching its ptag in the descriptor table.
rt_word static_val(const char *name, unsigned tagbits) {
  return rt_ref(rt_lookup("quon-prim", "Quon.Types", name, "val"), tagbits);
}

// Each row gives the constructor tag, the count of reference fields, the count of non-reference
// words and the pointer tag. In every row ptag is tag + 1, so KindRepTYPE with tag 4 is referenced
// with tag bits 5. TrNameS keeps its one field as a word, while TrNameD keeps a reference.
TEST(TypeRep, Descriptors) {
  struct {
    const char *name;
    uint32_t tag, ptrs, nptrs;
    unsigned ptag;
  } cases[] = {
      {"TyCon", 0, 3, 3, 1},           {"Module", 0, 2, 0, 1},          {"TrNameS", 0, 0, 1, 1},
      {"TrNameD", 1, 1, 0, 2},         {"KindRepTyConApp", 0, 2, 0, 1}, {"KindRepVar", 1, 0, 1, 2},
      {"KindRepApp", 2, 2, 0, 3},      {"KindRepFun", 3, 2, 0, 4},      {"KindRepTYPE", 4, 1, 0, 5},
      {"KindRepTypeLitS", 5, 1, 1, 6}, {"KindRepTypeLitD", 6, 2, 0, 7}, {"TypeLitSymbol", 0, 0, 0, 1},
      {"TypeLitNat", 1, 0, 0, 2},      {"TypeLitChar", 2, 0, 0, 3},
  };
  for (auto &c : cases) {
    const rt_info *d = con(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    // A descriptor name is the package, a colon, the module, a dot and the constructor, e.g.
    // quon-prim:Quon.Types.KindRepVar.
    EXPECT_EQ(std::string(d->name), std::string("quon-prim:Quon.Types.") + c.name);
    EXPECT_EQ(d->kind, RT_CON) << c.name;
    EXPECT_EQ(d->tag, c.tag) << c.name;
    EXPECT_EQ(d->ptrs, c.ptrs) << c.name;
    EXPECT_EQ(d->nptrs, c.nptrs) << c.name;
    EXPECT_EQ(d->ptag, c.ptag) << c.name;
  }
}

// The TypeLitSort table holds the three nullary sort values in constructor order, each tagged with
// its index plus one. Entry 1 must therefore be TypeLitNat with tag bits 2, and its descriptor
// must be that constructor's.
TEST(TypeRep, SortsAndTheirTable) {
  auto *tbl = static_cast<const rt_word *>(rt_lookup("quon-prim", "Quon.Types", "TypeLitSort", "tbl"));
  ASSERT_NE(tbl, nullptr);
  const char *sorts[] = {"TypeLitSymbol", "TypeLitNat", "TypeLitChar"};
  for (unsigned i = 0; i < 3; i++) {
    EXPECT_EQ(tbl[i], static_val(sorts[i], i + 1));
    EXPECT_EQ(rt_info_ref(tbl[i]), con(sorts[i]));
  }
}

// Arguments a and b are probe suspensions that count into runs if they are ever evaluated. Values
// such as 0x1234 and 127 are plain words. Runs staying 0 after all cases shows that no constructor
// function forces its fields.
TEST(TypeRep, ConstructorsStoreFieldsUnevaluated) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  rt_word a = probe::failing(R, 1, &runs), b = probe::failing(R, 2, &runs);
  // args are listed in call order, and fields in the order rt_field reads them back. For TyCon,
  // the args (0x8000000000000001, 2, a, b, 3, a) come back as a, b, a followed by the three words
  // in their original relative order.
  struct {
    const char *name;
    probe::Refs args, fields;  // fields in stored order
    unsigned tagbits;
  } cases[] = {
      {"Module", {a, b}, {a, b}, 1},
      {"TrNameS", {0x1234}, {0x1234}, 1},
      {"TrNameD", {a}, {a}, 2},
      {"KindRepTyConApp", {a, b}, {a, b}, 1},
      {"KindRepVar", {127}, {127}, 2},
      {"KindRepApp", {a, b}, {a, b}, 3},
      {"KindRepFun", {a, b}, {a, b}, 4},
      {"KindRepTypeLitS", {a, 0x5678}, {a, 0x5678}, 6},
      {"KindRepTypeLitD", {a, b}, {a, b}, 7},
      // Six arguments, two beyond the registers; the three references are
      // stored first.
      {"TyCon", {0x8000000000000001u, 2, a, b, 3, a}, {a, b, a, 0x8000000000000001u, 2, 3}, 1},
  };
  // Each constructor is applied twice with the same arguments, so the two results can be checked
  // to be distinct objects. The tag bits expected are the ptags from the Descriptors table.
  for (auto &c : cases) {
    rt_word r1 = rt_apply(R, fun(c.name), c.args.size(), c.args.data());
    rt_word r2 = rt_apply(R, fun(c.name), c.args.size(), c.args.data());
    EXPECT_EQ(rt_tag_bits(r1), c.tagbits) << c.name;
    EXPECT_EQ(rt_info_ref(r1), con(c.name)) << c.name;
    EXPECT_FALSE(probe::same_object(r1, r2)) << c.name << ": each call builds a fresh record";
    for (size_t i = 0; i < c.fields.size(); i++) EXPECT_EQ(rt_field(r1, i), c.fields[i]) << c.name << " " << i;
  }
  // Checked once after the loop, so a single forced field in any case fails it.
  EXPECT_EQ(runs.runs, 0);
}

// The field names of quon/prim.h that other libraries read these records
// by: each names the field its constructor function stores that argument in.
TEST(TypeRep, NamedFieldsHoldTheirArguments) {
  rt_regs *R = rt_self();
  // Three distinct probes let each field index match exactly one argument. Module reuses name and
  // kind here only as distinct references.
  rt_word module = probe::failing(R, 1), name = probe::failing(R, 2), kind = probe::failing(R, 3);
  // TyCon takes the two fingerprint words, module, name, the kind-variable count 4 and kind. The
  // QP_TYCON_ indexes must follow the stored order, with references first.
  rt_word tycon = rt_apply(R, fun("TyCon"), 6, probe::Refs{0xF1, 0xF2, module, name, 4, kind}.data());
  rt_word mod = rt_apply(R, fun("Module"), 2, probe::Refs{name, kind}.data());
  rt_word static_name = rt_ap1(R, fun("TrNameS"), 0x1234, 0, 0, 0);
  rt_word text_name = rt_ap1(R, fun("TrNameD"), name, 0, 0, 0);
  struct {
    const char *what;
    rt_word record;
    unsigned field;
    rt_word expected;
  } cases[] = {
      {"TyCon module", tycon, QP_TYCON_MODULE, module},
      {"TyCon name", tycon, QP_TYCON_NAME, name},
      {"TyCon kind", tycon, QP_TYCON_KIND, kind},
      {"TyCon first fingerprint word", tycon, QP_TYCON_FINGERPRINT_HIGH, 0xF1},
      {"TyCon second fingerprint word", tycon, QP_TYCON_FINGERPRINT_LOW, 0xF2},
      {"TyCon kind variables", tycon, QP_TYCON_KIND_VARS, 4},
      {"Module package", mod, QP_MODULE_PACKAGE, name},
      {"Module name", mod, QP_MODULE_NAME, kind},
      {"TrNameS bytes", static_name, QP_TRNAME_TEXT, 0x1234},
      {"TrNameD characters", text_name, QP_TRNAME_TEXT, name},
  };
  for (auto &c : cases) EXPECT_EQ(rt_field(c.record, c.field), c.expected) << c.what;
  // Each field count constant must equal the descriptor's reference plus word counts, so a layout
  // change on either side fails here.
  EXPECT_EQ(QP_TYCON_FIELDS, con("TyCon")->ptrs + con("TyCon")->nptrs);
  EXPECT_EQ(QP_MODULE_FIELDS, con("Module")->ptrs + con("Module")->nptrs);
  // TrName records are told apart by tag bits, so QP_TRNAME_S and QP_TRNAME_D must equal the ptags
  // 1 and 2.
  EXPECT_EQ(rt_tag_bits(static_name), unsigned(QP_TRNAME_S));
  EXPECT_EQ(rt_tag_bits(text_name), unsigned(QP_TRNAME_D));
}

// KindRepVar itself takes a raw word, while its wrapper takes a boxed Int. The wrapper evaluates
// the Int exactly once and must build the same record as KindRepVar(42), with the same descriptor
// and field. A failing argument's probe 7 must propagate out of the wrapper.
TEST(TypeRep, KindRepVarWrapperEvaluatesTheInt) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  rt_word boxed = probe::counting(R, quon_mk_int(42), runs);
  rt_word w = rt_ap1(R, fun("wrap:KindRepVar"), boxed, 0, 0, 0);
  rt_word d = rt_ap1(R, fun("KindRepVar"), 42, 0, 0, 0);
  EXPECT_EQ(runs.runs, 1);
  EXPECT_EQ(rt_tag_bits(w), 2u);
  EXPECT_EQ(rt_info_ref(w), rt_info_ref(d));
  EXPECT_EQ(rt_field(w, 0), rt_field(d, 0));
  EXPECT_RAISES_PROBE(R, rt_ap1(R, fun("wrap:KindRepVar"), probe::failing(R, 7), 0, 0, 0), 7);
}

// Unlike the other constructors, both the plain KindRepTYPE function and its wrapper force their
// argument. The stored field is the evaluated IntRep reference with its tag bits 5, so readers can
// compare it with the static record directly.
TEST(TypeRep, KindRepTYPEStoresTheEvaluatedRepresentation) {
  rt_regs *R = rt_self();
  rt_word intrep = static_val("IntRep", 5);
  for (const char *f : {"KindRepTYPE", "wrap:KindRepTYPE"}) {
    probe::Counter runs;
    // Zero tag bits give an unevaluated reference to the IntRep object, and probe::counting wraps
    // it so each evaluation is counted.
    rt_word r = rt_ap1(R, fun(f), probe::counting(R, rt_ref(rt_obj_of(intrep), 0), runs), 0, 0, 0);
    EXPECT_EQ(runs.runs, 1) << f;
    EXPECT_EQ(rt_tag_bits(r), 5u) << f;
    EXPECT_EQ(rt_info_ref(r), con("KindRepTYPE")) << f;
    EXPECT_EQ(rt_field(r, 0), intrep) << f << ": the value with its tag bits, not the suspension";
    EXPECT_RAISES_PROBE(R, rt_ap1(R, fun(f), probe::failing(R, 9), 0, 0, 0), 9);
  }
}

// Evaluating an untagged reference to a static record must give back the same reference with its
// ptag, e.g. TypeLitChar with 3. The cases cover a TyCon, a shared kind, a module record and a
// nullary constructor.
TEST(TypeRep, EnteringARecordReturnsItTagged) {
  rt_regs *R = rt_self();
  for (rt_word rec : {typerep::tycon("Quon.Types", "Int"), typerep::kind("Type->Type"),
                      typerep::module_record("Quon.Tuple", "Quon.Tuple"), static_val("TypeLitChar", 3)}) {
    rt_word untagged = rt_ref(rt_obj_of(rec), 0);
    EXPECT_EQ(rt_eval(R, untagged), rec);
  }
}

}  // namespace
