// Stable pointers and stable names.
//
// A stable pointer is an index (plus one) into a table of roots: the table
// lives in uncollectable, scanned memory, so the value stays alive until the
// pointer is freed.  Freed slots are reused.
//
// A stable name is an object (rt_stablename_obj: its number) shared by every request for
// the same reference: objects never move here, so the reference itself is
// the key.  The table holds each key hidden from the collector, behind a
// link the collector clears when the key's object dies, and the name
// visibly; a cleared entry is dropped when its slot is met again, which
// lets the name be collected.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "internal.h"

extern "C" const rt_info rt_stablename_info;

namespace {

std::mutex stable_lock;
rt_word *ptr_table;  // uncollectable
size_t ptr_cap, ptr_used;
std::vector<size_t> ptr_free;

struct NameEntry {
  GC_hidden_pointer link;  // the key object, hidden; cleared when it dies
  rt_word key;  // the full reference, tag bits included (hidden too)
  rt_word name;
};
std::unordered_map<rt_word, NameEntry *> names;  // by hidden key
uint64_t next_name = 1;

}  // namespace

extern "C" {

RT_ENTRY(rt_makeStablePtr) {
  (void)R, (void)a0, (void)a1, (void)a2, (void)a3;
  std::lock_guard<std::mutex> g(stable_lock);
  size_t i;
  if (!ptr_free.empty()) {
    i = ptr_free.back();
    ptr_free.pop_back();
  } else {
    if (ptr_used == ptr_cap) {
      size_t cap = ptr_cap ? 2 * ptr_cap : 256;
      auto *t = static_cast<rt_word *>(GC_MALLOC_UNCOLLECTABLE(cap * sizeof(rt_word)));
      if (!t) rt::fatal("heap exhausted (stable pointers)");
      if (ptr_table) memcpy(t, ptr_table, ptr_cap * sizeof(rt_word));
      GC_FREE(ptr_table);
      ptr_table = t;
      ptr_cap = cap;
    }
    i = ptr_used++;
  }
  ptr_table[i] = self;
  return i + 1;
}

RT_ENTRY(rt_deRefStablePtr) {
  (void)R, (void)a0, (void)a1, (void)a2, (void)a3;
  std::lock_guard<std::mutex> g(stable_lock);
  return ptr_table[self - 1];
}

void rt_freeStablePtr(rt_word sp) {
  std::lock_guard<std::mutex> g(stable_lock);
  ptr_table[sp - 1] = 0;
  ptr_free.push_back(sp - 1);
}

RT_ENTRY(rt_makeStableName) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  rt_word hidden = GC_HIDE_POINTER(self);
  std::lock_guard<std::mutex> g(stable_lock);
  auto it = names.find(hidden);
  if (it != names.end()) {
    NameEntry *e = it->second;
    if (e->link) return e->name;  // the same object, still alive
    GC_unregister_disappearing_link(reinterpret_cast<void **>(&e->link));
    GC_FREE(e);
    names.erase(it);
  }
  auto *o = reinterpret_cast<rt_stablename_obj *>(rt_alloc(R, sizeof(rt_stablename_obj) / sizeof(rt_word)));
  o->info = RT_DESC(rt_stablename_info);
  o->ccs = rt::ccs(R);
  o->number = next_name++;
  auto *e = static_cast<NameEntry *>(GC_MALLOC_UNCOLLECTABLE(sizeof(NameEntry)));
  if (!e) rt::fatal("heap exhausted (stable names)");
  e->link = GC_HIDE_POINTER(rt_obj_of(self));
  e->key = hidden;
  e->name = rt_ref(o, 0);
  GC_general_register_disappearing_link(reinterpret_cast<void **>(&e->link), rt_obj_of(self));
  names.emplace(hidden, e);
  return e->name;
}

}  // extern "C"
