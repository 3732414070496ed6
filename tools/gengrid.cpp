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
//
//   gengrid --modules <grid.tbl>
// Writes the module path of each class to standard output, one a line:
// the build needs them to name the outputs above before anything is
// built, so it builds gengrid once when it is configured and asks it.
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "genout.h"
#include "gentable.h"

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
  const bool modules = argc == 3 && std::string(argv[1]) == "--modules";
  if (argc != 4 && !modules) {
    std::cerr << "usage: gengrid <grid.tbl> <source root> <out root>\n"
                 "       gengrid --modules <grid.tbl>\n";
    return 2;
  }
  const gentable::Table table = gentable::read(argv[modules ? 2 : 1]);
  std::map<std::string, Carrier> carriers;
  std::vector<Class> classes;
  for (const gentable::Row &line : table.rows) {
    const std::vector<std::string> &w = line.cells;
    auto fail = [&](const std::string &what) { table.fail(line, what); };
    auto number = [&](const std::string &cell, const char *what) {
      std::optional<long> n = gentable::integer(cell);
      if (!n || *n < 0) fail(std::string(what) + ": not a count: " + cell);
      return static_cast<int>(*n);
    };
    const std::string &kind = w[0];
    if (kind == "carrier") {
      if (w.size() != 4) fail("carrier: binding, local, arguments");
      Carrier c{w[1], w[2], number(w[3], "carrier")};
      if (!carriers.emplace(c.binding, c).second) fail("carrier given twice: " + c.binding);
    } else if (kind == "class") {
      if (w.size() != 4) fail("class: name, module path, macro");
      classes.push_back({w[1], w[2], w[3], {}, {}, {}});
    } else if (classes.empty()) {
      fail(kind + " before any class");
    } else if (kind == "super") {
      if (w.size() != 3) fail("super: binding, local stem");
      classes.back().supers.push_back({w[1], w[2]});
    } else if (kind == "method") {
      if (w.size() != 3 && w.size() != 4) fail("method: name, arguments");
      Method m{w[1], number(w[2], "method"), false};
      if (w.size() == 4) {
        if (w[3] != "carrier") fail("unknown method flag: " + w[3]);
        m.carrier = true;
      }
      classes.back().methods.push_back(m);
    } else if (kind == "row") {
      if (w.size() < 3) fail("row: carrier, records");
      Row r{w[1], w[2], {}, line.line};
      if (!carriers.count(r.carrier)) fail("unknown carrier: " + r.carrier);
      if (r.records != "i" && r.records != "w,i" && r.records != "i,w")
        fail("records are i, w,i or i,w: " + r.records);
      for (size_t f = 3; f < w.size(); f++) {
        const std::string &flag = w[f];
        if (flag.rfind("hide=", 0) != 0) fail("unknown row flag: " + flag);
        std::istringstream names(flag.substr(5));
        for (std::string name; std::getline(names, name, ',');) {
          bool known = false;
          for (const Super &x : classes.back().supers) known |= x.binding == name;
          for (const Method &x : classes.back().methods) known |= x.name == name;
          if (!known) fail("hide: no superclass or method " + name + " (declared before the rows)");
          r.hidden.push_back(name);
        }
      }
      for (const Row &o : classes.back().rows)
        if (o.carrier == r.carrier) fail("two rows for " + classes.back().name + " " + r.carrier);
      classes.back().rows.push_back(r);
    } else {
      fail("unknown directive: " + kind);
    }
  }

  if (modules) {
    for (const Class &k : classes) std::cout << k.path << "\n";
    return 0;
  }
  std::string src = argv[2], out = argv[3];
  for (const Class &k : classes) {
    std::ostringstream syms, inc;
    syms << gentable::contents(src + "/" + k.path + ".syms");
    syms << "# The lifted instances of " << k.name << ", from the grid (brevon/grid.tbl).\n";
    inc << "// Generated by gengrid from " << table.name() << "; do not edit.\n";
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
    if (!genout::write_if_changed(base + ".syms", syms.str()) || !genout::write_if_changed(base + ".grid.inc", inc.str()))
      return 1;
  }
  return 0;
}
