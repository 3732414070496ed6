// gensyms: a module's export table in, its declarations, descriptors,
// static values and symbol names out.
//
// Table (Module.syms), one row a line; '#' starts a comment line:
//   package <package id>
//   module  <Module.Name>
//   include <header>          the generated descriptors include it (for the
//                             constants a constructor row names)
//   function <binding> <local> <arity> <kinds> [token] [hidden|value-only]
//       local_info, local_val (a static function value), code local_fn;
//       kinds is one of p w f d v per argument, as many as the arity;
//       token: one of the arguments (a v) is the state token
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
//           [--list <names>]... <in.syms>...
//     the library's version script (exactly its tables' exports and the
//     names the lists hold: its documented C functions, its type records)
//     and its reference page (libraries with tables).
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

bool read_table(const std::string &path, Table &t) {
  std::ifstream in(path);
  if (!in) return fail(path, "cannot read");
  t.path = path;
  std::string line;
  int lineno = 0;
  std::set<std::string> locals, exports;
  while (std::getline(in, line)) {
    lineno++;
    std::string where = path + ":" + std::to_string(lineno);
    if (auto first = line.find_first_not_of(" \t"); first != std::string::npos && line[first] == '#')
      continue;  // a comment line (bindings may contain '#', so only leading ones)
    std::istringstream ls(line);
    std::vector<std::string> f;
    for (std::string w; ls >> w;) f.push_back(w);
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
    if (f.size() < 3) return fail(where, "expected: <kind> <binding> <local> ...");
    r.binding = f[1];
    r.local = f[2];
    auto flags = [&](size_t from) {
      for (size_t i = from; i < f.size(); ++i) {
        if (f[i] == "token" && k == "function") r.token = true;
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
    } else if (k == "constant") {
      if (!flags(3)) return false;
    } else if (k == "constructor") {
      if (f.size() < 7) return fail(where, "expected: constructor <binding> <local> <tag> <ntags> <refs> <words>");
      r.tag = f[3], r.ntags = f[4], r.refs = f[5], r.words = f[6];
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
    if (!r.legacy) {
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

std::string reference(const std::string &library, const std::vector<Table> &tables) {
  std::ostringstream o;
  o << "# " << library << "\n\n"
    << "Generated from the module tables by the build (tools/gensyms); do not edit.\n"
    << "Symbols follow the encoding of docs/architecture.md (\"Symbol encoding\"):\n"
    << "a function or constant exports `_info`, `_val` and `_fn`, a constructor\n"
    << "`_con`, a static value `_val`.  Argument kinds: p reference, w word,\n"
    << "f Float#, d Double#, v state token or other zero-width argument.\n";
  for (const Table &t : tables) {
    bool any = false;
    for (const Row &r : t.rows) any |= !r.hidden;
    if (!any) continue;
    o << "\n## " << t.module << "\n\nPackage `" << t.package << "`.\n\n"
      << "| binding | kind | arity | arguments | local name |\n|---|---|---|---|---|\n";
    for (const Row &r : t.rows) {
      if (r.hidden) continue;
      std::string b = r.binding, esc;
      for (char c : b) {
        if (c == '|') esc += '\\';
        esc += c;
      }
      std::string kind = r.legacy ? r.kind + " (symbol)" : r.kind, arity = "", args = "";
      if (r.kind == "function") {
        arity = std::to_string(r.arity);
        args = r.kinds;
        if (r.token) kind = "action";
        if (r.value_only) kind = "function (value only)";
      } else if (r.kind == "constant") {
        arity = "0";
      }
      o << "| `" << esc << "` | " << kind << " | " << arity << " | " << (args.empty() ? "" : "`" + args + "`")
        << " | `" << r.local << "` |\n";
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
