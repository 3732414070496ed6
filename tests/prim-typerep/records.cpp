/*
 * Reads quon-prim's static records back through rt_lookup and turns kind records into text. value
 * finds an export and tags it with its descriptor's ptag; tycon, kind and module_record only add a
 * binding prefix. render walks KindRep records by constructor tag, recursing into arguments. It
 * checks the shared kind exports so that copies of a shared kind show in the text. exports filters
 * the probe library's symbol list down to quon-prim's own entries.
 */
#include "records.h"

#include <gtest/gtest.h>

#include "probes.h"
#include "quon/rt/symbols.h"

namespace typerep {

rt_word value(const char *module, const std::string &binding) {
  auto *p = static_cast<rt_obj *>(rt_lookup("quon-prim", module, binding.c_str(), "val"));
  if (!p) ADD_FAILURE() << "no export " << module << " " << binding;
  // A missing export records a test failure and yields 0 instead of a reference.
  return p ? rt_ref(p, rt_info_of(p)->ptag) : 0;
}
rt_word tycon(const char *module, const std::string &name) { return value(module, "tycon:" + name); }
rt_word kind(const std::string &name) { return value("Quon.Types", "kind:" + name); }
rt_word module_record(const char *holder, const char *name) {
  return value(holder, std::string("module:") + name);
}

static const char *con_name(rt_word r) {
  const char *n = rt_info_ref(r)->name;
  // Keeps the text after the last dot, so "quon-prim:Quon.Types.BoxedRep" gives "BoxedRep". A name
  // with no dot is returned whole.
  const char *dot = strrchr(n, '.');
  return dot ? dot + 1 : n;
}

static bool is_shared(rt_word k, const std::string &name) {
  void *p = rt_lookup("quon-prim", "Quon.Types", ("kind:" + name).c_str(), "val");
  return p && rt_obj_of(k) == p;
}

static std::string rep_text(rt_word rep) {
  std::string c = con_name(rep);
  if (c == "BoxedRep") return "(BoxedRep " + std::string(con_name(rt_field(rep, 0))) + ")";
  return c;
}

// Renders k; `arg` when k stands as an argument of an application.
static std::string render(rt_word k, bool arg) {
  std::string s;
  bool compound = false;
  // Tags follow KindRep constructor order: 0 TyConApp, 1 Var, 2 App, 3 Fun, 4 TYPE. A TyConApp's
  // argument list is walked while each cell has tag 1, taking field 0 as the element and field 1
  // as the rest.
  switch (rt_con_tag(k)) {
    case 0: {  // KindRepTyConApp
      if (is_shared(k, "Constraint")) return "Constraint";
      s = tc_text(rt_field(k, 0));
      for (rt_word l = rt_field(k, 1); rt_con_tag(l) == 1; l = rt_field(l, 1)) {
        s += " " + render(rt_field(l, 0), true);
        compound = true;
      }
      break;
    }
    case 1: return "k" + std::to_string((int64_t)rt_field(k, 0));
    case 2: s = "App " + render(rt_field(k, 0), true) + " " + render(rt_field(k, 1), true); compound = true; break;
    case 3: {
      rt_word a = rt_field(k, 0);
      std::string as = render(a, false);
      // Only a function kind on the left of an arrow is parenthesized, so "(k0 -> k0 -> Bool) ->
      // Eq k0" keeps its grouping while results stay right-nested.
      if (rt_con_tag(a) == 3) as = "(" + as + ")";
      s = as + " -> " + render(rt_field(k, 1), false);
      compound = true;
      break;
    }
    case 4: {
      std::string r = rep_text(rt_field(k, 0));
      if (is_shared(k, "Type")) return "Type";
      s = "TYPE " + r;
      // Every boxed representation is checked against the shared name TYPE-BoxedRep-Unlifted. An
      // equal TYPE record that is not the shared export gets the "copy:" prefix.
      std::string shared_name = "TYPE-" + (r[0] == '(' ? std::string("BoxedRep-Unlifted") : r);
      if (!is_shared(k, shared_name)) s = "copy:" + s;
      compound = true;
      break;
    }
    default: return "?";
  }
  return arg && compound ? "(" + s + ")" : s;
}
std::string render(rt_word kind) { return render(kind, false); }

std::vector<Export> exports() {
  std::vector<Export> out;
  for (const probe::Export &e : probe::library_exports(rt_lookup("quon-prim", "Quon.Types", "TyCon", "con")))
    if (e.package == "quon-prim") out.push_back({e.module, e.binding, e.kind});
  return out;
}

}  // namespace typerep
