// The generated module against its table: every row has its three symbols,
// and its descriptor says what the row says.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gentable.h"
#include "probes.h"
#include "wrappers.h"
#include "quon/rt/bco.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/symbols.h"

namespace {

struct Row {
  std::string name, family, args, results, how, target, real;
};

// The table, read by the generators' reader.
std::vector<Row> table() {
  std::vector<Row> rows;
  for (const gentable::Row &line : gentable::read(QUON_PRIMOPS_TABLE, gentable::Cells::Tabs).rows) {
    const std::vector<std::string> &c = line.cells;
    EXPECT_EQ(c.size(), 10u) << line.text;
    if (c.size() == 10) rows.push_back({c[0], c[1], c[3], c[4], c[5], c[6], c[7]});
  }
  return rows;
}

void *sym(const std::string &name, const char *kind) {
  return rt_lookup("quon-prim", "Quon.PrimopWrappers", name.c_str(), kind);
}

}  // namespace

TEST(WrapperTable, FamiliesHaveTheirSizes) {
  std::map<std::string, int> families;
  for (const Row &r : table()) families[r.family]++;
  std::map<std::string, int> want = {{"integers", 54}, {"sized-integers", 165}, {"bits", 40},
                                     {"floating", 83}, {"arrays", 32},          {"byte-arrays", 27},
                                     {"elements", 191}, {"atomics", 29},        {"services", 75},
                                     {"evaluation", 39}};
  EXPECT_EQ(families, want);
  // The machine-value families are built in full.
  const std::set<std::string> machine = {"integers", "sized-integers", "bits", "floating"};
  int real = 0;
  for (const Row &r : table())
    if (machine.count(r.family)) real += r.real == "yes";
  EXPECT_EQ(real, 342);
}

TEST(WrapperTable, EveryRowIsAStaticFunctionValue) {
  std::vector<Row> rows = table();
  ASSERT_EQ(rows.size(), 735u);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto *val = static_cast<rt_obj *>(sym(r.name, "val"));
    auto *info = static_cast<const rt_info *>(sym(r.name, "info"));
    void *fn = sym(r.name, "fn");
    ASSERT_TRUE(val && info && fn);
    EXPECT_EQ(rt_info_of(val), info);
    EXPECT_EQ(val->ccs, RT_CCS_DONT_CARE);
    EXPECT_EQ(reinterpret_cast<void *>(info->entry), fn);
    EXPECT_EQ(info->kind, RT_FUN);
    EXPECT_EQ(info->arity, r.args.size());
    EXPECT_STREQ(info->args, r.args.c_str());
    EXPECT_EQ(info->ptag, RT_FUN_PTAG(r.args.size()));
    EXPECT_EQ(info->flags, r.args.find('v') != std::string::npos ? RT_F_TOKEN : 0u);
    EXPECT_EQ(info->name, "quon-prim:Quon.PrimopWrappers." + r.name);
    if (r.how == "rt") EXPECT_EQ(r.target, "rt_" + r.name);
  }
}

// A wrapper applied to fewer arguments than its arity has done nothing: a
// raiser without its (void) argument raises nothing, and a partial
// application completes later.
TEST(WrapperTable, PartialApplicationPerformsNothing) {
  rt_regs *R = rt_self();
  rt_word raiser = pwt::value("raiseOverflow#");
  EXPECT_EQ(rt_apply(R, raiser, 0, nullptr), raiser);
  rt_word three = 3, four = 4;
  rt_word plus3 = rt_apply(R, pwt::value("+#"), 1, &three);
  EXPECT_EQ(rt_apply(R, plus3, 1, &four), 7u);
}

TEST(WrapperTable, RuntimeEntriesAreEnteredWithTheArguments) {
  rt_regs *R = rt_self();
  for (const char *name : {"raiseOverflow#", "raiseUnderflow#", "raiseDivZero#"}) {
    rt_obj *want = std::string(name) == "raiseOverflow#"    ? &rt_exc_overflow
                   : std::string(name) == "raiseUnderflow#" ? &rt_exc_underflow
                                                            : &rt_exc_divzero;
    EXPECT_RAISES_OBJ(R, pwt::apply(name, {}), *want);
    EXPECT_RAISES_OBJ(R, pwt::call(name, {}), *want);
  }
  rt_word a = pwt::call("newByteArray#", {24})[0], b = pwt::apply("newByteArray#", {40})[0];
  EXPECT_EQ(rt_info_ref(a), &rt_bytearray_info);
  EXPECT_EQ(rt_info_ref(b), &rt_bytearray_info);
  EXPECT_EQ(rt_bytearray_size(a), 24u);
  EXPECT_EQ(rt_bytearray_size(b), 40u);
}

// Byte-code objects can be built and handed around, but there is nothing to
// run them: evaluating one, applying one, or evaluating the suspended
// application mkApUpd0# makes of it raises an exception a handler catches,
// and the object keeps what it was built from.
TEST(WrapperTable, ByteCodeObjectsAreBuiltButRefuseToRun) {
  rt_regs *R = rt_self();
  rt_word instrs = pwt::call("newByteArray#", {8})[0];
  rt_word lits = pwt::call("newByteArray#", {16})[0];
  rt_word ptrs = pwt::call("newByteArray#", {24})[0];
  rt_word bitmap = pwt::call("newByteArray#", {32})[0];
  rt_word bco = pwt::call("newBCO#", {instrs, lits, ptrs, 2, bitmap})[0];
  ASSERT_EQ(rt_info_ref(bco), &rt_bco_info);
  EXPECT_EQ(rt_tag_bits(bco), 0u);
  const rt_word *p = rt_obj_of(bco)->p;
  EXPECT_EQ(p[0], instrs);
  EXPECT_EQ(p[1], lits);
  EXPECT_EQ(p[2], ptrs);
  EXPECT_EQ(p[3], bitmap);
  EXPECT_EQ(p[4], 2u);
  rt_word ap = pwt::call("mkApUpd0#", {bco})[0];
  EXPECT_EQ(rt_info_ref(ap)->kind, RT_THUNK);
  rt_word one = 1;
  for (auto run : std::vector<std::function<void()>>{
           [&] { rt_eval(R, bco); },
           [&] { rt_apply(R, bco, 1, &one); },
           [&] { rt_eval(R, ap); },
           [&] { rt_eval(R, ap); }}) {  // the suspended application raises again
    auto e = probe::escaped(R, run);
    ASSERT_TRUE(e.has_value());
    EXPECT_NE(std::string(rt_exception_text(*e)).find("no interpreter"), std::string::npos)
        << rt_exception_text(*e);
  }
  EXPECT_EQ(p[0], instrs);  // refusing to run changed nothing
}

