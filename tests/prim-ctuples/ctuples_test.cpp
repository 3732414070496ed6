// Constraint tuples of Quon.Classes: records, constructor functions,
// instances and member selectors, found by their exported names.
#include <map>
#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

namespace {

const char *kPkg = "quon-prim";
const char *kMod = "Quon.Classes";

void *lookup(const std::string &binding, const char *kind) {
  return rt_lookup(kPkg, kMod, binding.c_str(), kind);
}

// The constructor of n members, as the family's rule names it: CUnit,
// CSolo, then CTuple followed by n in decimal.
std::string con_name(int n) {
  return n == 0 ? "CUnit" : n == 1 ? "CSolo" : "CTuple" + std::to_string(n);
}

// The instances and selectors as the library exports them, read back from
// its symbols: for each class, the bindings of its instances, and its
// superclass selectors by position.
struct Family {
  std::map<std::string, std::vector<std::string>> instances;
  std::map<std::string, std::map<int, std::string>> selectors;
};
Family &family() {
  static Family f = [] {
    Family f;
    for (const probe::Export &e : probe::library_exports(lookup("CUnit", "con"))) {
      if (e.package != kPkg || e.module != kMod || e.kind != "val") continue;
      const std::string &b = e.binding;
      if (size_t at = b.find('@'); at != std::string::npos) {
        f.instances[b.substr(0, at)].push_back(b);
      } else if (b.rfind("$p", 0) == 0) {
        size_t end = b.find_first_not_of("0123456789", 2);
        if (end > 2 && end != std::string::npos) f.selectors[b.substr(end)][std::stoi(b.substr(2, end - 2))] = b;
      }
    }
    return f;
  }();
  return f;
}
std::string instance_name(int n) {
  auto &found = family().instances[con_name(n)];
  EXPECT_EQ(found.size(), 1u) << con_name(n);
  return found.empty() ? "" : found[0];
}
std::string selector_name(int n, int k) {
  auto &sels = family().selectors[con_name(n)];
  auto it = sels.find(k);
  EXPECT_NE(it, sels.end()) << "no selector " << k << " of " << con_name(n);
  return it == sels.end() ? "" : it->second;
}

// The static function value or constant `binding`, tagged.
rt_word value(const std::string &binding) { return probe::exported(kPkg, kMod, binding); }

rt_word select(rt_regs *R, int n, int k, rt_word record) {
  return rt_ap1(R, value(selector_name(n, k)), record, 0, 0, 0);
}

// Checks that `binding` is an exported static function value of the given
// arity whose info and fn exports are its descriptor and its code.
void expect_function(const std::string &binding, int arity) {
  SCOPED_TRACE(binding);
  auto *v = static_cast<rt_obj *>(lookup(binding, "val"));
  auto *info = static_cast<const rt_info *>(lookup(binding, "info"));
  void *fn = lookup(binding, "fn");
  ASSERT_TRUE(v && info && fn);
  EXPECT_EQ(rt_info_of(v), info);
  EXPECT_EQ(info->kind, RT_FUN);
  EXPECT_EQ(info->arity, arity);
  EXPECT_EQ(info->flags, 0u);
  EXPECT_EQ(info->args, std::string(arity, 'p'));
  EXPECT_EQ(info->ptag, RT_FUN_PTAG(arity));
  EXPECT_EQ(reinterpret_cast<void *>(info->entry), fn);
  EXPECT_EQ(info->name, "quon-prim:Quon.Classes." + binding);
}

// The names written out: the family read back from the library's symbols
// is the one these rows give.
TEST(ConstraintTuples, NamesAreTheDocumentedOnes) {
  const struct {
    int n;
    const char *con, *instance;
    std::vector<const char *> selectors;  // first and last
  } rows[] = {
      {0, "CUnit", "CUnit@", {}},
      {1, "CSolo", "CSolo@a", {"$p0CSolo"}},
      {2, "CTuple2", "CTuple2@c1,c2", {"$p0CTuple2", "$p1CTuple2"}},
      {3, "CTuple3", "CTuple3@c1,c2,c3", {"$p0CTuple3", "$p2CTuple3"}},
      {10, "CTuple10", "CTuple10@c1,c2,c3,c4,c5,c6,c7,c8,c9,c10", {"$p0CTuple10", "$p9CTuple10"}},
      {64, "CTuple64",
       "CTuple64@c1,c2,c3,c4,c5,c6,c7,c8,c9,c10,c11,c12,c13,c14,c15,c16,c17,c18,c19,c20,c21,c22,c23,c24,c25,c26,c27,c28,c29,c30,c31,c32,c33,c34,c35,c36,c37,c38,c39,c40,c41,c42,c43,c44,c45,c46,c47,c48,c49,c50,c51,c52,c53,c54,c55,c56,c57,c58,c59,c60,c61,c62,c63,c64",
       {"$p0CTuple64", "$p63CTuple64"}},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.con);
    EXPECT_EQ(con_name(r.n), r.con);
    EXPECT_NE(lookup(r.con, "con"), nullptr);
    EXPECT_EQ(family().instances[r.con], std::vector<std::string>{r.instance});
    EXPECT_NE(lookup(r.instance, "val"), nullptr);
    for (const char *sel : r.selectors) EXPECT_NE(lookup(sel, "val"), nullptr) << sel;
    auto &sels = family().selectors[r.con];
    EXPECT_EQ(sels.size(), size_t(r.n));
    if (r.n > 0) EXPECT_EQ(sels.begin()->second, r.selectors.front());
    if (r.n > 0) EXPECT_EQ(sels.rbegin()->second, r.selectors.back());
  }
}

TEST(ConstraintTuples, EveryExportExistsUnderItsName) {
  for (int n = 0; n <= 64; n++) {
    SCOPED_TRACE(n);
    auto *con = static_cast<const rt_info *>(lookup(con_name(n), "con"));
    ASSERT_NE(con, nullptr);
    EXPECT_EQ(con->kind, RT_CON);
    EXPECT_EQ(con->tag, 0u);
    EXPECT_EQ(con->ptag, 1u);
    EXPECT_EQ(con->ptrs, unsigned(n));
    EXPECT_EQ(con->nptrs, 0u);
    EXPECT_EQ(con->name, "quon-prim:Quon.Classes." + con_name(n));
    if (n == 0) continue;
    expect_function(con_name(n), n);
    expect_function(instance_name(n), n);
    for (int k = 0; k < n; k++) expect_function(selector_name(n, k), 1);
    EXPECT_EQ(family().selectors[con_name(n)].size(), size_t(n)) << "selectors beyond the members";
  }
  // Nothing outside the family.
  for (const char *absent : {"$p0CUnit", "CTuple0", "CTuple1", "CTuple65", "$p0CTuple1",
                             "$p64CTuple64", "$p0CTuple65"})
    EXPECT_EQ(lookup(absent, "val"), nullptr) << absent;
  EXPECT_EQ(lookup("CUnit", "info"), nullptr);  // a constant, not a function
}

TEST(ConstraintTuples, CUnitIsStatic) {
  rt_regs *R = rt_self();
  auto *con = static_cast<const rt_info *>(lookup("CUnit", "con"));
  auto *constant = static_cast<rt_obj *>(lookup("CUnit", "val"));
  auto *instance = static_cast<rt_obj *>(lookup("CUnit@", "val"));
  auto *table = static_cast<const rt_word *>(lookup("CUnit", "tbl"));
  ASSERT_TRUE(constant && instance && table);
  EXPECT_NE(constant, instance);  // two static objects of the one constructor
  for (rt_obj *o : {constant, instance}) {
    EXPECT_EQ(rt_info_of(o), con);
    rt_word r = rt_eval(R, rt_ref(o, 0));
    EXPECT_EQ(r, rt_ref(o, 1));
  }
  EXPECT_EQ(table[0], rt_ref(constant, 1));
}

// Every size, built by the constructor function and by the instance: fields
// hold the arguments as passed, and every selector returns its own member,
// evaluated, having run that member's computation and no other one.
TEST(ConstraintTuples, EverySelectorReturnsItsOwnMember) {
  rt_regs *R = rt_self();
  for (int n = 1; n <= 64; n++) {
    SCOPED_TRACE(n);
    std::vector<probe::Counter> runs(n);
    probe::Refs values(n), members(n);
    for (int k = 0; k < n; k++) {
      values[k] = quon_mk_int(n * 100 + k);
      members[k] = probe::counting(R, values[k], runs[k]);
    }
    rt_word by_con = rt_apply(R, value(con_name(n)), n, members.data());
    rt_word by_inst = rt_apply(R, value(instance_name(n)), n, members.data());
    rt_word again = rt_apply(R, value(con_name(n)), n, members.data());
    for (rt_word r : {by_con, by_inst, again}) {
      EXPECT_EQ(rt_tag_bits(r), 1u);
      EXPECT_EQ(rt_info_ref(r), lookup(con_name(n), "con"));
      for (int k = 0; k < n; k++) ASSERT_EQ(rt_field(r, k), members[k]) << k;
    }
    EXPECT_FALSE(probe::same_object(by_con, by_inst));
    EXPECT_FALSE(probe::same_object(by_con, again));
    for (int k = 0; k < n; k++) {
      rt_word got = select(R, n, k, by_con);
      EXPECT_TRUE(probe::same_object(got, values[k])) << k;
      EXPECT_EQ(rt_tag_bits(got), 1u);
      for (int j = 0; j < n; j++) ASSERT_EQ(runs[j].runs, j <= k ? 1 : 0) << k << " " << j;
    }
    // Selected again, through the other record: the members are shared and
    // were computed once.
    for (int k = 0; k < n; k++)
      EXPECT_TRUE(probe::same_object(select(R, n, k, by_inst), values[k]));
    for (int k = 0; k < n; k++) EXPECT_EQ(runs[k].runs, 1);
  }
}

TEST(ConstraintTuples, ArgumentsArriveInOrderThroughPartialApplication) {
  rt_regs *R = rt_self();
  probe::Refs members;
  for (int k = 0; k < 9; k++) members.push_back(quon_mk_int(k));
  for (const std::string &f : {con_name(9), instance_name(9)}) {
    rt_word p = rt_apply(R, value(f), 3, members.data());
    EXPECT_EQ(rt_info_ref(p)->kind, RT_PAP);
    rt_word r = rt_apply(R, p, 6, members.data() + 3);
    for (int k = 0; k < 9; k++) EXPECT_EQ(rt_field(r, k), members[k]) << f << " " << k;
  }
}

// Selectors at the edges of the family on records whose other members fail.
TEST(ConstraintTuples, OtherMembersAreNeverTouched) {
  rt_regs *R = rt_self();
  struct Case {
    int n, k;
  } cases[] = {{1, 0}, {3, 0}, {64, 0}, {64, 63}, {64, 31}};
  for (auto c : cases) {
    SCOPED_TRACE(selector_name(c.n, c.k));
    probe::Refs members;
    for (int k = 0; k < c.n; k++) members.push_back(probe::failing(R, k));
    rt_word want = quon_mk_int(7);
    members[c.k] = want;
    rt_word r = rt_apply(R, value(con_name(c.n)), c.n, members.data());
    EXPECT_EQ(select(R, c.n, c.k, r), want);
  }
}

TEST(ConstraintTuples, AnUntaggedRecordIsComputedOnce) {
  rt_regs *R = rt_self();
  rt_word members[2] = {quon_mk_int(1), quon_mk_int(2)};
  rt_word record = rt_apply(R, value("CTuple2"), 2, members);
  probe::Counter c;
  rt_word suspended = probe::counting(R, record, c);
  EXPECT_EQ(select(R, 2, 1, suspended), members[1]);
  EXPECT_EQ(select(R, 2, 0, suspended), members[0]);
  EXPECT_EQ(c.runs, 1);
}

// A suspended computation that must not run.
RT_ENTRY(never_entry) {
  ADD_FAILURE() << "an evaluated record was entered";
  return 0;
}
const rt_info never_info = {never_entry, "quon-test:never", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};

TEST(ConstraintTuples, ATaggedRecordIsReadWithoutLookingAtItsDescriptor) {
  rt_regs *R = rt_self();
  // An object whose descriptor says "suspended" but whose reference says
  // "evaluated record": the selector trusts the reference.
  rt_word member = quon_mk_int(5);
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 2);
  o->info = RT_DESC(never_info);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[0] = 0;  // unevaluated
  o->p[1] = member;
  EXPECT_EQ(select(R, 2, 1, rt_ref(o, 1)), member);
}

TEST(ConstraintTuples, FailuresReachTheCallerUnchanged) {
  rt_regs *R = rt_self();
  rt_word members[3] = {quon_mk_int(0), probe::failing(R, 41), quon_mk_int(2)};
  rt_word record = rt_apply(R, value("CTuple3"), 3, members);
  EXPECT_RAISES_PROBE(R, select(R, 3, 1, record), 41);
  EXPECT_RAISES_PROBE(R, select(R, 3, 1, record), 41);  // raising ever after
  EXPECT_EQ(select(R, 3, 2, record), members[2]);
  // A failing record, and a failing record of the one-member class.
  EXPECT_RAISES_PROBE(R, select(R, 3, 0, probe::failing(R, 42)), 42);
  rt_word solo = rt_apply(R, value("CSolo"), 1, &members[1]);
  EXPECT_RAISES_PROBE(R, select(R, 1, 0, solo), 41);
}

TEST(ConstraintTuples, SelectionAllocatesNothing) {
  rt_regs *R = rt_self();
  probe::Counter c;
  rt_word members[2] = {quon_mk_int(0), probe::counting(R, quon_mk_int(1), c)};
  rt_word record = rt_apply(R, value("CTuple2"), 2, members);
  rt_word sel = value("$p1CTuple2");
  uint64_t before = R->alloc_bytes;
  rt_ap1(R, sel, record, 0, 0, 0);  // evaluates the member
  rt_ap1(R, sel, record, 0, 0, 0);  // finds it evaluated
  EXPECT_EQ(R->alloc_bytes, before);
  EXPECT_EQ(c.runs, 1);
}

// The selector hands the member's evaluation over as a tail call: the
// member's computation runs at exactly the stack depth it has when the
// selector's caller evaluates the member itself.
void *member_frame;
RT_ENTRY(frame_entry) {
  member_frame = __builtin_frame_address(0);
  return rt_obj_of(self)->p[1];
}
const rt_info frame_info = {frame_entry, "quon-test:frame", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

__attribute__((noinline)) void *frame_of(rt_regs *R, rt_fn f, rt_word self, rt_word a0) {
  rt_fn volatile call = f;
  call(R, self, a0, 0, 0, 0);
  return member_frame;
}

TEST(ConstraintTuples, TheMemberIsEvaluatedByATailCall) {
  rt_regs *R = rt_self();
  rt_word v = quon_mk_int(3);
  rt_word direct = rt_thunk(R, &frame_info, &v, 1);
  void *direct_frame = frame_of(R, rt_ap_0_fast, direct, 0);
  for (int n : {1, 2, 64}) {
    probe::Refs members(n, v);
    members[n - 1] = rt_thunk(R, &frame_info, &v, 1);
    rt_word record = rt_apply(R, value(con_name(n)), n, members.data());
    auto sel = reinterpret_cast<rt_fn>(lookup(selector_name(n, n - 1), "fn"));
    rt_word self = value(selector_name(n, n - 1));
    EXPECT_EQ(frame_of(R, sel, self, record), direct_frame) << n;
  }
}

}  // namespace
