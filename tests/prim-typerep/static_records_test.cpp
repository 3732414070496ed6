// quon-prim's static type records, read back from the library: counts by
// module, fingerprints, module records, kinds, sharing and name strings.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "records.h"
#include "quon/rt/symbols.h"

using namespace typerep;

namespace {

// One exported TyCon record together with the module whose symbol holds it. For Quon.Prim's types,
// this differs from the module the record names.
struct Rec {
  std::string holder;  // module holding the record
  rt_word ref;
};

// Keeps "val" exports whose binding starts with tycon:; rfind at position 0 is a prefix test. It
// strips those six characters to look the record up again by name.
std::vector<Rec> all_records() {
  std::vector<Rec> out;
  for (auto &e : exports())
    if (e.kind == "val" && e.binding.rfind("tycon:", 0) == 0)
      out.push_back({e.module, tycon(e.module.c_str(), e.binding.substr(6))});
  return out;
}

// Modules expected to hold a module record for themselves. Quon.Types also holds Quon.Prim's,
// which is why its expected count is 2.
const char *const kModules[] = {"Quon.Types",  "Quon.Tuple",      "Quon.CString",        "Quon.Classes",
                                "Quon.Magic",  "Quon.Magic.Dict", "Quon.Debug",          "Quon.Prim.Ext",
                                "Quon.Prim.Panic", "Quon.Prim.Exception", "Quon.Prim.PtrEq", "Quon.PrimopWrappers"};

// Tallies records by the module text inside each record's Module, not by the module holding the
// symbol, and checks that every package text is quon-prim.
TEST(StaticRecords, CountsByNamedModule) {
  std::map<std::string, int> named;
  for (auto &r : all_records()) {
    rt_word m = tc_module(r.ref);
    std::string mod = module_text(m);
    EXPECT_STREQ(trname_text(rt_field(m, 0)), "quon-prim");
    // The primitive types are held in Quon.Types; every other record in the
    // module it names.
    EXPECT_EQ(r.holder, mod == "Quon.Prim" ? "Quon.Types" : mod) << tc_text(r.ref);
    named[mod]++;
  }
  // Only modules that some TyCon names can appear as keys. A module from kModules that defines no
  // types, such as Quon.Debug, must therefore be absent.
  std::map<std::string, int> expected = {{"Quon.Types", 251}, {"Quon.Prim", 74},  {"Quon.Tuple", 130},
                                         {"Quon.Classes", 136}, {"Quon.CString", 5}, {"Quon.Magic", 2},
                                         {"Quon.Magic.Dict", 1}};
  EXPECT_EQ(named, expected);
}

// Three fingerprints are pinned to exact words. Across all records, the first word alone must
// already be unique; on a clash, the iterator emplace returns names the earlier record.
TEST(StaticRecords, FingerprintsFixedAndDistinct) {
  struct {
    const char *holder, *name;
    uint64_t w1, w2;
  } fixed[] = {
      {"Quon.Tuple", "Unit", 0x900ce2874a8374f6u, 0x72e2641f9431bd86u},
      {"Quon.Types", "TyCon", 0xd9a2871102dd0e1au, 0x069fe94c17e961c6u},
      {"Quon.Types", "Int#", 0xb4e0222978b604deu, 0x79272dcbcee29cc9u},
  };
  for (auto &f : fixed) {
    rt_word t = tycon(f.holder, f.name);
    EXPECT_EQ(tc_w1(t), f.w1) << f.name;
    EXPECT_EQ(tc_w2(t), f.w2) << f.name;
  }
  std::map<uint64_t, std::string> first;
  for (auto &r : all_records()) {
    auto [it, fresh] = first.emplace(tc_w1(r.ref), tc_text(r.ref));
    EXPECT_TRUE(fresh) << tc_text(r.ref) << " shares its first fingerprint word with " << it->second;
  }
}

// Module records are counted by holding module from the export list. Each module's package text is
// then compared with the Quon.Types one as char pointers, not as texts.
TEST(StaticRecords, ModuleRecords) {
  std::map<std::string, int> per_holder;
  for (auto &e : exports())
    if (e.kind == "val" && e.binding.rfind("module:", 0) == 0) per_holder[e.module]++;
  rt_word types = module_record("Quon.Types", "Quon.Types");
  const char *pkg = trname_text(rt_field(types, 0));
  EXPECT_STREQ(pkg, "quon-prim");
  for (const char *m : kModules) {
    EXPECT_EQ(per_holder[m], std::string(m) == "Quon.Types" ? 2 : 1) << m;
    rt_word r = module_record(m, m);
    // The package field is a TrNameS, so its tag bits must be 1.
    EXPECT_EQ(rt_tag_bits(rt_field(r, 0)), 1u);
    EXPECT_EQ(module_text(r), m);
    EXPECT_EQ(trname_text(rt_field(r, 0)), pkg) << m << ": the package string is stored once";
  }
  // Quon.Prim's record lies in Quon.Types and shares its package name record.
  rt_word prim = module_record("Quon.Types", "Quon.Prim");
  EXPECT_EQ(module_text(prim), "Quon.Prim");
  EXPECT_EQ(rt_field(prim, 0), rt_field(types, 0));
  // Int# and Int are both held in Quon.Types, but Int# names Quon.Prim's record and Int names
  // Quon.Types'.
  EXPECT_EQ(tc_module(tycon("Quon.Types", "Int#")), prim);
  EXPECT_EQ(tc_module(tycon("Quon.Types", "Int")), types);
}

// Each case gives a record's name, its kind-variable count and its kind in render's notation, with
// variables numbered from k0. In '(#,,#), k0 to k2 occur only as Tuple3#'s leading arguments, so
// its constructor arguments start at k3.
TEST(StaticRecords, Kinds) {
  struct {
    const char *holder, *name;
    int kvars;
    const char *kind;
  } cases[] = {
      {"Quon.Types", "TyCon", 0, "Type"},
      {"Quon.Types", "VecElem", 0, "Type"},
      {"Quon.Types", "IO", 0, "Type -> Type"},
      {"Quon.Types", "Int8Box", 0, "TYPE Int8Rep -> Type"},
      {"Quon.Types", "LiftBox", 0, "TYPE (BoxedRep Unlifted) -> Type"},
      {"Quon.Types", "DictBox", 0, "Constraint -> Type"},
      {"Quon.Types", "'True", 0, "Bool"},
      {"Quon.Types", "'DoubleElemRep", 0, "VecElem"},
      {"Quon.Types", "'DoubleRep", 0, "RuntimeRep"},
      {"Quon.Types", "'TyCon", 0, "Word64# -> Word64# -> Module -> TrName -> Int# -> KindRep -> TyCon"},
      {"Quon.Types", "'TrNameD", 0, "List Char -> TrName"},
      {"Quon.Types", "'KindRepTypeLitS", 0, "TypeLitSort -> Addr# -> KindRep"},
      {"Quon.Types", "'VecRep", 0, "VecCount -> VecElem -> RuntimeRep"},
      {"Quon.Types", "'MkLiftBox", 1, "k0 -> LiftBox k0"},
      {"Quon.Types", "'MkDictBox", 1, "DictBox k0"},
      {"Quon.Types", "':", 1, "k0 -> List k0 -> List k0"},
      {"Quon.Types", "'[]", 1, "List k0"},
      {"Quon.Types", "'IO", 1,
       "(State# RealWorld -> Tuple2# ('TupleRep ('[] RuntimeRep)) ('BoxedRep 'Lifted) (State# RealWorld) k0)"
       " -> IO k0"},
      {"Quon.Types", "~~", 2, "k0 -> k1 -> Constraint"},
      {"Quon.Types", "'HEq#", 4, "~~ k0 k1 k2 k3"},
      {"Quon.Types", "Coercible", 1, "k0 -> k0 -> Constraint"},
      {"Quon.Types", "'MkCoercible", 3, "Coercible k0 k1 k2"},
      {"Quon.Types", "'Eq#", 3, "~ k0 k1 k2"},
      {"Quon.Types", "Unit#", 0, "TYPE ('TupleRep ('[] RuntimeRep))"},
      {"Quon.Types", "'(##)", 0, "Unit#"},
      {"Quon.Types", "Solo#", 1, "TYPE k0 -> TYPE ('TupleRep (': RuntimeRep k0 ('[] RuntimeRep)))"},
      {"Quon.Types", "'MkSolo#", 2, "k1 -> Solo# k0 k1"},
      {"Quon.Types", "Tuple3#", 3,
       "TYPE k0 -> TYPE k1 -> TYPE k2 -> TYPE ('TupleRep (': RuntimeRep k0 (': RuntimeRep k1 "
       "(': RuntimeRep k2 ('[] RuntimeRep)))))"},
      {"Quon.Types", "'(#,,#)", 6, "k3 -> k4 -> k5 -> Tuple3# k0 k1 k2 k3 k4 k5"},
      {"Quon.Types", "Int#", 0, "TYPE IntRep"},
      {"Quon.Types", "Word64#", 0, "TYPE Word64Rep"},
      {"Quon.Types", "Char#", 0, "TYPE WordRep"},
      {"Quon.Types", "Addr#", 0, "TYPE AddrRep"},
      {"Quon.Types", "RealWorld", 0, "Type"},
      {"Quon.Types", "StackSnapshot#", 0, "TYPE (BoxedRep Unlifted)"},
      {"Quon.Types", "PromptTag#", 0, "Type -> TYPE (BoxedRep Unlifted)"},
      {"Quon.Types", "CONSTRAINT", 0, "RuntimeRep -> Type"},
      {"Quon.Types", "State#", 0, "Type -> TYPE ('TupleRep ('[] RuntimeRep))"},
      {"Quon.Types", "Proxy#", 1, "k0 -> TYPE ('TupleRep ('[] RuntimeRep))"},
      {"Quon.Types", "FUN", 3, "TYPE k1 -> TYPE k2 -> Type"},
      {"Quon.Types", "~R#", 2, "k0 -> k1 -> CONSTRAINT ('TupleRep ('[] RuntimeRep))"},
      {"Quon.Types", "=>", 2, "CONSTRAINT k0 -> TYPE k1 -> Type"},
      {"Quon.Types", "-=>", 2, "TYPE k0 -> CONSTRAINT k1 -> Constraint"},
      {"Quon.Types", "==>", 2, "CONSTRAINT k0 -> CONSTRAINT k1 -> Constraint"},
      {"Quon.Types", "StablePtr#", 1, "TYPE ('BoxedRep k0) -> TYPE AddrRep"},
      {"Quon.Types", "MutVar#", 1, "Type -> TYPE ('BoxedRep k0) -> TYPE (BoxedRep Unlifted)"},
      {"Quon.Types", "Int8X16#", 0, "TYPE ('VecRep 'Vec16 'Int8ElemRep)"},
      {"Quon.Types", "DoubleX8#", 0, "TYPE ('VecRep 'Vec8 'DoubleElemRep)"},
      {"Quon.Tuple", "Unit", 0, "Type"},
      {"Quon.Tuple", "'()", 0, "Unit"},
      {"Quon.Tuple", "Solo", 0, "Type -> Type"},
      {"Quon.Tuple", "'MkSolo", 1, "k0 -> Solo k0"},
      {"Quon.Tuple", "Tuple2", 0, "Type -> Type -> Type"},
      {"Quon.Tuple", "Tuple4", 0, "Type -> Type -> Type -> Type -> Type"},
      {"Quon.Tuple", "'(,,)", 3, "k0 -> k1 -> k2 -> Tuple3 k0 k1 k2"},
      {"Quon.Classes", "IP", 0, "Symbol -> Type -> Constraint"},
      {"Quon.Classes", "'C:IP", 2, "k1 -> IP k0 k1"},
      {"Quon.Classes", "Eq", 0, "Type -> Constraint"},
      {"Quon.Classes", "'C:Eq", 1, "(k0 -> k0 -> Bool) -> (k0 -> k0 -> Bool) -> Eq k0"},
      {"Quon.Classes", "Ord", 0, "Type -> Constraint"},
      {"Quon.Classes", "'C:Ord", 1,
       "(k0 -> k0 -> Ordering) -> (k0 -> k0 -> Bool) -> (k0 -> k0 -> Bool) -> (k0 -> k0 -> Bool) -> "
       "(k0 -> k0 -> Bool) -> (k0 -> k0 -> k0) -> (k0 -> k0 -> k0) -> Ord k0"},
      {"Quon.Classes", "CUnit", 0, "Constraint"},
      {"Quon.Classes", "'CUnit", 0, "CUnit"},
      {"Quon.Classes", "CSolo", 0, "Constraint -> Constraint"},
      {"Quon.Classes", "'CSolo", 1, "CSolo k0"},
      {"Quon.Classes", "CTuple2", 0, "Constraint -> Constraint -> Constraint"},
      {"Quon.Classes", "'CTuple3", 3, "CTuple3 k0 k1 k2"},
      {"Quon.CString", "Bytes", 0, "Type"},
      {"Quon.CString", "'Four", 0, "Bytes"},
      {"Quon.Magic", "DataToTag", 1, "TYPE ('BoxedRep k0) -> Constraint"},
      {"Quon.Magic", "'C:DataToTag", 2, "(k1 -> Int#) -> DataToTag k0 k1"},
      {"Quon.Magic.Dict", "WithDict", 0, "Constraint -> Type -> Constraint"},
  };
  for (auto &c : cases) {
    rt_word t = tycon(c.holder, c.name);
    // Records missing from the exports are skipped, because value has already recorded the
    // failure.
    if (!t) continue;
    EXPECT_EQ(tc_text(t), c.name);
    EXPECT_EQ(tc_kvars(t), c.kvars) << c.name;
    EXPECT_EQ(render(tc_kind(t)), c.kind) << c.name;
  }
}

// The 64-ary unboxed tuple constructor has 128 variables. k0–k63 are only Tuple64#'s leading
// arguments, so its kind starts at k64 and ends with the application to all 128.
TEST(StaticRecords, WidestUnboxedTuple) {
  rt_word t = tycon("Quon.Types", "Tuple64#");
  EXPECT_EQ(tc_kvars(t), 64);
  std::string con = "'(#" + std::string(63, ',') + "#)";
  // The quote, "(#", 63 commas and "#)" give 1 + 2 + 63 + 2 = 68 characters.
  ASSERT_EQ(con.size(), 68u);
  rt_word c = tycon("Quon.Types", con);
  EXPECT_EQ(tc_kvars(c), 128);  // the largest count
  std::string k = render(tc_kind(c));
  EXPECT_EQ(k.substr(0, 16), "k64 -> k65 -> k6");
  EXPECT_NE(k.find("k127 -> Tuple64# k0 k1 "), std::string::npos);
  EXPECT_EQ(k.substr(k.size() - 10), " k126 k127");
}

// The class kind is 64 Constraint arguments to Constraint. Its constructor's kind is CTuple64
// applied to k0 through k63, a TyConApp whose field 0 must be the class's own record.
TEST(StaticRecords, WidestConstraintTuple) {
  std::string cls, con = "CTuple64";
  for (int i = 0; i < 64; i++) cls += "Constraint -> ", con += " k" + std::to_string(i);
  EXPECT_EQ(render(tc_kind(tycon("Quon.Classes", "CTuple64"))), cls + "Constraint");
  rt_word c = tycon("Quon.Classes", "'CTuple64");
  EXPECT_EQ(tc_kvars(c), 64);
  EXPECT_EQ(render(tc_kind(c)), con);
  EXPECT_EQ(rt_field(tc_kind(c), 0), tycon("Quon.Classes", "CTuple64"));
}

TEST(StaticRecords, SharedSubRecords) {
  auto kind_of = [](const char *holder, const char *name) { return tc_kind(tycon(holder, name)); };
  // TYPE WordRep is one record for Char# and Word#.
  EXPECT_EQ(kind_of("Quon.Types", "Char#"), kind_of("Quon.Types", "Word#"));
  EXPECT_EQ(kind_of("Quon.Types", "Char#"), kind("TYPE-WordRep"));
  // Eq and Ord share Type -> Constraint.
  EXPECT_EQ(kind_of("Quon.Classes", "Eq"), kind_of("Quon.Classes", "Ord"));
  // The tuples' kinds nest: Tuple3's result kind is Tuple2's kind, the
  // shared two-argument record, whose result is the one-argument record.
  rt_word t2 = kind_of("Quon.Tuple", "Tuple2"), t3 = kind_of("Quon.Tuple", "Tuple3");
  EXPECT_EQ(t2, kind("Type->Type->Type"));
  // Field 1 of a KindRepFun is its result, so each tuple kind's result is the next smaller tuple's
  // kind record.
  EXPECT_EQ(rt_field(t3, 1), t2);
  EXPECT_EQ(rt_field(kind_of("Quon.Tuple", "Tuple64"), 1), kind_of("Quon.Tuple", "Tuple63"));
  EXPECT_EQ(rt_field(t2, 1), kind("Type->Type"));
  EXPECT_EQ(kind_of("Quon.Tuple", "Solo"), kind("Type->Type"));
  EXPECT_EQ(kind_of("Quon.Types", "List"), kind("Type->Type"));
  // A nullary promoted constructor's kind is its type applied to [].
  rt_word t = kind_of("Quon.Types", "'True");
  EXPECT_EQ(t, kind_of("Quon.Types", "'False"));
  EXPECT_EQ(rt_tag_bits(t), 1u);
  EXPECT_EQ(rt_field(t, 0), tycon("Quon.Types", "Bool"));
  // The empty argument list is compared by object, so the tag bits it carries do not matter.
  EXPECT_EQ(rt_obj_of(rt_field(t, 1)), rt_lookup("quon-prim", "Quon.Types", "[]", "val"));
}

TEST(StaticRecords, SharedKindRecords) {
  // Type: KindRepTYPE of the static BoxedRep Lifted.
  rt_word type = kind("Type");
  // Tag bits 5 mark a KindRepTYPE and 4 a KindRepFun, each being the constructor tag plus one.
  ASSERT_EQ(rt_tag_bits(type), 5u);
  rt_word lifted = rt_field(type, 0);
  EXPECT_EQ(rt_tag_bits(lifted), 4u);
  EXPECT_STREQ(rt_info_ref(lifted)->name, "quon-prim:Quon.Types.BoxedRep");
  EXPECT_EQ(rt_field(lifted, 0), rt_ref(rt_lookup("quon-prim", "Quon.Types", "Lifted", "val"), 1));
  // Type -> Type and Type -> Type -> Type are built from Type.
  rt_word t1 = kind("Type->Type"), t2 = kind("Type->Type->Type");
  EXPECT_EQ(rt_tag_bits(t1), 4u);
  EXPECT_EQ(rt_field(t1, 0), type);
  EXPECT_EQ(rt_field(t1, 1), type);
  EXPECT_EQ(rt_field(t2, 0), type);
  EXPECT_EQ(rt_field(t2, 1), t1);
  // Constraint: CONSTRAINT applied to ['BoxedRep applied to ['Lifted]].
  rt_word c = kind("Constraint");
  EXPECT_EQ(rt_field(c, 0), tycon("Quon.Types", "CONSTRAINT"));
  rt_word arg = rt_field(rt_field(c, 1), 0);
  EXPECT_EQ(rt_field(arg, 0), tycon("Quon.Types", "'BoxedRep"));
  EXPECT_EQ(render(arg), "'BoxedRep 'Lifted");
  // One KindRepTYPE record for each representation with a static value,
  // holding that value with its tag bits.
  struct {
    const char *rep;
    unsigned tagbits;
  } reps[] = {{"IntRep", 5},    {"Int8Rep", 6},   {"Int16Rep", 7},  {"Int32Rep", 7},  {"Int64Rep", 7},
              {"WordRep", 7},   {"Word8Rep", 7},  {"Word16Rep", 7}, {"Word32Rep", 7}, {"Word64Rep", 7},
              {"AddrRep", 7},   {"FloatRep", 7},  {"DoubleRep", 7}};
  // The expected tag bits are 5 for IntRep and 6 for Int8Rep, then 7 for every later
  // representation. Each entry therefore spells out its own value.
  for (auto &r : reps) {
    rt_word k = kind(std::string("TYPE-") + r.rep);
    EXPECT_EQ(rt_field(k, 0), rt_ref(rt_lookup("quon-prim", "Quon.Types", r.rep, "val"), r.tagbits)) << r.rep;
  }
  rt_word unl = rt_field(kind("TYPE-BoxedRep-Unlifted"), 0);
  EXPECT_EQ(rt_tag_bits(unl), 4u);
  // Unlifted is taken with tag bits 2, while Lifted above is taken with 1.
  EXPECT_EQ(rt_field(unl, 0), rt_ref(rt_lookup("quon-prim", "Quon.Types", "Unlifted", "val"), 2));
}

// Structural identity of kind sub-records: equal kinds get equal ids.
struct Shapes {
  // ids maps a structural key to a dense id. memo caches ids per object, so a shared sub-record is
  // keyed once. objects collects every object that received each id.
  std::map<std::vector<uint64_t>, int> ids;
  std::map<const rt_obj *, int> memo;
  std::map<int, std::set<const rt_obj *>> objects;  // id -> objects seen

  int id(rt_word k) {
    const rt_obj *o = rt_obj_of(k);
    if (auto m = memo.find(o); m != memo.end()) return m->second;
    const rt_info *d = rt_info_of(o);
    // The key starts with the descriptor address. It then adds raw words for a TyConApp's TyCon, a
    // variable number or a TYPE representation, and child ids for argument lists and for App, Fun
    // and cons cells. A record like [] is keyed by its descriptor alone.
    std::vector<uint64_t> key{(uint64_t)d};
    std::string n = d->name;
    bool tail_is_kind = n.ends_with(".KindRepApp") || n.ends_with(".KindRepFun") || n.ends_with(".:");
    if (n.ends_with(".KindRepTyConApp")) {
      key.push_back(rt_field(k, 0));
      key.push_back((uint64_t)id(rt_field(k, 1)));
    } else if (n.ends_with(".KindRepVar") || n.ends_with(".KindRepTYPE")) {
      key.push_back(rt_field(k, 0));
    } else if (tail_is_kind) {
      key.push_back((uint64_t)id(rt_field(k, 0)));
      key.push_back((uint64_t)id(rt_field(k, 1)));
    }
    // emplace keeps an existing entry, so equal keys get the first id assigned. A new key gets
    // ids.size() as read before insertion, starting at 0.
    int i = ids.emplace(key, (int)ids.size()).first->second;
    memo[o] = i;
    objects[i].insert(o);
    return i;
  }
};

// Within one holding module, each distinct kind shape must be stored as one object. A second
// Shapes over all records checks that shapes equal to a shared export are only ever that export.
// Variable numbers must cover exactly 0 to n-1 per module, e.g. 0–127 in Quon.Types.
TEST(StaticRecords, KindsStoredOnce) {
  std::map<std::string, Shapes> by_holder;
  Shapes all;
  std::map<std::string, std::set<int64_t>> vars;
  for (auto &r : all_records()) {
    by_holder[r.holder].id(tc_kind(r.ref));
    all.id(tc_kind(r.ref));
  }
  for (auto &[holder, shapes] : by_holder) {
    for (auto &[i, objs] : shapes.objects) {
      EXPECT_EQ(objs.size(), 1u) << holder << ": a kind sub-record is stored " << objs.size() << " times";
      const rt_obj *o = *objs.begin();
      if (std::string(rt_info_of(o)->name).ends_with(".KindRepVar")) vars[holder].insert((int64_t)o->p[0]);
    }
  }
  // Kinds equal to a shared record are that record, in every module.
  for (const char *name : {"Type", "Type->Type", "Type->Type->Type", "Constraint", "TYPE-WordRep",
                           "TYPE-BoxedRep-Unlifted"}) {
    rt_word k = kind(name);
    int i = all.id(k);
    EXPECT_EQ(all.objects[i], std::set<const rt_obj *>{rt_obj_of(k)}) << name;
  }
  auto range = [](int64_t n) {
    std::set<int64_t> s;
    for (int64_t i = 0; i < n; i++) s.insert(i);
    return s;
  };
  EXPECT_EQ(vars["Quon.Types"], range(128));
  EXPECT_EQ(vars["Quon.Tuple"], range(64));
  EXPECT_EQ(vars["Quon.Magic"], range(2));
}

// Names must be 1 to 68 printable characters, excluding space. A pointer set as large as the
// record count shows that no two records share a name buffer.
TEST(StaticRecords, NameStrings) {
  std::set<const char *> addresses;
  size_t n = 0;
  for (auto &r : all_records()) {
    const char *s = trname_text(tc_name(r.ref));
    size_t len = strlen(s);
    EXPECT_TRUE(len >= 1 && len <= 68) << s;
    for (const char *p = s; *p; p++) EXPECT_TRUE(*p > 0x20 && *p < 0x7f) << s;
    addresses.insert(s);
    n++;
  }
  // Each record's name is its own string: equal texts are not merged.
  EXPECT_EQ(addresses.size(), n);
  rt_word one_t = tycon("Quon.Types", "'One"), one_c = tycon("Quon.CString", "'One");
  EXPECT_STREQ(trname_text(tc_name(one_t)), trname_text(tc_name(one_c)));
  EXPECT_NE(trname_text(tc_name(one_t)), trname_text(tc_name(one_c)));
  // The shortest and the longest names, each with its terminating zero.
  const char *tilde = trname_text(tc_name(tycon("Quon.Types", "~")));
  EXPECT_EQ(tilde[0], '~');
  EXPECT_EQ(tilde[1], '\0');
  std::string longest = "'(#" + std::string(63, ',') + "#)";
  const char *l = trname_text(tc_name(tycon("Quon.Types", longest)));
  // Comparing 69 bytes also covers the terminating zero after the 68 characters.
  EXPECT_EQ(memcmp(l, longest.c_str(), 69), 0);
}

}  // namespace
