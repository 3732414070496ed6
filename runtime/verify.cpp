// The heap verifier (verify.h).
#include "verify.h"

#include <link.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "quon/rt/object.h"
#include "layout.h"

namespace {

std::string hex(rt_word w) {
  char b[24];
  snprintf(b, sizeof b, "%#lx", static_cast<unsigned long>(w));
  return b;
}

// Whether p lies in a segment of a loaded object file (static data).  A
// lookup by dladdr walks every file's symbols under the loader's lock, too
// slow for a check that meets static objects (the empty list, small
// integers) at every other word of a large structure: the segments are
// read once, and again whenever the loader's counts of files added and
// removed say that a file came or went.
bool in_loaded_file(const void *p) {
  struct Segment {
    uintptr_t lo, hi;
  };
  struct Loaded {
    std::mutex lock;
    std::vector<Segment> segments;
    unsigned long long adds = ~0ull, subs = ~0ull;
    bool stale;
  };
  static Loaded &loaded = *new Loaded;  // lives to the process's end
  std::lock_guard<std::mutex> hold(loaded.lock);
  loaded.stale = false;
  // The first file's record carries the counts: stop there unless they
  // moved, else read every file's loadable segments.
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t size, void *) -> int {
        if (!loaded.stale) {
          if (size < offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) return 1;
          if (info->dlpi_adds == loaded.adds && info->dlpi_subs == loaded.subs) return 1;
          loaded.adds = info->dlpi_adds, loaded.subs = info->dlpi_subs;
          loaded.stale = true;
          loaded.segments.clear();
        }
        for (int k = 0; k < info->dlpi_phnum; k++)
          if (info->dlpi_phdr[k].p_type == PT_LOAD) {
            uintptr_t lo = info->dlpi_addr + info->dlpi_phdr[k].p_vaddr;
            loaded.segments.push_back({lo, lo + info->dlpi_phdr[k].p_memsz});
          }
        return 0;
      },
      nullptr);
  if (loaded.stale)
    std::sort(loaded.segments.begin(), loaded.segments.end(),
              [](const Segment &a, const Segment &b) { return a.lo < b.lo; });
  const auto a = reinterpret_cast<uintptr_t>(p);
  auto after = std::upper_bound(loaded.segments.begin(), loaded.segments.end(), a,
                                [](uintptr_t x, const Segment &s) { return x < s.lo; });
  return after != loaded.segments.begin() && a < std::prev(after)->hi;
}

// A descriptor word must point one past a descriptor of a known kind.
bool plausible_descriptor(rt_word d) {
  if (d == 0 || (d & 7) || d < sizeof(rt_info)) return false;
  return rt::is_kind((reinterpret_cast<const rt_info *>(d) - 1)->kind);
}

std::string describe(const rt_obj *o) {
  std::string s = hex(reinterpret_cast<rt_word>(o));
  if (plausible_descriptor(o->info)) {
    const rt_info *i = rt_info_of(o);
    s += std::string(" (") + rt::kind_name(i->kind) + " " + (i->name ? i->name : "?");
    if (i->kind == RT_PAP) {  // name the function too
      const rt_info *f = rt_info_ref(reinterpret_cast<const rt_pap_obj *>(o)->fun);
      s += std::string(" of ") + (f->name ? f->name : "?");
    }
    s += ")";
  }
  return s;
}

}  // namespace

std::string rt::verify_reference(rt_word ref, ObjectStart is_object_start) {
  if (ref == 0) return "";
  auto *target = rt_obj_of(ref);
  if (reinterpret_cast<rt_word>(target) < 4096) return "points at no object start";  // nothing maps there
  if (!is_object_start(target) && !in_loaded_file(target) && !compact_holds(ref))
    return "points at no object start";
  if (!plausible_descriptor(target->info)) return "the object there has no descriptor (" + hex(target->info) + ")";
  unsigned tag = rt_tag_bits(ref);
  if (tag == 0) return "";
  unsigned want = tag_bits_of(target);
  if (want == tag) return "";
  return "tag " + std::to_string(tag) + " on " + describe(target) + ", whose tag bits are " + std::to_string(want);
}

std::string rt::verify_object(rt_obj *o, ObjectStart is_object_start) {
  if (!plausible_descriptor(o->info)) return "object " + describe(o) + ": no descriptor (" + hex(o->info) + ")";
  std::string err;
  for_each_ref(o, [&](rt_word *slot) {
    if (!err.empty()) return;
    std::string why = verify_reference(*slot, is_object_start);
    if (why.empty()) return;
    err = "object " + describe(o) + ", word " + std::to_string(slot - reinterpret_cast<rt_word *>(o)) + " (" +
          hex(*slot) + "): " + why;
  });
  return err;
}

std::string rt::verify_reachable(rt_word root, ObjectStart is_object_start, size_t *visited) {
  if (visited) *visited = 0;
  std::string err = verify_reference(root, is_object_start);
  if (!err.empty()) return "root " + hex(root) + ": " + err;
  if (!root) return "";
  std::vector<rt_obj *> work{rt_obj_of(root)};
  std::unordered_set<rt_obj *> seen{rt_obj_of(root)};
  while (!work.empty()) {
    rt_obj *o = work.back();
    work.pop_back();
    if (visited) ++*visited;
    err = verify_object(o, is_object_start);
    if (!err.empty()) return err;
    for_each_ref(o, [&](rt_word *slot) {
      if (*slot && seen.insert(rt_obj_of(*slot)).second) work.push_back(rt_obj_of(*slot));
    });
  }
  return "";
}
