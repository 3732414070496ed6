// The base library's records: exit codes, source locations, call stacks,
// versions, and the type representations handed to the internal layer.
#include "nulva.h"
#include "quon/abi.h"

using namespace nt;

namespace {

// Fetches a constructor's info from quon-internal by module and name, so the values built here
// have the layout that the library's instances read.
const rt_info &internal_con(const char *module, const char *con) {
  return *static_cast<const rt_info *>(quon_lookup("quon-internal", module, con, "con"));
}
// kTag0 and kTag1 are used below as the two ExitCode constructors: the first with no fields, the
// second with the status. kFrozen wraps one call stack. kVersion holds the branch list and the tag
// list.
constexpr rt_info kTag0 = {nullptr, "quon-test:Base.Tag0", nullptr, 0, 0, RT_CON, 1, 0, 0, 0};
constexpr rt_info kTag1 = {nullptr, "quon-test:Base.Tag1", nullptr, 1, 0, RT_CON, 2, 0, 0, 1};
constexpr rt_info kFrozen = {nullptr, "quon-test:Base.FreezeCallStack", nullptr, 1, 0, RT_CON, 3, 0, 0, 2};
constexpr rt_info kVersion = {nullptr, "quon-test:Base.Version", nullptr, 2, 0, RT_CON, 1, 0, 0, 0};

// Each field the helpers make is a logged suspended computation, so the log shows which fields an
// instance evaluated and in what order.
struct Records : ::testing::Test {
  rt_regs *R = rt_self();
  Log log;
  rt_word i(const std::string &name, int64_t v) { return logged(R, log, name, quon_mk_int(v)); }
  // The whole character list is one logged computation and its characters are already evaluated,
  // so a string shows up once in the log, when its spine is first evaluated.
  rt_word s(const std::string &name, const char *text) {
    Refs chars;
    for (const char *c = text; *c; c++) chars.push_back(quon_mk_char(*c));
    return logged(R, log, name, list(R, chars));
  }
  rt_word con(const rt_info &c, const Refs &f) { return rt_con(R, &c, f.data(), f.size()); }
  // Seven fields in order: package, module, file, then start line, start column, end line and end
  // column, each logged under the prefix p; a nonzero line_value replaces the logged start line.
  rt_word srcloc(const std::string &p, rt_word line_value = 0) {
    return con(internal_con("Quon.Internal.Stack", "SrcLoc"),
               {s(p + "pkg", "p"), s(p + "mod", "M"), s(p + "file", "f"),
                line_value ? line_value : i(p + "l1", 1), i(p + "c1", 2), i(p + "l2", 3), i(p + "c2", 4)});
  }
  // One stack entry: the function's name, its location, then the rest of the stack.
  rt_word push(const std::string &p, rt_word rest) {
    return con(internal_con("Quon.Internal.Stack", "PushCallStack"), {s(p + "name", "f"), srcloc(p), rest});
  }
  rt_word empty() { return con(internal_con("Quon.Internal.Stack", "EmptyCallStack"), {}); }
};

TEST_F(Records, SourceLocationsNumbersBeforeStrings) {
  EXPECT_EQ(apply(R, nv("NFData@SrcLoc"), {srcloc("")}), unit());
  // The numbers come after the strings in the record but are logged first.
  EXPECT_EQ(log, (Log{"l1", "c1", "l2", "c2", "pkg", "mod", "file"}));
  // A failing end column and a failing package: the column's failure.
  rt_word bad = con(internal_con("Quon.Internal.Stack", "SrcLoc"),
                    {probe::failing(R, 1), s("", "M"), s("", "f"), quon_mk_int(1), quon_mk_int(2),
                     quon_mk_int(3), probe::failing(R, 2)});
  // Both the package (id 1) and the end column (id 2) fail, and id 2 is raised because the numbers
  // are completed before any string.
  EXPECT_RAISES_PROBE(R, apply(R, nv("NFData@SrcLoc"), {bad}), 2);
}

TEST_F(Records, CallStacksEntryByEntry) {
  // Entry a, then a frozen layer, then entry b. Each entry's name and location are logged before
  // the next entry, and the frozen layer logs nothing of its own.
  EXPECT_EQ(apply(R, nv("NFData@CallStack"), {push("a.", con(kFrozen, {push("b.", empty())}))}), unit());
  EXPECT_EQ(log, (Log{"a.name", "a.l1", "a.c1", "a.l2", "a.c2", "a.pkg", "a.mod", "a.file", "b.name",
                      "b.l1", "b.c1", "b.l2", "b.c2", "b.pkg", "b.mod", "b.file"}));
  EXPECT_EQ(apply(R, nv("NFData@CallStack"), {con(kFrozen, {empty()})}), unit());
  // 100,000 entries in constant native stack.
  probe::on_small_stack(256 * 1024, [] {
    // The lambda captures nothing, so it fetches its own registers and constructors.
    rt_regs *R = rt_self();
    auto &push_con = internal_con("Quon.Internal.Stack", "PushCallStack");
    auto &loc_con = internal_con("Quon.Internal.Stack", "SrcLoc");
    rt_word loc_fields[7] = {quon_nil(), quon_nil(), quon_nil(), quon_mk_int(1), quon_mk_int(1),
                             quon_mk_int(1), quon_mk_int(1)};
    rt_word stack = rt_con(R, &internal_con("Quon.Internal.Stack", "EmptyCallStack"), nullptr, 0);
    // Built from the empty end outward, so the last entry pushed is the outermost one. Every field
    // is already evaluated, so the walk is tested only on depth.
    for (int k = 0; k < 100000; k++) {
      rt_word f[3] = {quon_nil(), rt_con(R, &loc_con, loc_fields, 7), stack};
      stack = rt_con(R, &push_con, f, 3);
    }
    EXPECT_EQ(apply(R, nv("NFData@CallStack"), {stack}), unit());
  });
}

TEST_F(Records, ExitCodesAndVersions) {
  EXPECT_EQ(apply(R, nv("NFData@ExitCode"), {con(kTag0, {})}), unit());
  // The field-less code needs only evaluation; the one with a status completes it, and that is the
  // only log entry.
  EXPECT_EQ(apply(R, nv("NFData@ExitCode"), {con(kTag1, {i("status", 3)})}), unit());
  EXPECT_EQ(log, (Log{"status"}));
  log.clear();
  rt_word version = con(kVersion, {list(R, {i("1", 1), i("2", 2)}),
                                   list(R, {s("tag1", "ab"), probe::failing(R, 4), s("tag3", "c")})});
  // Branch [1,2], then tags "ab", a failure, "c". The log shows both numbers and the first tag but
  // not tag3, so the branch comes before the tags and the tags go in order.
  EXPECT_RAISES_PROBE(R, apply(R, nv("NFData@Version"), {version}), 4);
  EXPECT_EQ(log, (Log{"1", "2", "tag1"}));
}

TEST_F(Records, TypeRepresentationsCompletely) {
  // A TyCon whose module and name hold suspended character lists.
  auto &trnamed = *static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "TrNameD", "con"));
  auto &module_con = *static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "Module", "con"));
  auto &tycon_con = *static_cast<const rt_info *>(quon_lookup("quon-prim", "Quon.Types", "TyCon", "con"));
  rt_word module = con(module_con, {con(trnamed, {s("pkg", "p")}), con(trnamed, {s("mod", "M")})});
  rt_word kind = prim("Quon.Types", "kind:Type");
  // Only the module and the name are logged computations; the kind and the plain words after it
  // add nothing to the log.
  rt_word tycon_f[6] = {logged(R, log, "module", module), con(trnamed, {s("name", "T")}), kind, 1, 2, 0};
  rt_word tycon = rt_con(R, &tycon_con, tycon_f, 6);
  EXPECT_EQ(apply(R, nv("NFData@Module"), {module}), unit());
  EXPECT_EQ(log, (Log{"pkg", "mod"}));
  log.clear();
  // The module's strings were already evaluated by the previous call, so only "module" and "name"
  // are logged here.
  EXPECT_EQ(apply(R, nv("NFData@TyCon"), {tycon}), unit());
  EXPECT_EQ(log, (Log{"module", "name"}));
  // TrApp (TrTyCon T []) (TrTyCon T [SomeTypeRep (TrTyCon T [])]).
  log.clear();
  // A TrTyCon of the same tycon, the given argument list, and two plain words.
  auto tr = [&](rt_word args) {
    rt_word f[4] = {tycon, args, 1, 2};
    return rt_con(R, &internal_con("Quon.Internal.Typeable", "TrTyCon"), f, 4);
  };
  rt_word some = con(internal_con("Quon.Internal.Typeable", "SomeTypeRep"), {logged(R, log, "arg", tr(quon_nil()))});
  rt_word app_f[4] = {tr(quon_nil()), tr(list(R, {some})), 3, 4};
  rt_word app = rt_con(R, &internal_con("Quon.Internal.Typeable", "TrApp"), app_f, 4);
  // The walk reaches the argument inside the list, which logs "arg". The SomeTypeRep call over the
  // same app finds it already evaluated, so the log keeps one entry.
  EXPECT_EQ(apply(R, nv("NFData@TypeRep"), {app}), unit());
  EXPECT_EQ(apply(R, nv("NFData@SomeTypeRep"), {con(internal_con("Quon.Internal.Typeable", "SomeTypeRep"), {app})}), unit());
  EXPECT_EQ(log, (Log{"arg"}));
  EXPECT_RAISES_PROBE(R, apply(R, nv("NFData@TypeRep"), {probe::failing(R, 5)}), 5);
}

}  // namespace
