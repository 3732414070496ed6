// gentyperecs: lays out a deliverable's static type-representation records
// (module records, type records and their kinds) as C static data, from one
// table per deliverable.  Every record is constant-initialised: nothing runs
// when the library is loaded.
//
// The table, one directive or record a line ('#' starts a comment line):
//
//   package <package id>
//   rep <r> = <binding> <tag>       the RuntimeRep written r in kinds is the
//                                   static value <binding> of quon-prim's
//                                   Quon.Types, of constructor tag <tag>
//                                   ("rep BoxedRep Lifted = liftedRep 3")
//   import <package> <module> <name>...
//                                   type records of another deliverable, held
//                                   in <module>
//   import-as <package> <module> <name> <alias>
//                                   one imported type record, written <alias>
//                                   in kinds (a local type has its name)
//   import-kind <package> <module> <Name> = <kind>
//                                   a shared kind record of another deliverable
//   module <Module>                 the records that follow are held in, and
//                                   name, <Module>; it gets its module record
//   named <Module>                  the records that follow name <Module> but
//                                   stay held in the current module, which
//                                   also holds <Module>'s module record
//   shared <Name> = <kind>          a kind record exported by the current
//                                   module; every equal kind points to it
//   <name> | <kind variables> | <kind> [| <first word> <second word>]
//                                   a type record; the fingerprint is derived
//                                   from the package, module and name unless
//                                   given (hexadecimal)
//   for <v> <lo>..<hi>  ...  end    repeats the lines between for v = lo..hi
//
// Inside lines, {e} is replaced by the value of e (sums and differences of
// integers and terms like 2n), and <<i=a..b:text>> by text repeated for each
// i from a to b (nothing when b < a).
//
// Kinds: a -> b (right associative) is KindRepFun; T x y is KindRepTyConApp
// of the type record T applied to [x, y], a bare T the empty list; k<i> is
// KindRepVar i, and k<i> applied to x, y is KindRepApp, one argument at a
// time; TYPE r with r a rep line's value (IntRep, (BoxedRep Lifted)) is
// KindRepTYPE; TYPE or CONSTRAINT applied to anything else is an ordinary
// application of their type records; a shared kind's name stands for its kind.
//
// Layout: within a module every kind sub-record and list cell is stored once
// (equal kinds are one object), and a kind equal to a shared kind record is
// that record, across modules too.  Name strings are separate arrays, never
// merged, except the package id, stored once for all module records.
// Exports: "module:<Module>", "tycon:<name>" and "kind:<Name>", kind val.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "quon/rt/core.h"
#include "quon/rt/symbols.h"

#include "genout.h"
#include "gentable.h"

namespace {

const char *kPrim = "quon-prim";
const char *kTypes = "Quon.Types";

std::string table_path;
int cur_line = 0;

// A fault of the table at `line` (by default the line being read; 0: of
// the whole table).
[[noreturn]] void fail(const std::string &msg, int line = -1) {
  gentable::fail(table_path, line < 0 ? cur_line : line, msg);
}

std::string sym(const std::string &pkg, const std::string &mod, const std::string &binding,
                const char *kind) {
  char buf[4096];
  if (rt_symbol_encode(buf, sizeof buf, pkg.c_str(), mod.c_str(), binding.c_str(), kind) < 0)
    fail("name too long: " + binding);
  return buf;
}

using gentable::trim;
using gentable::words;

// ---------------------------------------------------------------- templates

using Env = std::map<char, long>;

long eval_expr(const std::string &e, const Env &env) {
  long sum = 0;
  size_t i = 0;
  std::string s;
  for (char c : e)
    if (c != ' ') s += c;
  if (s.empty()) fail("empty expression");
  while (i < s.size()) {
    int sign = 1;
    if (s[i] == '+' || s[i] == '-') sign = s[i++] == '-' ? -1 : 1;
    long coef = 1;
    bool digits = false;
    if (i < s.size() && isdigit((unsigned char)s[i])) {
      coef = 0;
      digits = true;
      while (i < s.size() && isdigit((unsigned char)s[i])) coef = coef * 10 + (s[i++] - '0');
    }
    long term = coef;
    if (i < s.size() && isalpha((unsigned char)s[i])) {
      auto v = env.find(s[i]);
      if (v == env.end()) fail(std::string("unknown variable ") + s[i] + " in {" + e + "}");
      term = coef * v->second;
      i++;
    } else if (!digits) {
      fail("bad expression {" + e + "}");
    }
    sum += sign * term;
  }
  return sum;
}

std::string expand(const std::string &text, const Env &env) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "<<") == 0) {
      size_t end = text.find(">>", i);
      size_t colon = text.find(':', i);
      size_t eq = text.find('=', i), dots = text.find("..", i);
      if (end == std::string::npos || colon > end || eq > colon || dots > colon || eq != i + 3)
        fail("bad repetition in: " + text);
      char var = text[i + 2];
      long lo = eval_expr(text.substr(eq + 1, dots - eq - 1), env);
      long hi = eval_expr(text.substr(dots + 2, colon - dots - 2), env);
      std::string body = text.substr(colon + 1, end - colon - 1);
      for (long v = lo; v <= hi; v++) {
        Env inner = env;
        inner[var] = v;
        out += expand(body, inner);
      }
      i = end + 2;
    } else if (text[i] == '{') {
      size_t end = text.find('}', i);
      if (end == std::string::npos) fail("unclosed { in: " + text);
      out += std::to_string(eval_expr(text.substr(i + 1, end - i - 1), env));
      i = end + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// ------------------------------------------------------------------ the model

struct Module {
  std::string name;
  int holder;      // index of the module holding its record (itself if a holding module)
  bool holding;    // a holding module: has its own package name record
};

struct Record {
  std::string name;
  std::string alias;             // the name kinds use, if not name
  std::string pkg, holder_name;  // for imported records
  bool imported = false;
  int holder = -1, named = -1;    // module indices (local records)
  int kvars = 0;
  std::string kind_text;
  int kind = -1;  // node
  bool fixed = false;
  uint64_t w1 = 0, w2 = 0;
  int line = 0;
};

struct Rep {
  std::string text, binding;  // as written in kinds; its static value
  int tag = 0;
};

enum NodeKind { N_TYCONAPP, N_VAR, N_APP, N_FUN, N_TYPE, N_NIL, N_CONS };
const int kNodeTag[] = {1, 2, 3, 4, 5, 1, 2};  // tag bits of a reference to each

struct Node {
  NodeKind k;
  long a, b;  // TyConApp: record, list; Var: index; App/Fun: nodes; TYPE: rep; Cons: head, tail
  bool operator<(const Node &o) const { return std::tie(k, a, b) < std::tie(o.k, o.a, o.b); }
};

struct Shared {
  std::string symbol;
  int holder = -1;  // module index; -1 when imported
  bool imported = false;
};

std::string package;
std::vector<Module> modules;
std::vector<Record> records;
std::vector<Rep> reps;
std::vector<Node> nodes;
std::map<Node, int> node_ids;
std::map<std::string, int> abbrev;         // shared kind name -> node
std::map<int, Shared> shared;              // node -> its shared record
std::vector<std::pair<std::string, int>> shared_defs;  // name, node (local, in order)
std::map<std::string, int> shared_holder;   // local shared name -> module

int intern(Node n) {
  auto it = node_ids.find(n);
  if (it != node_ids.end()) return it->second;
  nodes.push_back(n);
  return node_ids[n] = (int)nodes.size() - 1;
}
int nil() { return intern({N_NIL, 0, 0}); }
int cons(int h, int t) { return intern({N_CONS, h, t}); }

// ------------------------------------------------------------------ kind parser

struct KindParser {
  std::vector<std::string> toks;
  size_t pos = 0;
  int holder, named, line;

  KindParser(const std::string &text, int holder_, int named_, int line_)
      : holder(holder_), named(named_), line(line_) {
    std::string cur;
    auto flush = [&] {
      if (!cur.empty()) toks.push_back(cur);
      cur.clear();
    };
    for (char c : text) {
      if (c == ' ' || c == '\t') {
        flush();
      } else if (c == '(' || c == ')') {
        flush();
        toks.push_back(std::string(1, c));
      } else {
        cur += c;
      }
    }
    flush();
  }

  bool at_atom() const { return pos < toks.size() && toks[pos] != ")" && toks[pos] != "->"; }
  const std::string &next() {
    if (pos >= toks.size()) fail("kind ends too early", line);
    return toks[pos++];
  }
  void expect(const char *t) {
    if (next() != t) fail(std::string("expected ") + t + " in kind", line);
  }

  int parse() {
    int k = kind();
    if (pos != toks.size()) fail("unexpected '" + toks[pos] + "' in kind", line);
    return k;
  }
  int kind() {
    int a = app();
    if (pos < toks.size() && toks[pos] == "->") {
      pos++;
      return intern({N_FUN, a, kind()});
    }
    return a;
  }
  int rep_at(size_t p, size_t *len) const {
    auto find = [&](const std::string &key) {
      for (size_t i = 0; i < reps.size(); i++)
        if (reps[i].text == key) return (int)i;
      return -1;
    };
    if (p < toks.size() && toks[p] != "(") {
      *len = 1;
      return find(toks[p]);
    }
    if (p + 3 < toks.size() && toks[p] == "(" && toks[p + 3] == ")") {
      *len = 4;
      return find(toks[p + 1] + " " + toks[p + 2]);
    }
    return -1;
  }
  int app() {
    if (pos < toks.size() && (toks[pos] == "TYPE" || toks[pos] == "CONSTRAINT")) {
      size_t len;
      int r = rep_at(pos + 1, &len);
      if (r >= 0) {
        if (toks[pos] == "CONSTRAINT") fail("CONSTRAINT of a static representation has no record", line);
        pos += 1 + len;
        return intern({N_TYPE, r, 0});
      }
    }
    if (pos < toks.size() && toks[pos] != "(") {
      std::string head = toks[pos];
      if (!is_var(head) && !abbrev.count(head)) {
        pos++;
        std::vector<int> args;
        while (at_atom()) args.push_back(atom());
        int list = nil();
        for (auto i = args.rbegin(); i != args.rend(); ++i) list = cons(*i, list);
        return intern({N_TYCONAPP, lookup(head), list});
      }
    }
    bool var_head = pos < toks.size() && is_var(toks[pos]);
    int a = atom();
    if (at_atom() && !var_head) fail("only type records and kind variables can be applied", line);
    // A kind variable applied: KindRepApp, one argument at a time.
    while (at_atom()) a = intern({N_APP, a, atom()});
    return a;
  }
  static bool is_var(const std::string &w) {
    return w.size() > 1 && w[0] == 'k' && w.find_first_not_of("0123456789", 1) == std::string::npos;
  }
  int atom() {
    std::string t = next();
    if (t == "(") {
      int k = kind();
      expect(")");
      return k;
    }
    if (t == ")" || t == "->") fail("unexpected '" + t + "' in kind", line);
    if (is_var(t)) return intern({N_VAR, std::stol(t.substr(1)), 0});
    if (auto a = abbrev.find(t); a != abbrev.end()) return a->second;
    return intern({N_TYCONAPP, lookup(t), nil()});
  }

  // A name is looked up in the named module, then the holding module, then
  // the whole table; it must be unique at the first level where it occurs.
  long lookup(const std::string &name) const {
    for (int level = 0; level < 3; level++) {
      long found = -1;
      for (size_t i = 0; i < records.size(); i++) {
        const Record &r = records[i];
        if ((r.alias.empty() ? r.name : r.alias) != name) continue;
        bool in = level == 0 ? (!r.imported && r.named == named)
                  : level == 1 ? (!r.imported && r.holder == holder) : true;
        if (!in) continue;
        if (found >= 0) fail("ambiguous type name " + name, line);
        found = (long)i;
      }
      if (found >= 0) return found;
    }
    fail("unknown type name " + name, line);
  }
};

// ------------------------------------------------------------------ fingerprints

// Each record's fingerprint is fixed by its package, module and name: two
// independent 64-bit hashes of that text.
uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
uint64_t hash64(const std::string &s, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return mix(h + seed);
}

// ------------------------------------------------------------------ reading

void read_table(const gentable::Table &table) {
  struct Line {
    std::string text;
    int no;
  };
  const std::vector<gentable::Row> &lines = table.rows;
  // Expand the for blocks.
  std::vector<Line> flat;
  for (size_t i = 0; i < lines.size(); i++) {
    cur_line = lines[i].line;
    const std::vector<std::string> &w = lines[i].cells;
    if (w[0] == "end") fail("end without for");
    if (w[0] != "for") {
      flat.push_back({expand(lines[i].text, {}), lines[i].line});
      continue;
    }
    size_t dots = w.size() == 3 ? w[2].find("..") : std::string::npos;
    if (dots == std::string::npos || w[1].size() != 1) fail("expected: for <v> <lo>..<hi>");
    long lo = eval_expr(w[2].substr(0, dots), {}), hi = eval_expr(w[2].substr(dots + 2), {});
    size_t end = i + 1;
    while (end < lines.size() && lines[end].cells[0] != "end") {
      if (lines[end].cells[0] == "for") fail("nested for", lines[end].line);
      end++;
    }
    if (end == lines.size()) fail("for without end");
    for (long v = lo; v <= hi; v++)
      for (size_t j = i + 1; j < end; j++) {
        cur_line = lines[j].line;
        flat.push_back({expand(lines[j].text, {{w[1][0], v}}), lines[j].line});
      }
    i = end;
  }

  int holder = -1, named = -1;
  std::vector<std::tuple<std::string, std::string, int, int, int>> kind_defs;  // name, text, holder, named, line
  std::vector<std::tuple<std::string, std::string, std::string, std::string, int>> kind_imports;
  for (const Line &l : flat) {
    cur_line = l.no;
    if (l.text.find('|') != std::string::npos) {
      if (holder < 0) fail("record before any module");
      std::vector<std::string> cols;
      std::string c;
      for (char ch : l.text) {
        if (ch == '|') {
          cols.push_back(trim(c));
          c.clear();
        } else {
          c += ch;
        }
      }
      cols.push_back(trim(c));
      if (cols.size() != 3 && cols.size() != 4) fail("expected: name | kind variables | kind [| fingerprint]");
      Record r;
      r.name = cols[0];
      r.holder = holder;
      r.named = named;
      r.line = l.no;
      r.kind_text = cols[2];
      char *endp;
      r.kvars = (int)strtol(cols[1].c_str(), &endp, 10);
      if (cols[1].empty() || *endp || r.kvars < 0) fail("bad number of kind variables: " + cols[1]);
      if (cols.size() == 4) {
        auto fw = words(cols[3]);
        if (fw.size() != 2) fail("a fingerprint is two hexadecimal words");
        r.fixed = true;
        r.w1 = strtoull(fw[0].c_str(), nullptr, 16);
        r.w2 = strtoull(fw[1].c_str(), nullptr, 16);
      }
      if (r.name.empty() || r.name.size() > 255) fail("bad record name");
      for (unsigned char ch : r.name)
        if (ch < 0x21 || ch > 0x7e) fail("record names are printable ASCII: " + r.name);
      records.push_back(r);
      continue;
    }
    auto w = words(l.text);
    const std::string &d = w[0];
    if (d == "package" && w.size() == 2) {
      package = w[1];
    } else if (d == "rep" && w.size() >= 5 && w[w.size() - 3] == "=") {
      Rep r;
      for (size_t i = 1; i + 3 < w.size(); i++) r.text += (i > 1 ? " " : "") + w[i];
      r.binding = w[w.size() - 2];
      r.tag = std::stoi(w.back());
      if (r.text.find_first_of("()") != std::string::npos || words(r.text).size() > 2)
        fail("a representation is one or two words");
      reps.push_back(r);
    } else if (d == "import" && w.size() >= 4) {
      for (size_t i = 3; i < w.size(); i++) {
        Record r;
        r.imported = true;
        r.pkg = w[1];
        r.holder_name = w[2];
        r.name = w[i];
        r.line = l.no;
        records.push_back(r);
      }
    } else if (d == "import-as" && w.size() == 5) {
      Record r;
      r.imported = true;
      r.pkg = w[1];
      r.holder_name = w[2];
      r.name = w[3];
      r.alias = w[4];
      r.line = l.no;
      records.push_back(r);
    } else if (d == "import-kind" && w.size() >= 6 && w[4] == "=") {
      kind_imports.emplace_back(w[1], w[2], w[3], trim(l.text.substr(l.text.find('=') + 1)), l.no);
    } else if (d == "module" && w.size() == 2) {
      if (package.empty()) fail("module before package");
      for (auto &m : modules)
        if (m.name == w[1]) fail("module " + w[1] + " given twice");
      modules.push_back({w[1], (int)modules.size(), true});
      holder = named = (int)modules.size() - 1;
    } else if (d == "named" && w.size() == 2) {
      if (holder < 0) fail("named before any module");
      named = -1;
      for (size_t i = 0; i < modules.size(); i++)
        if (modules[i].name == w[1]) named = (int)i;
      if (named < 0) {
        modules.push_back({w[1], holder, false});
        named = (int)modules.size() - 1;
      } else if (modules[named].holder != holder) {
        fail("module " + w[1] + " is held elsewhere");
      }
    } else if (d == "shared" && w.size() >= 4 && w[2] == "=") {
      if (holder < 0) fail("shared kind before any module");
      kind_defs.emplace_back(w[1], trim(l.text.substr(l.text.find('=') + 1)), holder, named, l.no);
    } else {
      fail("unknown line: " + l.text);
    }
  }
  if (package.empty()) fail("no package", 0);

  // Kinds: imported and shared kinds first, in order, so that names refer to
  // earlier ones and every later equal kind finds its shared record.
  for (auto &[pkg, mod, name, text, line] : kind_imports) {
    int n = KindParser(text, -1, -1, line).parse();
    if (abbrev.count(name) || shared.count(n)) fail("shared kind " + name + " given twice", line);
    abbrev[name] = n;
    shared[n] = {sym(pkg, mod, "kind:" + name, "val"), -1, true};
  }
  for (auto &[name, text, holder_, named_, line] : kind_defs) {
    int n = KindParser(text, holder_, named_, line).parse();
    if (abbrev.count(name) || shared.count(n)) fail("shared kind " + name + " given twice", line);
    abbrev[name] = n;
    shared[n] = {sym(package, modules[holder_].name, "kind:" + name, "val"), holder_, false};
    shared_defs.emplace_back(name, n);
  }
  for (auto &r : records)
    if (!r.imported) r.kind = KindParser(r.kind_text, r.holder, r.named, r.line).parse();
}

// ------------------------------------------------------------------ checks

int max_var(int n) {
  const Node &x = nodes[n];
  switch (x.k) {
    case N_VAR: return (int)x.a;
    case N_APP: case N_FUN: case N_CONS: return std::max(max_var((int)x.a), max_var((int)x.b));
    case N_TYCONAPP: return max_var((int)x.b);
    default: return -1;
  }
}

void check_and_fingerprint() {
  std::map<std::string, int> bindings;  // symbol -> line
  std::map<uint64_t, int> first_words;  // first word -> record
  for (size_t i = 0; i < records.size(); i++) {
    Record &r = records[i];
    if (r.imported) continue;
    std::string s = sym(package, modules[r.holder].name, "tycon:" + r.name, "val");
    if (bindings.count(s)) fail("record " + r.name + " given twice in " + modules[r.holder].name, r.line);
    bindings[s] = r.line;
    if (int v = max_var(r.kind); v >= r.kvars)
      fail("kind of " + r.name + " uses k" + std::to_string(v) + " but counts " + std::to_string(r.kvars), r.line);
    if (!r.fixed) {
      std::string text = package + ":" + modules[r.named].name + "." + r.name;
      r.w1 = hash64(text, 0x51a5c0de0001ull);
      r.w2 = hash64(text, 0x51a5c0de0002ull);
    }
    if (auto f = first_words.find(r.w1); f != first_words.end())
      fail("fingerprints of " + r.name + " and " + records[f->second].name + " share their first word",
           r.line);
    first_words[r.w1] = (int)i;
  }
}

// ------------------------------------------------------------------ output

struct Obj {
  std::string name;        // C identifier
  bool exported;
  int words;               // payload words
  std::string info;        // descriptor symbol
  std::vector<std::string> payload;
  std::string comment;
};

std::vector<Obj> objs;
std::vector<std::string> strings;          // C definitions of name strings
std::set<std::string> extern_infos, extern_vals;
std::map<std::pair<int, int>, std::string> local_nodes;  // (module, node) -> object

std::string types_sym(const std::string &binding, const char *kind) {
  return sym(kPrim, kTypes, binding, kind);
}
std::string desc(const std::string &con) {
  std::string s = types_sym(con, "con");
  extern_infos.insert(s);
  return s;
}
std::string ref(const std::string &obj, int tag) {
  return "(rt_word)&" + obj + " + " + std::to_string(tag);
}
std::string add_obj(const std::string &name, bool exported, const std::string &info,
                    std::vector<std::string> payload, std::string comment = "") {
  objs.push_back({name, exported, (int)payload.size(), info, std::move(payload), std::move(comment)});
  return name;
}
std::string add_string(const std::string &text) {
  std::string name = "str" + std::to_string(strings.size());
  strings.push_back("static const char " + name + "[] = " + genout::c_string(text) + ";");
  return name;
}
std::string trname(const std::string &text_obj) {
  return add_obj("trn" + std::to_string(objs.size()), false, desc("TrNameS"),
                 {"(rt_word)" + text_obj});
}

std::string rep_ref(int r) {
  std::string v = types_sym(reps[r].binding, "val");
  extern_vals.insert(v);
  return ref(v, RT_PTAG(reps[r].tag, 17));  // RuntimeRep has seventeen constructors
}

std::string record_sym(const Record &r) {
  if (r.imported) {
    std::string s = sym(r.pkg, r.holder_name, "tycon:" + r.name, "val");
    extern_vals.insert(s);
    return s;
  }
  return sym(package, modules[r.holder].name, "tycon:" + r.name, "val");
}

std::string node_ref(int n, int m);

// The object of node n, laid out in module m (the shared record if it is one).
std::vector<std::string> node_payload(int n, int m, std::string *info) {
  const Node &x = nodes[n];
  switch (x.k) {
    case N_TYCONAPP:
      *info = desc("KindRepTyConApp");
      return {ref(record_sym(records[x.a]), 1), node_ref((int)x.b, m)};
    case N_VAR: *info = desc("KindRepVar"); return {std::to_string(x.a)};
    case N_APP: *info = desc("KindRepApp"); return {node_ref((int)x.a, m), node_ref((int)x.b, m)};
    case N_FUN: *info = desc("KindRepFun"); return {node_ref((int)x.a, m), node_ref((int)x.b, m)};
    case N_TYPE: *info = desc("KindRepTYPE"); return {rep_ref((int)x.a)};
    case N_CONS: *info = desc(":"); return {node_ref((int)x.a, m), node_ref((int)x.b, m)};
    case N_NIL: break;
  }
  fail("internal: nil has no payload", 0);
}

std::string node_ref(int n, int m) {
  int tag = kNodeTag[nodes[n].k];
  if (auto s = shared.find(n); s != shared.end()) {
    if (s->second.imported) extern_vals.insert(s->second.symbol);
    return ref(s->second.symbol, tag);
  }
  if (nodes[n].k == N_NIL) {
    std::string v = types_sym("[]", "val");
    extern_vals.insert(v);
    return ref(v, tag);
  }
  auto key = std::make_pair(m, n);
  auto it = local_nodes.find(key);
  if (it == local_nodes.end()) {
    std::string name = "m" + std::to_string(m) + "_k" + std::to_string(n);
    local_nodes[key] = name;  // before the children: the layout is acyclic
    std::string info;
    auto payload = node_payload(n, m, &info);
    add_obj(name, false, info, std::move(payload));
    it = local_nodes.find(key);
  }
  return ref(it->second, tag);
}

std::string emit() {
  std::string pkg_text = add_string(package);
  std::map<int, std::string> pkg_names, module_objs;
  for (size_t m = 0; m < modules.size(); m++) {
    const Module &mod = modules[m];
    if (mod.holding) pkg_names[(int)m] = trname(pkg_text);
    std::string name = trname(add_string(mod.name));
    std::string s = sym(package, modules[mod.holder].name, "module:" + mod.name, "val");
    module_objs[(int)m] = add_obj(s, true, desc("Module"), {ref(pkg_names[mod.holder], 1), ref(name, 1)},
                                  "module " + mod.name);
  }
  for (auto &[name, n] : shared_defs) {
    std::string info;
    int m = shared[n].holder;
    auto payload = node_payload(n, m, &info);
    add_obj(shared[n].symbol, true, info, std::move(payload), "kind " + name);
  }
  for (const Record &r : records) {
    if (r.imported) continue;
    std::string name = trname(add_string(r.name));
    char w1[32], w2[32];
    snprintf(w1, sizeof w1, "0x%016" PRIx64 "u", r.w1);
    snprintf(w2, sizeof w2, "0x%016" PRIx64 "u", r.w2);
    add_obj(record_sym(r), true, desc("TyCon"),
            {ref(module_objs[r.named], 1), ref(name, 1), node_ref(r.kind, r.holder), w1, w2,
             std::to_string(r.kvars)},
            modules[r.named].name + "." + r.name + " (" + std::to_string(r.kvars) + "; " + r.kind_text + ")");
  }

  std::ostringstream o;
  o << "/* Generated by gentyperecs from " << gentable::name(table_path) << "; do not edit. */\n"
    << "#include \"quon/rt/core.h\"\n\n";
  std::set<int> sizes;
  for (auto &x : objs) sizes.insert(x.words);
  for (int w : sizes) o << "struct obj" << w << " { rt_word info, ccs, p[" << w << "]; };\n";
  o << "\n";
  for (auto &s : extern_infos) o << "extern const rt_info " << s << ";\n";
  for (auto &s : extern_vals) o << "extern rt_obj " << s << ";\n";
  o << "\n";
  for (auto &s : strings) o << s << "\n";
  o << "\n";
  for (auto &x : objs)
    o << (x.exported ? "__attribute__((visibility(\"default\"))) " : "static ") << "struct obj" << x.words << " "
      << x.name << ";\n";
  o << "\n";
  for (auto &x : objs) {
    if (!x.comment.empty()) o << "/* " << x.comment << " */\n";
    o << (x.exported ? "" : "static ") << "struct obj" << x.words << " " << x.name << " = {RT_DESC("
      << x.info << "), RT_CCS_DONT_CARE, {";
    for (size_t i = 0; i < x.payload.size(); i++) o << (i ? ", " : "") << x.payload[i];
    o << "}};\n";
  }
  return o.str();
}

// Declarations of the library's own type records, for its C code: record
// <name> is <name>_tycon (names that are not identifiers get none).
std::string emit_header() {
  std::ostringstream o;
  o << "/* Generated by gentyperecs from " << gentable::name(table_path) << "; do not edit. */\n"
    << "#pragma once\n#include \"quon/export.h\"\nQN_BEGIN_DECLS\n";
  for (const Record &r : records) {
    if (r.imported) continue;
    bool ident = !r.name.empty() && !isdigit((unsigned char)r.name[0]);
    for (char c : r.name) ident = ident && (isalnum((unsigned char)c) || c == '_');
    if (ident) o << "extern rt_obj " << r.name << "_tycon QN_SYMBOL(\"" << record_sym(r) << "\");\n";
  }
  o << "QN_END_DECLS\n";
  return o.str();
}

// The reference rows of the records, by the module that holds them.
std::string documents() {
  genout::Documents doc("gentyperecs", package);
  for (size_t h = 0; h < modules.size(); h++) {
    if (modules[h].holder != (int)h) continue;
    doc.module(modules[h].name);
    for (const Module &mod : modules)
      if (mod.holder == (int)h) doc.row("value module:" + mod.name + " -", "The module record of `" + mod.name + "`.");
    for (auto &[name, n] : shared_defs)
      if (shared[n].holder == (int)h)
        doc.row("value kind:" + name + " -", "The kind record `" + name + "`, shared by every kind equal to it.");
    for (const Record &r : records)
      if (!r.imported && r.holder == (int)h) {
        bool promoted = r.name[0] == '\'';
        doc.row("value tycon:" + r.name + " -", std::string("The type record of ") +
                                                   (promoted ? "the promoted constructor `" : "`") + r.name +
                                                   "`, of kind `" + r.kind_text + "`.");
      }
  }
  return doc.text;
}

}  // namespace

// With a third argument, the names the records export, one a line: they
// join the library's export list; with a fourth, the header of emit_header;
// with a fifth, the reference rows of the records (genout::Documents).
int main(int argc, char **argv) {
  if (argc < 3 || argc > 6) {
    std::cerr << "usage: gentyperecs <table> <out.c> [<out.exports> [<out.h> [<out.syms>]]]\n";
    return 2;
  }
  table_path = argv[1];
  read_table(gentable::read(table_path));
  check_and_fingerprint();
  std::string text = emit();
  if (!genout::write_if_changed(argv[2], text)) return 1;
  if (argc >= 4) {
    std::string names;
    for (auto &x : objs)
      if (x.exported) names += x.name + "\n";
    if (!genout::write_if_changed(argv[3], names)) return 1;
  }
  if (argc >= 5 && !genout::write_if_changed(argv[4], emit_header())) return 1;
  if (argc == 6 && !genout::write_if_changed(argv[5], documents())) return 1;
  return 0;
}
