// Quon.Types: enumerations and their value tables, RuntimeRep, the
// representation boxes, the class boxes and isTrue#.
#include <cmath>
#include <cstring>

#include "prim.h"

namespace {

const char *const T = "Quon.Types";

std::string described(const std::string &binding) { return "quon-prim:Quon.Types." + binding; }

// The tag bits of constructor `tag` of a type of n constructors, as the
// object representation fixes them.
unsigned bits_of(unsigned tag, unsigned n) { return n <= 7 || tag < 6 ? tag + 1 : 7; }

struct Enumeration {
  const char *type;
  std::vector<std::string> constructors;  // in tag order
};

const std::vector<Enumeration> kEnumerations = {
    {"Bool", {"False", "True"}},
    {"Ordering", {"LT", "EQ", "GT"}},
    {"Multiplicity", {"One", "Many"}},
    {"SPEC", {"SPEC", "SPEC2"}},
    {"Levity", {"Lifted", "Unlifted"}},
    {"VecCount", {"Vec2", "Vec4", "Vec8", "Vec16", "Vec32", "Vec64"}},
    {"VecElem",
     {"Int8ElemRep", "Int16ElemRep", "Int32ElemRep", "Int64ElemRep", "Word8ElemRep", "Word16ElemRep",
      "Word32ElemRep", "Word64ElemRep", "FloatElemRep", "DoubleElemRep"}},
};

// Every nullary constructor is one static object with its own descriptor;
// the value table lists the static objects in tag order with their tag bits,
// and evaluating an untagged reference sets exactly those bits.
TEST(Enumerations, StaticValuesDescriptorsAndValueTables) {
  rt_regs *R = rt_self();
  for (const auto &e : kEnumerations) {
    SCOPED_TRACE(e.type);
    const unsigned n = e.constructors.size();
    auto *tbl = static_cast<const rt_word *>(prim::export_of(T, e.type, "tbl"));
    ASSERT_NE(tbl, nullptr);
    prim::expect_table_of(tbl, n);
    for (unsigned t = 0; t < n; t++) {
      const std::string &c = e.constructors[t];
      SCOPED_TRACE(c);
      auto *obj = static_cast<rt_obj *>(prim::export_of(T, c, "val"));
      auto *con = static_cast<const rt_info *>(prim::export_of(T, c, "con"));
      ASSERT_TRUE(obj && con);
      EXPECT_EQ(rt_info_of(obj), con);
      EXPECT_EQ(con->kind, RT_CON);
      EXPECT_EQ(con->tag, t);
      EXPECT_EQ(con->ptrs + con->nptrs, 0u);
      EXPECT_EQ(described(c), con->name);
      EXPECT_EQ(tbl[t], rt_ref(obj, bits_of(t, n)));
      EXPECT_EQ(rt_eval(R, rt_ref(obj, 0)), tbl[t]);
      EXPECT_EQ(rt_con_tag(tbl[t]), t);
    }
  }
}

TEST(IsTrue, IndexesTheBoolTable) {
  rt_regs *R = rt_self();
  rt_word isTrue = prim::value(T, "isTrue#");
  rt_word f = prim::call(R, isTrue, {0}), t = prim::call(R, isTrue, {1});
  EXPECT_EQ(f, rt_ref(prim::export_of(T, "False", "val"), 1));
  EXPECT_EQ(t, rt_ref(prim::export_of(T, "True", "val"), 2));
}

TEST(RuntimeRep, LaterConstructorsCarrySevenAndTheirTagInTheDescriptor) {
  rt_regs *R = rt_self();
  const char *nullary[] = {"IntRep",    "Int8Rep",    "Int16Rep",   "Int32Rep", "Int64Rep",
                           "WordRep",   "Word8Rep",   "Word16Rep",  "Word32Rep", "Word64Rep",
                           "AddrRep",   "FloatRep",   "DoubleRep"};
  for (unsigned k = 0; k < std::size(nullary); k++) {
    SCOPED_TRACE(nullary[k]);
    const unsigned tag = 4 + k;
    auto *obj = static_cast<rt_obj *>(prim::export_of(T, nullary[k], "val"));
    ASSERT_NE(obj, nullptr);
    rt_word r = rt_eval(R, rt_ref(obj, 0));
    EXPECT_EQ(r, rt_ref(obj, tag < 6 ? tag + 1 : 7));
    EXPECT_EQ(rt_con_tag(r), tag);
    EXPECT_EQ(described(nullary[k]), rt_info_of(obj)->name);
  }
  // DoubleElemRep and DoubleRep, named by the edge-case list.
  rt_word der = static_cast<const rt_word *>(prim::export_of(T, "VecElem", "tbl"))[9];
  EXPECT_EQ(rt_tag_bits(der), 7u);
  EXPECT_EQ(rt_con_tag(der), 9u);
}

// BoxedRep of Lifted and of Unlifted are static objects whose field is the
// static Levity value.
TEST(RuntimeRep, StaticBoxedReps) {
  const rt_word *levity = static_cast<const rt_word *>(prim::export_of(T, "Levity", "tbl"));
  const char *names[] = {"liftedRep", "unliftedRep"};
  for (int k = 0; k < 2; k++) {
    rt_word r = prim::value(T, names[k]);
    EXPECT_EQ(rt_tag_bits(r), 4u);
    EXPECT_EQ(rt_info_ref(r), prim::export_of(T, "BoxedRep", "con"));
    EXPECT_EQ(rt_field(r, 0), levity[k]);
  }
}

// A row: a constructor function, the arguments it is given, and what the
// object must hold.  Machine values carry junk above their width, which
// the constructor must not store.
struct Construction {
  const char *binding;
  unsigned bits;    // tag bits of the result
  unsigned ptrs;    // reference fields
  unsigned width;   // bytes of the one non-reference field, 0 if none
  rt_word machine;  // the machine argument, if width
};

const rt_word kJunk = 0xA5A5A5A5A5A5A500;
const std::vector<Construction> kMachineBoxes = {
    {"C#", 1, 0, 8, 0x1F600},
    {"I#", 1, 0, 8, static_cast<rt_word>(-42)},
    {"W#", 1, 0, 8, ~rt_word{0}},
    {"F#", 1, 0, 4, kJunk | 0x7FA00001u},  // a signalling NaN with a payload
    {"D#", 1, 0, 8, 0x7FF4000000000001},   // likewise, double
    {"MkIntBox", 1, 0, 8, static_cast<rt_word>(INT64_MIN)},
    {"MkInt8Box", 1, 0, 1, kJunk | 0x81},
    {"MkInt16Box", 1, 0, 2, kJunk | 0x8001},
    {"MkInt32Box", 1, 0, 4, kJunk | 0x80000001u},
    {"MkInt64Box", 1, 0, 8, kJunk | 1},
    {"MkWordBox", 1, 0, 8, kJunk | 2},
    {"MkWord8Box", 1, 0, 1, 0x1FF},
    {"MkWord16Box", 1, 0, 2, kJunk | 0xFFFF},
    {"MkWord32Box", 1, 0, 4, kJunk | 0xFFFFFFFFu},
    {"MkWord64Box", 1, 0, 8, kJunk | 3},
    {"MkFloatBox", 1, 0, 4, kJunk | 0xFF800001u},
    {"MkDoubleBox", 1, 0, 8, 0xFFF8000000000123},
};

TEST(ConstructorFunctions, MachineFieldsStoredAtTheirWidth) {
  rt_regs *R = rt_self();
  for (const auto &c : kMachineBoxes) {
    SCOPED_TRACE(c.binding);
    rt_word f = prim::value(T, c.binding);
    rt_word a = prim::call(R, f, {c.machine});
    rt_word b = prim::call(R, f, {c.machine});
    EXPECT_EQ(rt_tag_bits(a), c.bits);
    EXPECT_FALSE(probe::same_object(a, b)) << "equal arguments must not share an object";
    const rt_info *con = rt_info_ref(a);
    EXPECT_EQ(con, prim::export_of(T, c.binding, "con"));
    EXPECT_EQ(described(c.binding), con->name);
    EXPECT_EQ(con->tag, 0u);
    EXPECT_EQ(con->ptrs, 0u);
    EXPECT_EQ(con->nptrs, 1u);
    // The caller's bits beyond the width are dropped: the word's rest is 0.
    rt_word mask = c.width == 8 ? ~rt_word{0} : (rt_word{1} << (8 * c.width)) - 1;
    EXPECT_EQ(rt_field(a, 0), c.machine & mask);
  }
}

TEST(ConstructorFunctions, FloatBoxesKeepNaNPayloads) {
  rt_regs *R = rt_self();
  float nan = std::nanf("0x2a");
  rt_word box = prim::call(R, prim::value(T, "MkFloatBox"), {rt_float_w(nan)});
  uint32_t stored;
  memcpy(&stored, &rt_obj_of(box)->p[0], 4);
  EXPECT_EQ(stored, static_cast<uint32_t>(rt_float_w(nan)));
  EXPECT_TRUE(std::isnan(rt_w_float(rt_field(box, 0))));
}

// Reference fields: stored unchanged, suspended computations stay suspended.
TEST(ConstructorFunctions, ReferenceFieldsAreNotEvaluated) {
  rt_regs *R = rt_self();
  const rt_word *vecCount = static_cast<const rt_word *>(prim::export_of(T, "VecCount", "tbl"));
  struct Row {
    const char *binding;
    unsigned bits, nfields;
  } rows[] = {{":", 2, 2},        {"VecRep", 1, 2},    {"TupleRep", 2, 1}, {"SumRep", 3, 1},
              {"BoxedRep", 4, 1}, {"MkLiftBox", 1, 1}, {"MkDictBox", 1, 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.binding);
    probe::Counter c;
    probe::Refs args = {probe::failing(R, 1, &c), probe::counting(R, vecCount[2], c)};
    args.resize(row.nfields);
    rt_word f = prim::value(T, row.binding);
    rt_word a = prim::call(R, f, args);
    EXPECT_EQ(rt_tag_bits(a), row.bits);
    EXPECT_EQ(prim::fields(a, row.nfields), args);
    EXPECT_EQ(rt_info_ref(a)->ptrs, row.nfields);
    EXPECT_EQ(rt_info_ref(a)->nptrs, 0u);
    EXPECT_EQ(described(row.binding), rt_info_ref(a)->name);
    EXPECT_EQ(c.runs, 0);
    EXPECT_FALSE(probe::same_object(a, prim::call(R, f, args)));
  }
}

// The class boxes: the evidence is zero-width, so the object is a bare
// descriptor; the selectors evaluate the box and read nothing.
TEST(ClassBoxes, FreshEmptyObjectsAndSelectorsThatOnlyEvaluate) {
  rt_regs *R = rt_self();
  struct Row {
    const char *con, *sel;
  } rows[] = {{"MkCoercible", "coercible_sel"}, {"Eq#", "eq_sel"}, {"HEq#", "heq_sel"}};
  long id = 10;
  for (const auto &row : rows) {
    SCOPED_TRACE(row.con);
    rt_word mk = prim::value(T, row.con);
    rt_word a = prim::call(R, mk, {0}), b = prim::call(R, mk, {0});
    EXPECT_EQ(rt_tag_bits(a), 1u);
    EXPECT_FALSE(probe::same_object(a, b));
    const rt_info *con = rt_info_ref(a);
    EXPECT_EQ(con, prim::export_of(T, row.con, "con"));
    EXPECT_EQ(con->ptrs + con->nptrs + con->tag, 0u);
    EXPECT_EQ(described(row.con), con->name);

    rt_word sel = prim::value(T, row.sel);
    probe::Counter c;
    rt_word box = probe::counting(R, a, c);
    prim::call(R, sel, {box});
    EXPECT_EQ(c.runs, 1);
    EXPECT_EQ(rt_eval(R, box), a);
    EXPECT_RAISES_PROBE(R, prim::call(R, sel, {probe::failing(R, id)}), id);
    id++;
  }
}

}  // namespace
