// gengrid: brevon's grid of classes by carriers, one table in, each class
// module's complete export table and the instantiations of its lifted
// instances out.
//
// The table (brevon/grid.tbl), one directive a line ('#' starts a comment):
//   carrier <binding> <local> <own arguments>
//       a carrier: its name in bindings (Lazy.StateT), the suffix of local
//       names and of the C++ Carrier enumerator (LazyStateT), and how many
//       arguments of its own an action takes (environment, state, output,
//       continuation, ...)
//   class <Class> <module path> <macro>
//       the class whose rows follow; its module's hand-written table is
//       <module path>.syms below the source root; the module's code defines
//       <macro>, which each row instantiates
//   super <binding> <local stem>
//       a superclass computation exported by every lifted instance:
//       <binding>@<carrier>, local <stem><carrier local>
//   method <name> <arguments> [carrier]
//       a method body exported by every lifted instance: <name><carrier
//       local>, taking the builder's records, the method's arguments, and
//       with "carrier" also the carrier's own arguments
//   row <carrier binding> <records> [hide=<name>,...]
//       the lifted instance of the class for the carrier, which names its
//       lifting rule (the carrier enumerator); records: "i" (the inner
//       record of the class), "w,i" (a Monoid record first) or "i,w";
//       hide: these superclass computations (by binding) and method bodies
//       (by method name) of the row stay inside the library
//
// Per class, into <out root>/<module path>:
//   .syms      the hand-written rows, then one row per export of every
//              lifted instance: the builder <Class>@<carrier> (local
//              <Class><carrier local>), its superclass computations and
//              its method bodies, all functions of references (hidden rows
//              for what the row hides)
//   .grid.inc  one line per row: <macro>(<carrier local>, <records>, <W>,
//              <I>, <X0>, <X1>), W and I the argument registers holding the
//              Monoid record (0 without one) and the inner record, X0 and
//              X1 those holding the first two arguments after the records
//
//   gengrid <grid.tbl> <source root> <out root>
// Every output is rewritten only when its text changes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "genout.h"

namespace {

struct Carrier {
  std::string binding, local;
  int own = 0;
};
struct Super {
  std::string binding, stem;
};
struct Method {
  std::string name;
  int args = 0;
  bool carrier = false;
};
struct Row {
  std::string carrier, records;
  std::vector<std::string> hidden;
  int line = 0;
};
struct Class {
  std::string name, path, macro;
  std::vector<Super> supers;
  std::vector<Method> methods;
  std::vector<Row> rows;
};

std::string reg(int k) { return k < 4 ? "a" + std::to_string(k) : "R->args[" + std::to_string(k) + "]"; }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: gengrid <grid.tbl> <source root> <out root>\n";
    return 2;
  }
  std::string table = argv[1], src = argv[2], out = argv[3];
  std::ifstream in(table);
  if (!in) {
    std::cerr << table << ": cannot read\n";
    return 1;
  }
  std::map<std::string, Carrier> carriers;
  std::vector<Class> classes;
  std::string line;
  int n = 0;
  auto fail = [&](const std::string &what) {
    std::cerr << table << ":" << n << ": " << what << "\n";
    return 1;
  };
  while (std::getline(in, line)) {
    n++;
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind) || kind[0] == '#') continue;
    if (kind == "carrier") {
      Carrier c;
      if (!(words >> c.binding >> c.local >> c.own)) return fail("carrier: binding, local, arguments");
      if (!carriers.emplace(c.binding, c).second) return fail("carrier given twice: " + c.binding);
    } else if (kind == "class") {
      Class k;
      if (!(words >> k.name >> k.path >> k.macro)) return fail("class: name, module path, macro");
      classes.push_back(k);
    } else if (classes.empty()) {
      return fail(kind + " before any class");
    } else if (kind == "super") {
      Super s;
      if (!(words >> s.binding >> s.stem)) return fail("super: binding, local stem");
      classes.back().supers.push_back(s);
    } else if (kind == "method") {
      Method m;
      std::string flag;
      if (!(words >> m.name >> m.args)) return fail("method: name, arguments");
      if (words >> flag) {
        if (flag != "carrier") return fail("unknown method flag: " + flag);
        m.carrier = true;
      }
      classes.back().methods.push_back(m);
    } else if (kind == "row") {
      Row r;
      r.line = n;
      if (!(words >> r.carrier >> r.records)) return fail("row: carrier, records");
      if (!carriers.count(r.carrier)) return fail("unknown carrier: " + r.carrier);
      if (r.records != "i" && r.records != "w,i" && r.records != "i,w")
        return fail("records are i, w,i or i,w: " + r.records);
      std::string flag;
      while (words >> flag) {
        if (flag.rfind("hide=", 0) != 0) return fail("unknown row flag: " + flag);
        std::istringstream names(flag.substr(5));
        for (std::string name; std::getline(names, name, ',');) {
          bool known = false;
          for (const Super &x : classes.back().supers) known |= x.binding == name;
          for (const Method &x : classes.back().methods) known |= x.name == name;
          if (!known) return fail("hide: no superclass or method " + name + " (declared before the rows)");
          r.hidden.push_back(name);
        }
      }
      for (const Row &o : classes.back().rows)
        if (o.carrier == r.carrier) return fail("two rows for " + classes.back().name + " " + r.carrier);
      classes.back().rows.push_back(r);
    } else {
      return fail("unknown directive: " + kind);
    }
  }

  for (const Class &k : classes) {
    std::ifstream hand(src + "/" + k.path + ".syms");
    if (!hand) {
      std::cerr << src << "/" << k.path << ".syms: cannot read\n";
      return 1;
    }
    std::stringstream syms, inc;
    syms << hand.rdbuf();
    syms << "# The lifted instances of " << k.name << ", from the grid (brevon/grid.tbl).\n";
    inc << "// Generated by gengrid from " << table << "; do not edit.\n";
    for (const Row &r : k.rows) {
      const Carrier &c = carriers.at(r.carrier);
      int records = r.records == "i" ? 1 : 2;
      std::string ps(records, 'p');
      auto function = [&](const std::string &name, const std::string &binding, const std::string &local,
                          int arity) {
        bool hide = false;
        for (const std::string &h : r.hidden) hide |= h == name;
        syms << "function " << binding << " " << local << " " << arity << " " << std::string(arity, 'p')
             << (hide ? " hidden" : "");
        // The instance and its superclasses say what they are by their names.
        if (!hide && binding.find('@') == std::string::npos)
          syms << " -- Method `" << name << "` of the `" << k.name << "` instance of `" << c.binding << "`.";
        syms << "\n";
      };
      function("", k.name + "@" + c.binding, k.name + c.local, records);
      for (const Super &s : k.supers) function(s.binding, s.binding + "@" + c.binding, s.stem + c.local, records);
      for (const Method &m : k.methods)
        function(m.name, m.name + c.local, m.name + c.local, records + m.args + (m.carrier ? c.own : 0));
      std::string w = r.records == "i" ? "0" : r.records == "w,i" ? "a0" : "a1";
      std::string i = r.records == "i" ? "a0" : r.records == "w,i" ? "a1" : "a0";
      inc << k.macro << "(" << c.local << ", " << records << ", " << w << ", " << i << ", " << reg(records)
          << ", " << reg(records + 1) << ")\n";
    }
    std::string base = out + "/" + k.path;
    std::filesystem::create_directories(std::filesystem::path(base).parent_path());
    if (!genout::write_if_changed(base + ".syms", syms.str()) || !genout::write_if_changed(base + ".grid.inc", inc.str())) {
      std::cerr << base << ": cannot write\n";
      return 1;
    }
  }
  return 0;
}
