// gensyms: a module's export table in, its declarations, descriptors,
// static values and symbol names out.
//
// Table (Module.syms), one row a line, read by the generators' one table
// reader (tools/gentable.h: '#' starts a comment line, blanks separate the
// cells, the meaning follows "--"):
//   package <package id>
//   module  <Module.Name>     after the package line, before the rows
//   include <header>          the generated descriptors include it (for the
//                             constants a constructor row names)
//   function <binding> <local> <arity> <kinds> [token|transaction|zero-width]
//            [results=<kinds>] [hidden|value-only]
//       local_info, local_val (a static function value), code local_fn;
//       kinds is one of p w f d v per argument, as many as the arity;
//       token: one of the arguments (a v) is the state token of an IO
//       action; transaction: of a transaction; zero-width: a v argument
//       that carries nothing (a function, not an action), taken like a token
//       results: the result kinds (p w f d), the new state token left out,
//       '-' for none, '!' when it never returns (it raises); p when absent.
//       Results 2.. of an unboxed tuple come back in R->ret[1..]
//       value-only: only the static value is exported (an instance record
//       that is a function); descriptor and code stay in the library
//       name=<text>: the descriptor names <text> instead of the binding
//       (an instance method exported under a name of its own)
//   constant <binding> <local> [hidden]
//       local_info, local_val (computed on first use by local_fn)
//   constructor <binding> <local> <tag> <ntags> <refs> <words> [extern]
//       the constructor descriptor local_con (refs, words: numbers or C
//       constants of an included header); extern: another generator of the
//       library defines it, the table only declares and documents it
//   value <binding> <local>
//       a static value local_val that the module's code defines
//   descriptor <binding> <local>
//       a descriptor local_info that the module's code defines (a constant
//       whose code stays private to it)
//   table <binding> <local>
//       a value table local_tbl (the static values of a type's nullary
//       constructors, by tag) that the module's code defines
// Every row but a hidden one ends with its meaning, one line after "--":
//   function put put 2 pv token -- Replaces the state.
// Rows of a kind whose meaning follows from the table may leave it out:
// constructor descriptors and value tables, a constructor's builder and
// static value (a row of the same binding as a constructor row), instance
// records and builders (<Class>@<Type>), class record builders (C:<Class>)
// and superclass selectors ($p<n><Class>, counted from one: $p1 to $p9).
//
//   gensyms <in.syms> <out.h> [<out.c>]
//     out.h declares every row's names bound to their encoded symbols;
//     out.c defines the descriptors and static values.
//   gensyms --prefix <p> <out.h> <in.syms>...
//     declarations of every row of the tables under its local name with
//     the prefix, for other libraries' code and for programs (quon/prim.h).
//   gensyms --library <name> --exports <out.map> [--reference <out.md>]
//           [--list <names>]... [--documents <in.syms>]... <in.syms>...
//     the library's version script (exactly its tables' exports and the
//     names the lists hold: its documented C functions, its type records)
//     and its reference page (libraries with tables).  A --documents table
//     is written by a family generator (tuples, wrappers, type records, ...)
//     for the reference only: its rows name no local C names ('-'), and
//     each of its module lines starts the rows of that module.  Every
//     encoded name of the lists must be a row of some table.
//   gensyms --packages <index> <out.h> <out.md>
//     the package identifiers of the installed libraries as macros
//     (quon/packages.h) and as a reference page with each library's
//     pkg-config name, CMake target and file.  The index has a row per
//     library: its target, its pkg-config name, its file (the SONAME), then
//     its own tables, whose package lines name its packages.
//
// Every output is rewritten only when its text changes, so a build that
// regenerates an identical file recompiles nothing.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "genout.h"
#include "gentable.h"
#include "quon/rt/core.h"
#include "quon/rt/symbols.h"

namespace {

enum class Kind { Function, Constant, Constructor, Value, Descriptor, Table };
const char *const kKindNames[] = {"function", "constant", "constructor", "value", "descriptor", "table"};

const char *name_of(Kind k) { return kKindNames[static_cast<int>(k)]; }
std::optional<Kind> kind_of(const std::string &name) {
  for (int k = 0; k < static_cast<int>(std::size(kKindNames)); k++)
    if (name == kKindNames[k]) return static_cast<Kind>(k);
  return std::nullopt;
}

// The symbol kinds a row of each kind defines, in the order they are
// declared; each is the C name <local>_<symbol kind>.
std::vector<const char *> symbol_kinds(Kind k) {
  switch (k) {
    case Kind::Function:
    case Kind::Constant: return {"info", "val", "fn"};
    case Kind::Constructor: return {"con"};
    case Kind::Value: return {"val"};
    case Kind::Descriptor: return {"info"};
    case Kind::Table: return {"tbl"};
  }
  return {};
}

struct Row {
  Kind kind;
  std::string binding, local;
  int arity = 0;
  std::string kinds;
  bool token = false, hidden = false, value_only = false, external = false;
  std::string action;     // "IO action", "transaction" or "" (token rows)
  std::string results = "p";
  std::string doc;        // the meaning, after "--"
  std::string described;  // the binding the descriptor names, when not its own
  std::string tag, ntags, refs, words;
  int line = 0;
};

struct Table {
  std::string path, package, module;
  std::vector<std::string> includes;
  std::vector<Row> rows;
};

std::string encode(const Table &t, const std::string &binding, const char *kind) {
  char sym[2048];
  if (rt_symbol_encode(sym, sizeof sym, t.package.c_str(), t.module.c_str(), binding.c_str(), kind) < 0)
    return "";
  // The name must read back as what it encodes.
  char p[512], m[512], b[1024], k[16];
  if (rt_symbol_decode(sym, p, m, b, k, sizeof p) != 0 || t.package != p || t.module != m ||
      binding != b || std::string(kind) != k)
    return "";
  return sym;
}

// The superclass selectors $p1<Class> .. $p9<Class> count from one; a
// table whose selectors count otherwise ($p0<Class>) writes their meanings.
std::string ordinal(const std::string &n) {
  static const char *names[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
  int i = n.size() == 1 && n[0] >= '1' && n[0] <= '9' ? n[0] - '1' : -1;
  return i >= 0 ? names[i] : "";
}

// A row's meaning: its own line, or the one its kind and name give.
std::string meaning(const Table &t, const Row &r) {
  if (!r.doc.empty()) return r.doc;
  const std::string &b = r.binding;
  auto code = [](const std::string &x) { return "`" + x + "`"; };
  if (r.kind == Kind::Constructor) return "The descriptor of constructor " + code(b) + ".";
  if (r.kind == Kind::Table) return "The static values of " + code(b) + "'s constructors without fields, by tag.";
  bool constructor = std::any_of(t.rows.begin(), t.rows.end(),
                                 [&](const Row &o) { return o.kind == Kind::Constructor && o.binding == b; });
  if (constructor && r.kind == Kind::Value) return "The static " + code(b) + " value.";
  if (constructor && r.kind == Kind::Function)
    return "Builds a " + code(b) + " from its " + (r.arity == 1 ? "field." : std::to_string(r.arity) + " fields.");
  if (r.kind == Kind::Function && b.rfind("C:", 0) == 0)
    return "Builds a " + code(b.substr(2)) + " class record from its superclass records and methods.";
  // $p<n><Class>, $p<n><Class>@<Type>, <Class>@<Type>
  auto at = b.find('@');
  std::string left = b.substr(0, at), type = at == std::string::npos ? "" : b.substr(at + 1);
  if (left.size() > 3 && left.rfind("$p", 0) == 0 && std::isdigit(static_cast<unsigned char>(left[2])) &&
      r.kind == Kind::Function) {
    size_t d = 2;
    while (d < left.size() && std::isdigit(static_cast<unsigned char>(left[d]))) d++;
    std::string n = left.substr(2, d - 2), cls = left.substr(d);
    if (ordinal(n).empty()) return "";
    if (type.empty()) return "Selects the " + ordinal(n) + " superclass record of a " + code(cls) + " record.";
    return "The " + ordinal(n) + " superclass record of the " + code(cls) + " instance of " + code(type) + ".";
  }
  if (!type.empty() && std::isupper(static_cast<unsigned char>(left[0]))) {
    if (r.kind == Kind::Function && !r.value_only)
      return "Builds the " + code(left) + " instance of " + code(type) + " from the records of its constraints.";
    if (r.kind == Kind::Function || r.kind == Kind::Value)
      return "The " + code(left) + " instance of " + code(type) + ".";
  }
  return "";
}

// The symbols a row exports (a value-only row: its static value alone).
std::vector<const char *> exported_kinds(const Row &r) {
  if (r.value_only) return {"val"};
  return symbol_kinds(r.kind);
}

// One row of a table, its cells read.
Row parse_row(const gentable::Table &file, const gentable::Row &line, const Table &t, Kind kind, bool documents) {
  const std::vector<std::string> &f = line.cells;
  const std::string &k = f[0];
  auto fail = [&](const std::string &what) { file.fail(line, what); };
  Row r;
  r.kind = kind;
  r.line = line.line;
  r.doc = line.meaning;
  if (line.has_meaning && r.doc.empty()) fail("an empty meaning after --");
  if (f.size() < 3) fail("expected: <kind> <binding> <local> ...");
  r.binding = f[1];
  r.local = f[2];
  auto flags = [&](size_t from) {
    for (size_t i = from; i < f.size(); ++i) {
      if (kind == Kind::Function && (f[i] == "token" || f[i] == "transaction" || f[i] == "zero-width")) {
        if (r.token) fail("one of token, transaction, zero-width");
        r.token = true;
        r.action = f[i] == "token" ? "IO action" : f[i] == "transaction" ? "transaction" : "";
      } else if (f[i].rfind("results=", 0) == 0 && kind == Kind::Function) {
        r.results = f[i].substr(8);
        if (r.results.empty() || (r.results != "-" && r.results != "!" &&
                                  r.results.find_first_not_of("pwfd") != std::string::npos))
          fail("result kinds are p, w, f, d; - for none, ! for never returns");
        if (r.results.size() > RT_MAX_RETS) fail("too many results");
        if (r.results == "-") r.results.clear();
      }
      else if (f[i].rfind("name=", 0) == 0 && f[i].size() > 5) r.described = f[i].substr(5);
      else if (f[i] == "hidden" && (kind == Kind::Function || kind == Kind::Constant)) r.hidden = true;
      else if (f[i] == "value-only" && kind == Kind::Function) r.value_only = true;
      else if (f[i] == "extern" && kind == Kind::Constructor) r.external = true;
      else fail("unknown flag '" + f[i] + "'");
    }
  };
  switch (kind) {
    case Kind::Function: {
      if (f.size() < 5)
        fail("expected: function <binding> <local> <arity> <kinds> [token] [hidden|value-only]");
      std::optional<long> arity = gentable::integer(f[3]);
      if (!arity) fail("arity '" + f[3] + "' is not a number");
      r.kinds = f[4];
      if (*arity < 1 || *arity > 255) fail("arity must be 1..255");
      r.arity = static_cast<int>(*arity);
      if ((int)r.kinds.size() != r.arity)
        fail("arity " + f[3] + " but " + std::to_string(r.kinds.size()) + " argument kinds");
      if (r.kinds.find_first_not_of("pwfdv") != std::string::npos) fail("argument kinds are p, w, f, d, v");
      flags(5);
      if (r.hidden && r.value_only) fail("a row is hidden or value-only, not both");
      if (r.token && r.kinds.find('v') == std::string::npos) fail("a token function has a v argument");
      if (r.results.empty() && r.action.empty()) fail("only an action returns nothing");
      break;
    }
    case Kind::Constant: flags(3); break;
    case Kind::Constructor: {
      if (documents && f.size() == 3) {  // a reference row: the generator lays it out
        r.tag = "0", r.ntags = "1";
      } else if (f.size() < 7) {
        fail("expected: constructor <binding> <local> <tag> <ntags> <refs> <words>");
      } else {
        r.tag = f[3], r.ntags = f[4], r.refs = f[5], r.words = f[6];
        flags(7);
      }
      // Numbers are checked here; constants of an included header by the
      // compiler, when the descriptor is built.
      auto number = [](const std::string &x) { return x.find_first_not_of("0123456789") == std::string::npos; };
      if (number(r.tag) && number(r.ntags) && std::stoul(r.tag) >= std::stoul(r.ntags))
        fail("tag beyond the constructor count");
      break;
    }
    case Kind::Value:
    case Kind::Table:
    case Kind::Descriptor:
      if (f.size() != 3) fail("expected: " + k + " <binding> <local>");
      break;
  }
  if (encode(t, r.binding, "val").empty()) fail("name too long or not encodable");
  return r;
}

// The tables of a file: one for a module's table; a family generator's
// reference rows (documents) hold several modules of one package, each
// module line starting a table of its own.
std::vector<Table> read_tables(const std::string &path, bool documents = false) {
  const gentable::Table file = gentable::read(path, gentable::Cells::WordsAndMeaning);
  std::vector<Table> tables;
  std::string package;
  std::set<std::string> locals, exports;  // of the current table
  for (const gentable::Row &line : file.rows) {
    const std::vector<std::string> &f = line.cells;
    if (f.empty()) file.fail(line, "a meaning without a row");
    const std::string &k = f[0];
    if (k == "package" || k == "module" || k == "include") {
      if (f.size() != 2) file.fail(line, "expected: " + k + " <name>");
      if (k == "package") {
        if (!tables.empty() && !documents) file.fail(line, "the package line comes before the module line");
        package = f[1];
      } else if (k == "module") {
        if (package.empty()) file.fail(line, "a module line before the package line");
        if (!tables.empty() && !documents) file.fail(line, "one module a table");
        tables.push_back({path, package, f[1], {}, {}});
        locals.clear(), exports.clear();
      } else {
        if (tables.empty()) file.fail(line, "an include line before package and module");
        tables.back().includes.push_back(f[1]);
      }
      continue;
    }
    if (tables.empty()) file.fail(line, "a row before package and module");
    Table &t = tables.back();
    std::optional<Kind> kind = kind_of(k);
    if (!kind) file.fail(line, "unknown row kind '" + k + "'");
    Row r = parse_row(file, line, t, *kind, documents);
    if (!(documents && r.local == "-")) {
      // The C names the row declares must be new, and a binding is
      // exported once per symbol kind.
      for (const char *sk : symbol_kinds(r.kind))
        if (!locals.insert(r.local + "_" + sk).second)
          file.fail(line, "local name '" + r.local + "' used twice");
      if (!r.hidden)
        for (const char *sk : exported_kinds(r))
          if (!exports.insert(r.binding + "/" + sk).second)
            file.fail(line, "binding '" + r.binding + "' exported twice");
    }
    t.rows.push_back(r);
  }
  if (tables.empty()) file.fail(0, "no package or module line");
  for (const Table &t : tables)
    for (const Row &r : t.rows)
      if (!r.hidden && meaning(t, r).empty())
        file.fail(r.line, "binding '" + r.binding + "' has no meaning: end the row with -- <one line>");
  return tables;
}

Table read_table(const std::string &path) { return std::move(read_tables(path).front()); }

// The symbols a row exports, with their C declarations.
struct Sym {
  std::string name, decl;
};
std::string declaration(const char *symbol_kind, const std::string &local) {
  std::string sk = symbol_kind, c = local + "_" + sk;
  if (sk == "fn") return "RT_ENTRY(" + c + ")";
  if (sk == "val") return "extern rt_obj " + c;
  if (sk == "tbl") return "extern const rt_word " + c + "[]";
  return "extern const rt_info " + c;  // info, con
}
std::vector<Sym> symbols(const Table &t, const Row &r) {
  std::vector<Sym> out;
  for (const char *sk : exported_kinds(r)) out.push_back({encode(t, r.binding, sk), declaration(sk, r.local)});
  return out;
}

// The declarations of tables' rows for code outside their library, every
// local name prefixed, so nothing short enters the includer's namespace.
std::string prefixed(const std::vector<Table> &tables, const std::string &prefix) {
  std::ostringstream o;
  o << "/* Generated by gensyms from the tables of";
  for (const Table &t : tables) o << " " << t.module;
  o << "; do not edit. */\n#pragma once\n#include \"quon/export.h\"\nQN_BEGIN_DECLS\n";
  for (const Table &t : tables)
    for (const Row &r0 : t.rows) {
      if (r0.hidden) continue;
      Row r = r0;
      r.local = prefix + r.local;
      for (const Sym &s : symbols(t, r)) o << s.decl << " QN_SYMBOL(\"" << s.name << "\");\n";
    }
  o << "QN_END_DECLS\n";
  return o.str();
}

std::string header(const Table &t) {
  std::ostringstream o;
  o << "/* Generated by gensyms from " << gentable::name(t.path) << "; do not edit. */\n#pragma once\n";
  if (!t.rows.empty()) o << "#include \"quon/export.h\"\nQN_BEGIN_DECLS\n";
  for (const Row &r : t.rows) {
    if (r.value_only)
      o << "QN_HIDDEN extern const rt_info " << r.local << "_info;\nQN_HIDDEN RT_ENTRY(" << r.local << "_fn);\n";
    for (const Sym &s : symbols(t, r)) {
      if (r.hidden) o << "QN_HIDDEN " << s.decl << ";\n";
      else o << "QN_EXPORT " << s.decl << " QN_SYMBOL(\"" << s.name << "\");\n";
    }
  }
  if (!t.rows.empty()) o << "QN_END_DECLS\n";
  return o.str();
}

std::string definitions(const Table &t, const std::string &hdr) {
  std::ostringstream o;
  o << "/* Generated by gensyms from " << gentable::name(t.path) << "; do not edit. */\n";
  for (const auto &inc : t.includes) o << "#include \"" << inc << "\"\n";
  o << "#include \"" << hdr << "\"\n\n";
  for (const Row &r : t.rows) {
    std::string desc = genout::c_string(t.package + ":" + t.module + "." + (r.described.empty() ? r.binding : r.described));
    const std::string &l = r.local;
    if (r.kind == Kind::Function) {
      o << "QN_FUN_VALUE(, " << l << ", " << l << "_fn, " << desc << ", \"" << r.kinds << "\", " << r.arity
        << ", " << (r.token ? "RT_F_TOKEN" : "0") << ");\n";
    } else if (r.kind == Kind::Constant) {
      o << "RT_CAF_INFO(" << l << "_info, " << l << "_fn, " << desc << ");\n";
      o << "RT_STATIC_CAF(" << l << "_val, " << l << "_info);\n";
    } else if (r.kind == Kind::Constructor && !r.external) {
      o << "RT_CON_INFO(" << l << "_con, " << desc << ", " << r.tag << ", " << r.ntags << ", " << r.refs
        << ", " << r.words << ");\n";
    }
  }
  return o.str();
}

std::string cell(const std::string &s) {
  std::string esc;
  for (char c : s) {
    if (c == '|') esc += '\\';
    esc += c;
  }
  return esc;
}

std::string reference(const std::string &library, const std::vector<Table> &tables) {
  std::ostringstream o;
  o << "# " << library << "\n\n"
    << "Generated from the module tables by the build (tools/gensyms); do not edit.\n"
    << "Symbols follow the encoding of docs/architecture.md (\"Symbol encoding\"):\n"
    << "a function or constant exports `_info`, `_val` and `_fn`, a constructor\n"
    << "`_con`, a static value `_val`.  Argument and result kinds: p reference,\n"
    << "w word, f Float#, d Double#, v state token or other zero-width argument.\n"
    << "An IO action or a transaction takes the state token as its last\n"
    << "argument (run it with `quon_run`; a transaction through `atomically#`)\n"
    << "and returns its results without the new token: none (`-`), or one.\n"
    << "A function of several results (an unboxed tuple) returns the first and\n"
    << "leaves results 2, 3, ... in `R->ret[1]`, `R->ret[2]`, ... of the\n"
    << "register table; one of an unboxed sum returns the number of its\n"
    << "alternative, from 1, and leaves the alternative's fields there.  The\n"
    << "local name is the row's C name in the library's code (and, prefixed\n"
    << "`qp_`, in `quon/prim.h` for quon-prim's values).\n";
  // One section per module, its tables (hand-written, then generated) in turn.
  std::vector<std::string> modules;
  for (const Table &t : tables)
    if (std::find(modules.begin(), modules.end(), t.module) == modules.end()) modules.push_back(t.module);
  for (const std::string &m : modules) {
    std::vector<std::pair<const Table *, const Row *>> rows;
    for (const Table &t : tables)
      if (t.module == m)
        for (const Row &r : t.rows)
          if (!r.hidden) rows.push_back({&t, &r});
    if (rows.empty()) continue;
    o << "\n## " << m << "\n\nPackage `" << rows[0].first->package << "`.\n\n"
      << "| binding | kind | arity | arguments | results | meaning | local name |\n|---|---|---|---|---|---|---|\n";
    for (auto [tp, rp] : rows) {
      const Table &t = *tp;
      const Row &r = *rp;
      std::string kind = name_of(r.kind), arity, args, results;
      if (r.kind == Kind::Function) {
        arity = std::to_string(r.arity);
        args = "`" + r.kinds + "`";
        results = r.results.empty() ? "-" : r.results == "!" ? "raises" : "`" + r.results + "`";
        if (!r.action.empty()) kind = r.action;
        if (r.value_only) kind = "function (value only)";
      } else if (r.kind == Kind::Constant) {
        arity = "0";
        results = "`p`";
      } else if (r.kind == Kind::Value) {
        results = "`p`";
      }
      std::string local = r.local == "-" ? "" : "`" + r.local + "`";
      o << "| `" << cell(r.binding) << "` | " << kind << " | " << arity << " | " << args << " | " << results
        << " | " << cell(meaning(t, r)) << " | " << local << " |\n";
    }
  }
  return o.str();
}

// The macro name of a package: its name without the version and hash
// that follow it ("quon-compact-0.1.0.0-d225": QUON_COMPACT).
std::string package_macro(const std::string &package) {
  std::string m;
  std::istringstream parts(package);
  for (std::string part; std::getline(parts, part, '-');) {
    if (part.empty() || std::isdigit(static_cast<unsigned char>(part[0]))) break;
    if (!m.empty()) m += '_';
    for (char c : part) m += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
  }
  return m;
}

int packages(const std::string &index, const std::string &out_h, const std::string &out_md) {
  struct Library {
    std::string target, pc, file;
    std::vector<std::string> packages;
  };
  std::vector<Library> libs;
  std::set<std::string> macros;
  const gentable::Table rows = gentable::read(index);
  for (const gentable::Row &row : rows.rows) {
    if (row.cells.size() < 3) rows.fail(row, "expected: <target> <pkg-config name> <file> <table>...");
    Library l{row.cells[0], row.cells[1], row.cells[2], {}};
    for (size_t i = 3; i < row.cells.size(); i++) {
      std::string p = read_table(row.cells[i]).package;
      if (std::find(l.packages.begin(), l.packages.end(), p) != l.packages.end()) continue;
      std::string m = package_macro(p);
      if (m.empty() || !macros.insert(m).second) rows.fail(row, "package " + p + ": its macro name " + m + " is taken or empty");
      l.packages.push_back(p);
    }
    libs.push_back(l);
  }
  std::ostringstream h, md;
  h << "/*\n"
    << " * quon/packages.h -- the package of every library, as quon_lookup and\n"
    << " * quon_value take it (QUON_PKG_<name>), and the file of the library that\n"
    << " * holds it (QUON_LIB_<name>, the name dlopen takes).\n"
    << " * Generated by the build (tools/gensyms) from the module tables; do not\n"
    << " * edit.  docs/reference/packages.md has the same table with each\n"
    << " * library's pkg-config name and CMake target.\n"
    << " */\n"
    << "#ifndef QUON_PACKAGES_H\n#define QUON_PACKAGES_H\n";
  md << "# Packages\n\n"
     << "Generated from the module tables by the build (tools/gensyms); do not edit.\n"
     << "The package identifier is what `quon_lookup` and `quon_value` take;\n"
     << "`quon/packages.h` names each as the macro `QUON_PKG_<name>`, and the\n"
     << "library file that holds it as `QUON_LIB_<name>`.  The pkg-config name\n"
     << "is what `pkg-config --cflags --libs` takes; the CMake target is what\n"
     << "`find_package(Quon)` defines.\n\n"
     << "| package identifier | macro | pkg-config name | CMake target | library file |\n"
     << "|---|---|---|---|---|\n";
  for (const Library &l : libs) {
    if (l.packages.empty())
      md << "| (none: the runtime, `quon/rt.h`) |  | `" << l.pc << "` | `Quon::" << l.target << "` | `" << l.file
         << "` |\n";
    for (const std::string &p : l.packages) {
      std::string m = package_macro(p);
      h << "\n/* " << l.target << ": pkg-config " << l.pc << ", CMake Quon::" << l.target << " */\n"
        << "#define QUON_PKG_" << m << " " << genout::c_string(p) << "\n"
        << "#define QUON_LIB_" << m << " " << genout::c_string(l.file) << "\n";
      md << "| `" << p << "` | `QUON_PKG_" << m << "` | `" << l.pc << "` | `Quon::" << l.target << "` | `" << l.file
         << "` |\n";
    }
  }
  h << "\n#endif\n";
  return genout::write_if_changed(out_h, h.str()) && genout::write_if_changed(out_md, md.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--prefix") {
    if (args.size() < 4) {
      std::cerr << "usage: gensyms --prefix <p> <out.h> <in.syms>...\n";
      return 2;
    }
    std::vector<Table> tables;
    for (size_t i = 3; i < args.size(); ++i) tables.push_back(read_table(args[i]));
    return genout::write_if_changed(args[2], prefixed(tables, args[1])) ? 0 : 1;
  }
  if (!args.empty() && args[0] == "--packages") {
    if (args.size() != 4) {
      std::cerr << "usage: gensyms --packages <index> <out.h> <out.md>\n";
      return 2;
    }
    return packages(args[1], args[2], args[3]);
  }
  if (!args.empty() && args[0] == "--library") {
    std::string library, exports, ref;
    std::vector<std::string> lists;
    std::vector<Table> tables;
    for (size_t i = 0; i < args.size(); ++i) {
      auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : ""; };
      if (args[i] == "--library") library = next();
      else if (args[i] == "--exports") exports = next();
      else if (args[i] == "--reference") ref = next();
      else if (args[i] == "--list") lists.push_back(next());
      else if (args[i] == "--documents") {
        for (Table &t : read_tables(next(), true)) tables.push_back(std::move(t));
      }
      else tables.push_back(read_table(args[i]));
    }
    if (library.empty() || exports.empty()) {
      std::cerr << "usage: gensyms --library <name> --exports <out.map> [--reference <out.md>] "
                   "[--list <names>]... <in.syms>...\n";
      return 2;
    }
    std::set<std::string> names;
    for (const Table &t : tables)
      for (const Row &r : t.rows)
        if (!r.hidden)
          for (const Sym &s : symbols(t, r)) names.insert(s.name);
    const std::set<std::string> documented = names;
    // A list holds a name a line.  Every encoded name it holds (a generated
    // family's) is a row of a table, so the reference names it.
    for (const auto &list : lists)
      for (const gentable::Row &line : gentable::read(list).rows) {
        const std::string &w = line.cells[0];
        names.insert(w);
        char p[512], m[512], b[1024], k[16];
        if (rt_symbol_decode(w.c_str(), p, m, b, k, sizeof p) == 0 && !documented.count(w))
          gentable::fail(list, line.line, "export " + std::string(m) + "." + b + " (" + k + ") is in no table: the reference lacks it");
      }
    std::ostringstream map;
    map << "/* Generated by gensyms: the exports of " << library << "; do not edit. */\n{\n  global:\n";
    // A name the script language does not take bare (the runtime's
    // '#'-named entries) goes in quotes, which also keeps it from being
    // read as a pattern.
    for (const auto &n : names) {
      bool bare = std::all_of(n.begin(), n.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
      });
      map << "    " << (bare ? n : "\"" + n + "\"") << ";\n";
    }
    map << "  local: *;\n};\n";
    if (!genout::write_if_changed(exports, map.str())) return 1;
    return ref.empty() || genout::write_if_changed(ref, reference(library, tables)) ? 0 : 1;
  }
  if (args.size() != 2 && args.size() != 3) {
    std::cerr << "usage: gensyms <in.syms> <out.h> [<out.c>]\n";
    return 2;
  }
  Table t = read_table(args[0]);
  if (!genout::write_if_changed(args[1], header(t))) return 1;
  if (args.size() == 3) {
    // The descriptors lie beside the header, in the same directory, and
    // include it by its file name.
    std::string h = args[1];
    auto slash = h.find_last_of('/');
    std::string base = slash == std::string::npos ? h : h.substr(slash + 1);
    if (!genout::write_if_changed(args[2], definitions(t, base))) return 1;
  }
  return 0;
}
