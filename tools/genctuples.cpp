// genctuples: writes the constraint tuples of Quon.Classes as one C file:
// for every size n from 0 to 64 the record constructor, and for n >= 1 the
// constructor function, the one instance and the n member selectors.
//
// The family, by number of members n:
//   n = 0   CUnit: a constructor without fields, its static value "CUnit",
//           the static record of its instance "CUnit@" and the one-value
//           table "CUnit"; no constructor function, no selector.
//   n = 1   CSolo, members written a.
//   n >= 2  CTuple<n>, members written c1..c<n>.
// Exports of a size n >= 1 (S the constructor's name):
//   con  S                   the record constructor (tag 0, n fields)
//   info/val/fn  S           the constructor function, arity n
//   info/val/fn  S@<members> the instance ("CTuple3@c1,c2,c3"), arity n
//   info/val/fn  $p<k>S      the selector of member k (0-based), arity 1
// Every selector of member k shares one piece of code (its fn symbol is an
// alias): selectors differ only in k.
//
// Usage: genctuples <out.c> <out.exports> <out.syms> (the reference rows)
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "genout.h"
#include "quon/rt/core.h"
#include "quon/rt/symbols.h"

namespace {

constexpr int kMaxMembers = 64;
const char *kPackage = "quon-prim";
const char *kModule = "Quon.Classes";

genout::Exports exported{"genctuples", kPackage, kModule};
genout::Documents doc("genctuples", kPackage);

std::string con_name(int n) {
  return n == 0 ? "CUnit" : n == 1 ? "CSolo" : "CTuple" + std::to_string(n);
}

std::string instance_name(int n) {
  std::string s = con_name(n) + "@";
  if (n == 1) return s + "a";
  for (int i = 1; i <= n; i++) s += (i > 1 ? ",c" : "c") + std::to_string(i);
  return s;
}

// The generated file: names first (local C name -> encoded symbol), then the
// definitions that use them.
struct Out {
  std::ostringstream names, defs;
  // Declares local `local` as the export (binding, kind).
  void name(const std::string &local, const std::string &binding, const char *kind) {
    names << "#define " << local << " " << exported.symbol(binding, kind) << "\n";
  }
};

// A static function value of `arity` reference arguments whose code is
// `code`; its fn symbol is an alias of that code.
void function_value(Out &o, const std::string &local, const std::string &binding,
                    const std::string &code, int arity) {
  o.name(local + "_info", binding, "info");
  o.name(local + "_val", binding, "val");
  o.name(local + "_fn", binding, "fn");
  o.defs << "extern RT_ENTRY(" << local << "_fn) __attribute__((alias(\"" << code << "\")));\n"
         << "QN_FUN_VALUE(, " << local << ", " << local << "_fn, " << exported.description(binding)
         << ", \"" << std::string(arity, 'p') << "\", " << arity << ", 0);\n";
}

void unit(Out &o) {
  o.name("CUnit_con", "CUnit", "con");
  o.name("CUnit_val", "CUnit", "val");
  o.name("CUnit_tbl", "CUnit", "tbl");
  o.name("CUnit_inst_val", instance_name(0), "val");
  o.defs << "\n/* ---- CUnit: no members; its values are static, nothing builds one. */\n"
         << "RT_CON_INFO(CUnit_con, " << exported.description("CUnit") << ", 0, 1, 0, 0);\n"
         << "RT_STATIC0(CUnit_val, CUnit_con);\n"
         << "RT_STATIC0(CUnit_inst_val, CUnit_con);\n"
         << "const rt_word CUnit_tbl[1] = {RT_SREF(CUnit_val, 1)};\n";
  doc.row("constructor CUnit -", "The descriptor of `CUnit`, the constraint tuple of no members.");
  doc.row("value CUnit -", "The static `CUnit` record.");
  doc.row("table CUnit -", "The one-value table of `CUnit`.");
  doc.row("value " + instance_name(0) + " -", "The one instance of `CUnit`: the static `CUnit` record.");
}

void tuple(Out &o, int n) {
  std::string s = con_name(n);
  o.name(s + "_con", s, "con");
  o.defs << "\n/* ---- " << s << ": " << n << (n == 1 ? " member" : " members") << " */\n"
         << "RT_CON_INFO(" << s << "_con, " << exported.description(s) << ", 0, 1, " << n << ", 0);\n"
         << "static CT_BUILDER(" << s << "_build, " << s << "_con, " << n << ")\n";
  function_value(o, s, s, s + "_build", n);
  function_value(o, s + "_inst", instance_name(n), s + "_build", n);
  for (int k = 0; k < n; k++)
    function_value(o, "p" + std::to_string(k) + "_" + s, "$p" + std::to_string(k) + s,
                   "ct_select_" + std::to_string(k), 1);
  std::string args = std::to_string(n) + " " + std::string(n, 'p');
  std::string members = n == 1 ? "1 member" : std::to_string(n) + " members";
  doc.row("constructor " + s + " -", "The descriptor of `" + s + "`, the record of a constraint tuple of " + members + ".");
  doc.row("function " + s + " - " + args, "Builds a `" + s + "` record from its " + members + "' records.");
  doc.row("function " + instance_name(n) + " - " + args,
          "The one instance of `" + s + "`: a record of the " + members + "' records.");
  for (int k = 0; k < n; k++)
    doc.row("function $p" + std::to_string(k) + s + " - 1 p",
            "Evaluates a `" + s + "` record; its member " + std::to_string(k) + " (from 0), evaluated.");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: genctuples <out.c> <out.exports> <out.syms>\n";
    return 2;
  }
  Out o;
  doc.module(kModule);
  o.defs << "\n/* ---- selector code, one per member position */\n";
  for (int k = 0; k < kMaxMembers; k++)
    o.defs << "static CT_SELECTOR(ct_select_" << k << ", " << k << ")\n";
  unit(o);
  for (int n = 1; n <= kMaxMembers; n++) tuple(o, n);

  std::ostringstream f;
  f << "/* Generated by genctuples; do not edit.\n"
       " * Quon.Classes: the constraint tuples CUnit, CSolo and CTuple2..CTuple"
    << kMaxMembers
    << ": record\n"
       " * constructors, constructor functions, instances and member selectors. */\n"
       "#include \"quon/export.h\"\n"
       "#include \"Quon/Classes/ConstraintTuples.h\"\n\n"
       "/* ---- exported names; the library is built with hidden visibility */\n"
    << o.names.str() << "#pragma GCC visibility push(default)\n"
    << o.defs.str() << "#pragma GCC visibility pop\n";
  return genout::write_if_changed(argv[1], f.str()) && exported.write(argv[2]) &&
                 doc.write(argv[3])
             ? 0
             : 1;
}
