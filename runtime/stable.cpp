// Stable pointers and stable names.
//
// A stable pointer is an index (plus one) into a table of roots: the table
// lives in memory the collector scans, so the value stays alive until the
// pointer is freed.  Freed slots are reused.
//
// A stable name is an object (rt_stablename_obj: its number) shared by
// every request for the same reference: objects never move here, so the reference itself is
// the key.  The table holds each key weakly (the collector clears the link
// when the key's object dies) and the name strongly; a cleared entry is
// dropped when its slot is met again, which lets the name be collected.
// No table lock is held across an allocation: a thread holding one could
// be stopped for a collection whose scan of the tables needs it.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base.h"
#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/alloc.h"
#include "quon/rt/stable.h"

extern "C" const rt_info rt_stablename_info;

namespace {

std::mutex stable_lock;
rt_word *ptr_table;  // scanned by the collector
size_t ptr_cap, ptr_used;
// The tables are never destroyed: the collector's thread may scan them
// (scan_names, at the finish of a marking that ran with the program) while
// the process exits.
std::vector<size_t> &ptr_free = *new std::vector<size_t>;

struct NameEntry {
  rt_word link;  // the key object; cleared when it dies
  rt_word key;   // the full reference, tag bits included
  rt_word name;
};
using Hidden = rt_word;
Hidden hide(rt_word r) { return ~r; }
std::unordered_map<rt_word, NameEntry *> &names = *new std::unordered_map<rt_word, NameEntry *>;  // by hidden key
uint64_t next_name = 1;

std::unique_lock<std::mutex> lock_tables() {
  std::unique_lock<std::mutex> g(stable_lock, std::try_to_lock);
  if (!g.owns_lock()) {
    rt::SafeRegion safe;
    g.lock();
  }
  return g;
}

// The names are roots; the keys are weak.
void scan_names(void *, rt::Visit visit, void *vctx) {
  for (auto &kv : names) visit(vctx, kv.second->name);
}
void sweep_names(void *, rt::Alive alive) {
  for (auto &kv : names)
    if (kv.second->link && !alive(rt_obj_of(kv.second->link))) kv.second->link = 0;
}
const bool hooks = [] {
  rt::add_root_scanner({scan_names, nullptr});
  rt::add_weak_sweeper({sweep_names, nullptr});
  return true;
}();

void drop(NameEntry *e) {
  delete e;
}

NameEntry *new_entry(rt_word key, rt_word name) {
  auto *e = new NameEntry;
  e->link = key & ~RT_TAG_MASK;
  e->key = hide(key);
  e->name = name;
  return e;
}

}  // namespace

extern "C" {

RT_ENTRY(rt_makeStablePtr) {
  auto g = lock_tables();
  size_t i;
  if (!ptr_free.empty()) {
    i = ptr_free.back();
    ptr_free.pop_back();
  } else {
    if (ptr_used == ptr_cap) {
      size_t cap = ptr_cap ? 2 * ptr_cap : 256;
      auto *t = static_cast<rt_word *>(rt::root_alloc(cap * sizeof(rt_word)));
      if (ptr_table) memcpy(t, ptr_table, ptr_cap * sizeof(rt_word));
      rt::root_free(ptr_table);
      ptr_table = t;
      ptr_cap = cap;
    }
    i = ptr_used++;
  }
  ptr_table[i] = self;
  return i + 1;
}

RT_ENTRY(rt_deRefStablePtr) {
  auto g = lock_tables();
  return ptr_table[self - 1];
}

void rt_freeStablePtr(rt_word sp) {
  rt::Inside in;
  auto g = lock_tables();
  ptr_table[sp - 1] = 0;
  ptr_free.push_back(sp - 1);
}

RT_ENTRY(rt_makeStableName) {
  Hidden hidden = hide(self);
  // The name object is made first, outside the lock, and dropped if the
  // reference has a name already.
  rt_word keep = self;  // the key stays on this frame while we allocate
  auto *o = reinterpret_cast<rt_stablename_obj *>(rt_alloc(R, sizeof(rt_stablename_obj) / sizeof(rt_word)));
  o->info = RT_DESC(rt_stablename_info);
  o->ccs = rt::ccs(R);
  auto g = lock_tables();
  auto it = names.find(hidden);
  if (it != names.end()) {
    NameEntry *e = it->second;
    if (e->link) return e->name;  // the same object, still alive
    drop(e);
    names.erase(it);
  }
  o->number = next_name++;
  NameEntry *e = new_entry(keep, rt_ref(o, 0));
  names.emplace(hidden, e);
  return e->name;
}

}  // extern "C"
