// gensyms: a module's export table in, its declarations, descriptors,
// static values and symbol names out.
//
// Table (Module.syms), one row a line; '#' starts a comment line:
//   package <package id>
//   module  <Module.Name>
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
//       '-' for none, '!' when it never returns (it raises); p when absent.  Results 2.. of an unboxed tuple come
//       back in R->ret[1..]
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
// Older rows, still read: <info|val|fn|con|tbl> <binding> <local-name>,
// which map the local name to the encoded symbol with a #define.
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
//     for the reference only: its rows name no local C names ('-').  Every
//     encoded name of the lists must be a row of some table.
//
// Every output is rewritten only when its text changes, so a build that
// regenerates an identical file recompiles nothing.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "genout.h"
#include "quon/rt/core.h"
#include "quon/rt/symbols.h"

namespace {

struct Row {
  std::string kind;  // function, constant, constructor, value; or an older kind
  std::string binding, local;
  int arity = 0;
  std::string kinds;
  bool token = false, hidden = false, legacy = false, value_only = false, external = false;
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

bool fail(const std::string &where, const std::string &what) {
  std::cerr << where << ": " << what << "\n";
  return false;
}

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

// A row without a meaning (its own or one its kind and name give) is refused.
constexpr bool kMeaningRequired = true;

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
  if (r.kind == "constructor") return "The descriptor of constructor " + code(b) + ".";
  if (r.kind == "table") return "The static values of " + code(b) + "'s constructors without fields, by tag.";
  bool constructor = std::any_of(t.rows.begin(), t.rows.end(),
                                 [&](const Row &o) { return o.kind == "constructor" && o.binding == b; });
  if (constructor && r.kind == "value") return "The static " + code(b) + " value.";
  if (constructor && r.kind == "function")
    return "Builds a " + code(b) + " from its " + (r.arity == 1 ? "field." : std::to_string(r.arity) + " fields.");
  if (r.kind == "function" && b.rfind("C:", 0) == 0)
    return "Builds a " + code(b.substr(2)) + " class record from its superclass records and methods.";
  // $p<n><Class>, $p<n><Class>@<Type>, <Class>@<Type>
  auto at = b.find('@');
  std::string left = b.substr(0, at), type = at == std::string::npos ? "" : b.substr(at + 1);
  if (left.size() > 3 && left.rfind("$p", 0) == 0 && std::isdigit(static_cast<unsigned char>(left[2])) &&
      r.kind == "function") {
    size_t d = 2;
    while (d < left.size() && std::isdigit(static_cast<unsigned char>(left[d]))) d++;
    std::string n = left.substr(2, d - 2), cls = left.substr(d);
    if (ordinal(n).empty()) return "";
    if (type.empty()) return "Selects the " + ordinal(n) + " superclass record of a " + code(cls) + " record.";
    return "The " + ordinal(n) + " superclass record of the " + code(cls) + " instance of " + code(type) + ".";
  }
  if (!type.empty() && std::isupper(static_cast<unsigned char>(left[0]))) {
    if (r.kind == "function" && !r.value_only)
      return "Builds the " + code(left) + " instance of " + code(type) + " from the records of its constraints.";
    if (r.kind == "function" || r.kind == "value")
      return "The " + code(left) + " instance of " + code(type) + ".";
  }
  return "";
}

// Reads one table from in; its first line is line `from` of the file.
bool read_table(std::istream &in, const std::string &path, Table &t, bool documents = false, int from = 1) {
  t.path = path;
  std::string line;
  int lineno = from - 1;
  std::set<std::string> locals, exports;
  while (std::getline(in, line)) {
    lineno++;
    std::string where = path + ":" + std::to_string(lineno);
    if (auto first = line.find_first_not_of(" \t"); first != std::string::npos && line[first] == '#')
      continue;  // a comment line (bindings may contain '#', so only leading ones)
    std::istringstream ls(line);
    std::vector<std::string> f;
    std::string doc;
    bool documented = false;
    for (std::string w; ls >> w;) {
      if (w == "--") {  // the rest of the line is the row's meaning
        std::getline(ls, doc);
        doc.erase(0, doc.find_first_not_of(" \t"));
        doc.erase(doc.find_last_not_of(" \t\r") + 1);
        documented = true;
        break;
      }
      f.push_back(w);
    }
    if (f.empty()) continue;
    const std::string &k = f[0];
    if (k == "package" || k == "module" || k == "include") {
      if (f.size() != 2) return fail(where, "expected: " + k + " <name>");
      if (k == "include") t.includes.push_back(f[1]);
      else (k == "package" ? t.package : t.module) = f[1];
      continue;
    }
    if (t.package.empty() || t.module.empty()) return fail(where, "a row before package and module");
    Row r;
    r.kind = k;
    r.line = lineno;
    r.doc = doc;
    if (documented && doc.empty()) return fail(where, "an empty meaning after --");
    if (f.size() < 3) return fail(where, "expected: <kind> <binding> <local> ...");
    r.binding = f[1];
    r.local = f[2];
    auto flags = [&](size_t from) {
      for (size_t i = from; i < f.size(); ++i) {
        if (k == "function" && (f[i] == "token" || f[i] == "transaction" || f[i] == "zero-width")) {
          if (r.token) return fail(where, "one of token, transaction, zero-width");
          r.token = true;
          r.action = f[i] == "token" ? "IO action" : f[i] == "transaction" ? "transaction" : "";
        } else if (f[i].rfind("results=", 0) == 0 && k == "function") {
          r.results = f[i].substr(8);
          if (r.results.empty() || (r.results != "-" && r.results != "!" &&
                                    r.results.find_first_not_of("pwfd") != std::string::npos))
            return fail(where, "result kinds are p, w, f, d; - for none, ! for never returns");
          if (r.results.size() > RT_MAX_RETS) return fail(where, "too many results");
          if (r.results == "-") r.results.clear();
        }
        else if (f[i].rfind("name=", 0) == 0 && f[i].size() > 5) r.described = f[i].substr(5);
        else if (f[i] == "hidden" && (k == "function" || k == "constant")) r.hidden = true;
        else if (f[i] == "value-only" && k == "function") r.value_only = true;
        else return fail(where, "unknown flag '" + f[i] + "'");
      }
      return true;
    };
    if (k == "function") {
      if (f.size() < 5)
        return fail(where, "expected: function <binding> <local> <arity> <kinds> [token] [hidden|value-only]");
      try {
        size_t used;
        r.arity = std::stoi(f[3], &used);
        if (used != f[3].size()) throw std::invalid_argument("arity");
      } catch (...) {
        return fail(where, "arity '" + f[3] + "' is not a number");
      }
      r.kinds = f[4];
      if (r.arity < 1 || r.arity > 255) return fail(where, "arity must be 1..255");
      if ((int)r.kinds.size() != r.arity)
        return fail(where, "arity " + f[3] + " but " + std::to_string(r.kinds.size()) + " argument kinds");
      if (r.kinds.find_first_not_of("pwfdv") != std::string::npos)
        return fail(where, "argument kinds are p, w, f, d, v");
      if (!flags(5)) return false;
      if (r.hidden && r.value_only) return fail(where, "a row is hidden or value-only, not both");
      if (r.token && r.kinds.find('v') == std::string::npos)
        return fail(where, "a token function has a v argument");
      if (r.results.empty() && r.action.empty()) return fail(where, "only an action returns nothing");
    } else if (k == "constant") {
      if (!flags(3)) return false;
    } else if (k == "constructor") {
      if (documents && f.size() == 3) {  // a reference row: the generator lays it out
        r.tag = "0", r.ntags = "1";
      } else if (f.size() < 7) {
        return fail(where, "expected: constructor <binding> <local> <tag> <ntags> <refs> <words>");
      } else {
        r.tag = f[3], r.ntags = f[4], r.refs = f[5], r.words = f[6];
      }
      for (size_t i = 7; i < f.size(); ++i) {
        if (f[i].rfind("name=", 0) == 0 && f[i].size() > 5) r.described = f[i].substr(5);
        else if (f[i] == "extern") r.external = true;
        else return fail(where, "unknown flag '" + f[i] + "'");
      }
      // Numbers are checked here; constants of an included header by the
      // compiler, when the descriptor is built.
      auto number = [](const std::string &x) { return x.find_first_not_of("0123456789") == std::string::npos; };
      if (number(r.tag) && number(r.ntags) && std::stoul(r.tag) >= std::stoul(r.ntags))
        return fail(where, "tag beyond the constructor count");
    } else if (k == "value" || k == "table" || k == "descriptor") {
      if (f.size() != 3) return fail(where, "expected: " + k + " <binding> <local>");
    } else if (k == "info" || k == "val" || k == "fn" || k == "con" || k == "tbl") {
      if (f.size() != 3) return fail(where, "expected: <kind> <binding> <local-name>");
      r.legacy = true;
    } else {
      return fail(where, "unknown row kind '" + k + "'");
    }
    if (!r.legacy && !(documents && r.local == "-")) {
      // The C names the row declares must be new.
      std::vector<std::string> names;
      if (k == "function" || k == "constant") names = {"_info", "_val", "_fn"};
      else if (k == "constructor") names = {"_con"};
      else if (k == "descriptor") names = {"_info"};
      else if (k == "table") names = {"_tbl"};
      else names = {"_val"};
      for (const auto &suffix : names)
        if (!locals.insert(r.local + suffix).second) return fail(where, "local name '" + r.local + "' used twice");
      // A binding is exported once per symbol kind.
      const char *sk = k == "constructor" ? "con" : k == "table" ? "tbl" : k == "descriptor" ? "info" : "val";
      if (!r.hidden && !exports.insert(r.binding + "/" + sk).second)
        return fail(where, "binding '" + r.binding + "' exported twice");
    }
    if (encode(t, r.binding, "val").empty()) return fail(where, "name too long or not encodable");
    t.rows.push_back(r);
  }
  if (t.package.empty() || t.module.empty()) return fail(path, "no package or module line");
  for (const Row &r : t.rows)
    if (!r.hidden && !r.legacy && meaning(t, r).empty() && kMeaningRequired)
      return fail(path + ":" + std::to_string(r.line),
                  "binding '" + r.binding + "' has no meaning: end the row with -- <one line>");
  return true;
}

std::string quoted(const std::string &s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

bool read_table(const std::string &path, Table &t) {
  std::ifstream in(path);
  if (!in) return fail(path, "cannot read");
  return read_table(in, path, t);
}

// A generated table of documentation rows may hold several modules of one
// package: each module line starts a table of its own.
bool read_documents(const std::string &path, std::vector<Table> &tables) {
  std::ifstream in(path);
  if (!in) return fail(path, "cannot read");
  std::string package, line, chunk;
  int lineno = 0, start = 0;
  auto flush = [&]() {
    if (chunk.empty()) return true;
    std::istringstream part(package + "\n" + chunk);
    tables.emplace_back();
    return read_table(part, path, tables.back(), true, start - 1);
  };
  while (std::getline(in, line)) {
    lineno++;
    std::istringstream ls(line);
    std::string k;
    ls >> k;
    if (k == "package") {
      package = line;
      continue;
    }
    if (k == "module") {
      if (!flush()) return false;
      chunk.clear();
      start = lineno;
    }
    if (!chunk.empty() || k == "module") chunk += line + "\n";
    else if (!k.empty() && k[0] != '#') return fail(path + ":" + std::to_string(lineno), "a row before package and module");
  }
  return flush();
}

// The symbols a row exports, with their C declarations.
struct Sym {
  std::string name, decl;
};
std::vector<Sym> symbols(const Table &t, const Row &r) {
  auto s = [&](const char *kind) { return encode(t, r.binding, kind); };
  const std::string &l = r.local;
  if (r.value_only) return {{s("val"), "extern rt_obj " + l + "_val"}};
  if (r.kind == "function" || r.kind == "constant")
    return {{s("info"), "extern const rt_info " + l + "_info"},
            {s("val"), "extern rt_obj " + l + "_val"},
            {s("fn"), "RT_ENTRY(" + l + "_fn)"}};
  if (r.kind == "constructor") return {{s("con"), "extern const rt_info " + l + "_con"}};
  if (r.kind == "value") return {{s("val"), "extern rt_obj " + l + "_val"}};
  if (r.kind == "table") return {{s("tbl"), "extern const rt_word " + l + "_tbl[]"}};
  if (r.kind == "descriptor") return {{s("info"), "extern const rt_info " + l + "_info"}};
  // An older row: the local name is the whole C name.
  std::string decl = r.kind == "fn"    ? "RT_ENTRY(" + l + ")"
                     : r.kind == "val" ? "extern rt_obj " + l
                     : r.kind == "tbl" ? "extern const rt_word " + l + "[]"
                                       : "extern const rt_info " + l;
  return {{s(r.kind.c_str()), decl}};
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
  o << "/* Generated by gensyms from " << t.path << "; do not edit. */\n#pragma once\n";
  bool any = false;
  for (const Row &r : t.rows) any |= !r.legacy;
  if (any) o << "#include \"quon/export.h\"\nQN_BEGIN_DECLS\n";
  for (const Row &r : t.rows) {
    if (r.legacy) {
      o << "#define " << r.local << " " << symbols(t, r)[0].name << "\n";
      continue;
    }
    if (r.value_only)
      o << "QN_HIDDEN extern const rt_info " << r.local << "_info;\nQN_HIDDEN RT_ENTRY(" << r.local << "_fn);\n";
    for (const Sym &s : symbols(t, r)) {
      if (r.hidden) o << "QN_HIDDEN " << s.decl << ";\n";
      else o << "QN_EXPORT " << s.decl << " QN_SYMBOL(\"" << s.name << "\");\n";
    }
  }
  if (any) o << "QN_END_DECLS\n";
  return o.str();
}

std::string definitions(const Table &t, const std::string &hdr) {
  std::ostringstream o;
  o << "/* Generated by gensyms from " << t.path << "; do not edit. */\n";
  for (const auto &inc : t.includes) o << "#include \"" << inc << "\"\n";
  o << "#include \"" << hdr << "\"\n\n";
  for (const Row &r : t.rows) {
    std::string desc = quoted(t.package + ":" + t.module + "." + (r.described.empty() ? r.binding : r.described));
    const std::string &l = r.local;
    if (r.kind == "function") {
      o << "RT_FUN_INFO(" << l << "_info, " << l << "_fn, " << desc << ", \"" << r.kinds << "\", "
        << r.arity << ", " << (r.token ? "RT_F_TOKEN" : "0") << ");\n";
      o << "RT_STATIC0(" << l << "_val, " << l << "_info);\n";
    } else if (r.kind == "constant") {
      o << "RT_CAF_INFO(" << l << "_info, " << l << "_fn, " << desc << ");\n";
      o << "RT_STATIC_CAF(" << l << "_val, " << l << "_info);\n";
    } else if (r.kind == "constructor" && !r.external) {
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
      std::string kind = r.legacy ? r.kind + " (symbol)" : r.kind, arity, args, results;
      if (r.kind == "function") {
        arity = std::to_string(r.arity);
        args = "`" + r.kinds + "`";
        results = r.results.empty() ? "-" : r.results == "!" ? "raises" : "`" + r.results + "`";
        if (!r.action.empty()) kind = r.action;
        if (r.value_only) kind = "function (value only)";
      } else if (r.kind == "constant") {
        arity = "0";
        results = "`p`";
      } else if (r.kind == "value") {
        results = "`p`";
      }
      std::string local = r.local == "-" ? "" : "`" + r.local + "`";
      o << "| `" << cell(r.binding) << "` | " << kind << " | " << arity << " | " << args << " | " << results
        << " | " << cell(meaning(t, r)) << " | " << local << " |\n";
    }
  }
  return o.str();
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
    for (size_t i = 3; i < args.size(); ++i) {
      tables.emplace_back();
      if (!read_table(args[i], tables.back())) return 1;
    }
    return genout::write_if_changed(args[2], prefixed(tables, args[1])) ? 0 : 1;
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
        if (!read_documents(next(), tables)) return 1;
      }
      else {
        tables.emplace_back();
        if (!read_table(args[i], tables.back())) return 1;
      }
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
    for (const auto &list : lists) {
      std::ifstream in(list);
      if (!in) return fail(list, "cannot read"), 1;
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string w;
        if (ls >> w && w[0] != '#') names.insert(w);
      }
    }
    // Every encoded name a list holds (a generated family's) is a row of a
    // table, so the reference names it.
    for (const auto &list : lists) {
      std::ifstream in(list);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string w;
        char p[512], m[512], b[1024], k[16];
        if (ls >> w && w[0] != '#' && rt_symbol_decode(w.c_str(), p, m, b, k, sizeof p) == 0 &&
            !documented.count(w))
          return fail(list, "export " + std::string(m) + "." + b + " (" + k + ") is in no table: the reference lacks it"), 1;
      }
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
  Table t;
  if (!read_table(args[0], t)) return 1;
  if (!genout::write_if_changed(args[1], header(t))) return 1;
  if (args.size() == 3) {
    // The descriptors include the header by its path below the generated root,
    // which is how the library's own code names it too.
    std::string h = args[1];
    auto slash = h.find_last_of('/');
    std::string base = slash == std::string::npos ? h : h.substr(slash + 1);
    if (!genout::write_if_changed(args[2], definitions(t, base))) return 1;
  }
  return 0;
}
