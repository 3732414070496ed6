// genwrappers: turns the wrapper table (tools/primops.tsv) into the module
// Quon.PrimopWrappers: one static function value per row.
//
//   genwrappers [--native-support] <primops.tsv> <out.c> <out.cpp> <out.exports> <out.syms>
//
// out.c holds the static data (descriptor "info", static function value
// "val"); out.cpp the code ("fn").  Each row's code is, by its "how" column:
//   inline, nusk, libm, libc  the body expression, its value stored as the results
//   rt                  a guaranteed tail call of the runtime entry
// and a row not real yet (or a nusk row built without the native support
// functions, --native-support absent) ends the process with
// "not implemented: <name>".  Symbols use the runtime's one encoding.
// out.syms documents every wrapper for the reference page: arity, argument
// and result kinds, IO action or transaction, and the row's meaning.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "genout.h"
#include "gentable.h"
#include "quon/rt/core.h"
#include "quon/rt/symbols.h"

namespace {

const char *kPackage = "quon-prim";
const char *kModule = "Quon.PrimopWrappers";

struct Row {
  int line;
  std::string name, family, group, args, results, how, target, real, body, meaning;
};

genout::Exports exported{"genwrappers", kPackage, kModule};

using genout::c_string;

std::vector<Row> read_table(const std::string &file) {
  const gentable::Table table = gentable::read(file, gentable::Cells::Tabs);
  std::vector<Row> rows;
  std::set<std::string> seen;
  for (const gentable::Row &line : table.rows) {
    const std::vector<std::string> &cells = line.cells;
    auto fail = [&](const std::string &what) { table.fail(line, what); };
    if (cells.size() != 10) fail("expected 10 tab-separated cells");
    Row r{line.line, cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7], cells[8], cells[9]};
    if (r.meaning.empty()) fail("a wrapper needs its meaning");
    if (r.args.empty()) fail("a wrapper takes at least one argument");
    if (!seen.insert(r.name).second) fail("duplicate wrapper " + r.name);
    if (r.args.find_first_not_of("pwfdv") != std::string::npos) fail("bad argument kinds");
    if (r.results.find_first_not_of("pwfd") != std::string::npos && r.results != "!") fail("bad result kinds");
    if (r.args.size() > 7 || r.results.size() > RT_MAX_RETS) fail("too many arguments or results");
    if (r.how != "inline" && r.how != "rt" && r.how != "nusk" && r.how != "libm" && r.how != "libc")
      fail("bad how: " + r.how);
    if (r.real != "yes" && r.real != "no") fail("real must be yes or no");
    if (r.real == "yes") {
      if (r.how == "rt") {
        if (r.target.rfind("rt_", 0) != 0) fail("rt rows name their runtime entry");
      } else {
        if (r.body.empty()) fail("a real row needs a body");
        // The body calls what the row names ("memmove/memcpy": both).
        std::istringstream callees(r.target);
        for (std::string callee; std::getline(callees, callee, '/');)
          if (r.how != "inline" && r.body.find(callee + "(") == std::string::npos)
            fail("the body does not call " + callee);
      }
    }
    rows.push_back(r);
  }
  return rows;
}

// Value arguments: the kinds without the state token.
std::string values(const Row &r) {
  std::string v;
  for (char k : r.args)
    if (k != 'v') v += k;
  return v;
}

// The register or spill slot of value argument i.
std::string slot(size_t i) {
  return i < 4 ? "a" + std::to_string(i) : "R->args[" + std::to_string(i) + "]";
}

// The C name under which generated code declares a runtime entry; the ELF
// name, with its '#', is given by an assembler label.
std::string entry_name(const std::string &target) {
  std::string o = "entry_";
  for (unsigned char ch : target) {
    char hex[4];
    if (isalnum(ch)) o += static_cast<char>(ch);
    else snprintf(hex, sizeof hex, "_%02x", ch), o += hex;
  }
  return o;
}

std::string out_fn(char k) { return k == 'f' ? "out_f" : k == 'd' ? "out_d" : "out_w"; }

void emit_code(std::ostream &o, const Row &r, bool native) {
  const std::string fn = exported.symbol(r.name, "fn");
  const std::string v = values(r);
  o << "\n/* " << r.name << " */\n";
  bool real = r.real == "yes" && (r.how != "nusk" || native);
  if (!real) {
    o << "QN_EXPORT RT_ENTRY(" << fn << ") {\n"
      << "  [[clang::musttail]] return rt_panic(R, (rt_word)" << c_string("not implemented: " + r.name)
      << ", 0, 0, 0, 0);\n}\n";
    return;
  }
  if (r.how == "rt") {
    // Runtime entries take their first operand in self, the rest in a0..a3.
    o << "QN_EXPORT RT_ENTRY(" << fn << ") {\n  [[clang::musttail]] return "
      << entry_name(r.target) << "(R";
    for (size_t i = 0; i < 5; i++) o << ", " << (i < v.size() ? slot(i) : "0");
    o << ");\n}\n";
    return;
  }
  static const char *names[] = {"x", "y", "z", "u", "t", "s", "q"};
  o << "QN_EXPORT RT_ENTRY(" << fn << ") {\n";
  for (size_t i = 0; i < v.size(); i++) {
    const char *type = v[i] == 'f' ? "float" : v[i] == 'd' ? "double" : "uint64_t";
    std::string from = v[i] == 'f' ? "rt_w_float(" + slot(i) + ")"
                       : v[i] == 'd' ? "rt_w_double(" + slot(i) + ")"
                                     : slot(i);
    o << "  const " << type << " " << names[i] << " = " << from << ";\n";
  }
  const std::string &k = r.results;
  if (k.empty()) {
    o << "  (void)(" << r.body << ");\n  return 0;\n}\n";
  } else if (k.size() == 1) {
    o << "  return " << out_fn(k[0]) << "(" << r.body << ");\n}\n";
  } else {
    o << "  const auto r_ = " << r.body << ";\n";
    for (size_t i = 1; i < k.size(); i++)
      o << "  R->ret[" << i << "] = " << out_fn(k[i]) << "(std::get<" << i << ">(r_));\n";
    o << "  return " << out_fn(k[0]) << "(std::get<0>(r_));\n}\n";
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool native = false;
  int a = 1;
  if (a < argc && std::string(argv[a]) == "--native-support") native = true, a++;
  if (argc - a != 5) {
    std::cerr << "usage: genwrappers [--native-support] <primops.tsv> <out.c> <out.cpp> <out.exports> <out.syms>\n";
    return 2;
  }
  const std::vector<Row> rows = read_table(argv[a]);
  const std::string src = gentable::name(argv[a]);

  std::ostringstream c, cpp;
  c << "/* Generated by genwrappers from " << src << "; do not edit. */\n"
    << "/* Quon.PrimopWrappers: descriptors and static function values. */\n"
    << "#include \"quon/export.h\"\n";
  for (const Row &r : rows) {
    int flags = r.args.find('v') != std::string::npos ? RT_F_TOKEN : 0;
    // The encoded symbols of a binding differ only in their last part
    // (..._<kind>): QN_FUN_VALUE pastes _info and _val to the rest.  Both
    // join the export list, so the library's export check would refuse
    // other names.
    exported.symbol(r.name, "info"), exported.symbol(r.name, "val");
    const std::string fn = exported.symbol(r.name, "fn"), stem = fn.substr(0, fn.size() - 3);
    c << "\n/* " << r.name << " */\n"
      << "QN_EXPORT RT_ENTRY(" << fn << ");\n"
      << "QN_FUN_VALUE(QN_EXPORT, " << stem << ", " << fn << ", " << exported.description(r.name) << ", "
      << c_string(r.args) << ", " << r.args.size() << ", " << (flags ? "RT_F_TOKEN" : "0") << ");\n";
  }

  cpp << "// Generated by genwrappers from " << src << "; do not edit.\n"
      << "// Quon.PrimopWrappers: the code of every wrapper.\n"
      << "#include \"Quon/PrimopWrappers.h\"\n#include \"quon/export.h\"\n";
  if (native) cpp << "extern \"C\" {\n#include \"quon/nusk.h\"\n}\n";
  cpp << "\nusing namespace pw;\n\nextern \"C\" {\n";
  // The runtime entries that real rows hand over to ('#' is in their names).
  std::set<std::string> declared;
  for (const Row &r : rows)
    if (r.how == "rt" && r.real == "yes" && declared.insert(r.target).second)
      cpp << "RT_ENTRY(" << entry_name(r.target) << ") __asm__(" << c_string(r.target) << ");\n";
  for (const Row &r : rows) emit_code(cpp, r, native);
  cpp << "\n}  // extern \"C\"\n";

  genout::Documents doc("genwrappers", kPackage);
  doc.module(kModule);
  for (const Row &r : rows) {
    std::string flags;
    if (r.args.find('v') != std::string::npos) flags += r.group == "transaction" ? " transaction" : " token";
    flags += " results=" + (r.results.empty() ? std::string("-") : r.results);
    doc.row("function " + r.name + " - " + std::to_string(r.args.size()) + " " + r.args + flags, r.meaning);
  }

  return genout::write_if_changed(argv[a + 1], c.str()) && genout::write_if_changed(argv[a + 2], cpp.str()) &&
                 exported.write(argv[a + 3]) && doc.write(argv[a + 4])
             ? 0
             : 1;
}
