// The heap verifier and the collector's heap check (verify.h).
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
#include "marking.h"
#include "mutators.h"
#include "sweeping.h"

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

// What can be wrong with a reference.
enum class Fault { none, no_start, no_descriptor, tag };

// The one check of a reference, for the tests' verifier (verify_reference)
// and the collector's heap check (verify_heap): none when ref is 0 or
// names the start of an object whose tag bits agree with it.  An object's
// start is what `is_object_start` says; outside the heap it may also be an
// object of a loaded object file (static data) or of a compact region's
// block.  `collecting`: the heap check, with the world stopped at the end
// of a collection.  There a word outside the heap is static data, taken as
// it is (a look-up in the loaded files' segments, a lock and a search for
// each word, would slow the stress setting's checks), and an object of the
// heap whose
// descriptor is not written yet (0, or the junk of memory handed out) is
// being built, by a thread stopped at its allocation.  Inline, and the
// predicate with it: the heap check runs it on every reference slot of the
// heap after every collection of the stress setting.
template <class Start>
inline Fault check_reference(rt_word ref, Start &&is_object_start, bool collecting) {
  if (ref == 0) return Fault::none;
  auto *target = rt_obj_of(ref);
  if (collecting && !gc::in_heap(reinterpret_cast<uintptr_t>(target))) return Fault::none;
  if (reinterpret_cast<rt_word>(target) < 4096) return Fault::no_start;  // nothing maps there
  if (!is_object_start(target) && (collecting || (!in_loaded_file(target) && !rt::compact_holds(ref))))
    return Fault::no_start;
  if (collecting && (target->info == 0 || gc::in_heap(target->info))) return Fault::none;
  if (!plausible_descriptor(target->info)) return Fault::no_descriptor;
  unsigned tag = rt_tag_bits(ref);
  return tag == 0 || tag == rt::tag_bits_of(target) ? Fault::none : Fault::tag;
}

// What is wrong, in words.
std::string fault_text(Fault f, rt_word ref) {
  auto *target = rt_obj_of(ref);
  switch (f) {
    case Fault::none: return "";
    case Fault::no_start: return "points at no object start";
    case Fault::no_descriptor: return "the object there has no descriptor (" + hex(target->info) + ")";
    case Fault::tag: break;
  }
  return "tag " + std::to_string(rt_tag_bits(ref)) + " on " + describe(target) + ", whose tag bits are " +
         std::to_string(rt::tag_bits_of(target));
}

}  // namespace

std::string rt::verify_reference(rt_word ref, ObjectStart is_object_start) {
  return fault_text(check_reference(ref, is_object_start, false), ref);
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

// ------------------------------------------------------------ heap check

using namespace gc;

namespace {

size_t verify_failures;

void report(const rt_obj *from, rt_word w, const char *what) {
  if (verify_failures++ < 10)
    fprintf(stderr, "quon: heap check: object %p (%s) holds %#lx, %s\n", static_cast<const void *>(from),
            from->info && !in_heap(from->info) ? rt_info_of(from)->name : "?", static_cast<unsigned long>(w), what);
}

// The heap's object starts, as the map says them with the world stopped
// (no block is swept to look).  A region's copies live inside its blocks:
// a reference to a copy, which carries its own header, is one to a start.
inline bool heap_object_start(const void *p) {
  auto a = reinterpret_cast<uintptr_t>(p);
  rt_obj *o = object_at(a, true);
  if (o) o = object_in(o, a);
  if (!o) return false;
  return reinterpret_cast<uintptr_t>(o) == a ||
         (!in_small(a) && pages[(reinterpret_cast<uintptr_t>(o) - large_base) / kPage].kind == L_REGION);
}

void verify_ref(const rt_obj *from, rt_word w) {
  if (Fault f = check_reference(w, heap_object_start, true); f != Fault::none) report(from, w, fault_text(f, w).c_str());
}

// Calls f(o, end) for every object of every live allocation (the aligned
// byte array after padding too), end being the allocation's end.
template <class F>
void for_each_object(F &&f) {
  auto each = [&](rt_obj *start) {
    uintptr_t end = reinterpret_cast<uintptr_t>(start) + extent_words(start) * sizeof(rt_word);
    f(start, end);
    rt_obj *next = object_in(start, end);
    if (next != start) f(next, end);
  };
  for (size_t b = 0; b < block_hwm; b++) {
    if (blocks[b].state == B_UNUSED || blocks[b].state == B_FREE) continue;
    // A block left to sweep holds the dead beside the live: the marks
    // tell them apart.
    uint8_t *map = omap + b * kGranulesPerBlock;
    uint8_t live = sweep_state[b] == SETTLED ? 0xFF : kMarked;
    for (size_t g = 0; g < kGranulesPerBlock; g++) {
      auto *o = reinterpret_cast<rt_obj *>(block_addr(b) + g * kGranule);
      if ((map[g] & live) || (map[g] && fresh_pending && fresh_object(o))) each(o);
    }
  }
  const bool swept = !large_pending.load(std::memory_order_relaxed);
  for (size_t p = 0; p < page_hwm; p += pages[p].npages ? pages[p].npages : 1)
    if (pages[p].used && (swept || pages[p].mark.load(std::memory_order_relaxed)))
      each(reinterpret_cast<rt_obj *>(page_addr(p)));
}

}  // namespace

// Every object of every live allocation: its layout fits its allocation,
// and every reference slot the layout names (layout.h) is sound.
void gc::verify_heap() {
  verify_failures = 0;
  for_each_object([](rt_obj *o, uintptr_t end) {
    if (o->info == 0 || in_heap(o->info)) return;  // being built
    if (reinterpret_cast<uintptr_t>(o) + rt::object_words(o) * sizeof(rt_word) > end)
      return report(o, o->info, "a layout larger than its allocation");
    rt::for_each_ref(o, [&](rt_word *slot) { verify_ref(o, *slot); });
  });
  if (verify_failures) rt::fatal("heap check failed: %zu bad references", verify_failures);
}

// Before a collection: the invariant of the barriers (see "Generations").
// Every reference slot of an old object that is not logged names an old or
// a logged object, or lies in a dirty card (a small array: under a dirty
// descriptor) of an array listed in old_arrays (or logged to be), or is the
// claim of a suspended computation (a running thread, which is a root).
void gc::verify_generations() {
  verify_failures = 0;
  std::vector<rt_obj *> logged(shared_records.log);
  for (Mutator *m = mutators; m; m = m->next) logged.insert(logged.end(), m->records.log.begin(), m->records.log.end());
  std::sort(logged.begin(), logged.end());
  auto recorded = [&](rt_obj *o, const rt_info *i, rt_word *slot, const rt_obj *t) {
    if (i->kind == RT_THUNK || i->kind == RT_CAF)  // a claim
      return slot == &reinterpret_cast<rt_thunk_obj *>(o)->state && t->info == RT_DESC(rt_tso_info);
    // Listed, or logged to be listed (rt_remember of an array).
    if ((i->kind != RT_ARRAY && i->kind != RT_SMALLARRAY) || !dirty_array_state(i) ||
        !(std::binary_search(old_array_list().begin(), old_array_list().end(), o) ||
          std::binary_search(logged.begin(), logged.end(), o)))
      return false;
    if (i->kind == RT_SMALLARRAY) return true;
    rt_word a = rt_ref(o, 0);
    return rt_array_cards(a)[static_cast<size_t>(slot - rt_array_elems(a)) >> MUT_ARR_PTRS_CARD_BITS] != 0;
  };
  for_each_object([&](rt_obj *o, uintptr_t) {
    if (o->info == 0 || in_heap(o->info) || !is_marked(o)) return;  // being built, young or logged
    const rt_info *i = rt_info_of(o);
    rt::for_each_ref(o, [&](rt_word *slot) {
      rt_word w = *slot;
      rt_obj *t = object_at(w & ~RT_TAG_MASK, true);
      if (!t || is_marked(t) || std::binary_search(logged.begin(), logged.end(), t)) return;
      if (recorded(o, i, slot, t)) return;
      report(o, w, "an old object's reference to a young one that no barrier recorded");
    });
  });
  if (verify_failures) rt::fatal("heap check failed: %zu unrecorded references to young objects", verify_failures);
}

// With the verifier, at the finish of marking that ran with the program:
// the snapshot invariant, read as "the marked objects are closed under
// their references" (a marked object that names an unmarked one names an
// object the sweep is about to free).
void gc::verify_marked() {
  verify_failures = 0;
  for_each_object([&](rt_obj *o, uintptr_t) {
    if (o->info == 0 || in_heap(o->info) || !is_marked(o)) return;
    rt::for_each_ref(o, [&](rt_word *slot) {
      rt_obj *t = object_at(*slot & ~RT_TAG_MASK, true);
      if (t && !is_marked(t)) report(o, *slot, "a marked object naming an unmarked one at the finish of marking");
    });
  });
  if (verify_failures) rt::fatal("heap check failed: %zu objects lost by marking", verify_failures);
}
