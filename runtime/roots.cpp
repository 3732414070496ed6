// The root table: registered slots, the runtime's static ranges and the
// claimed constants, the runtime's own memory that holds references and
// the collector's hooks (roots.h says what each is for).
#include "roots.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/heap.h"

namespace {

// Constant-initialised, so that ranges registered by other translation
// units' constructors, in any order, find the lists ready.
std::atomic<rt::RootRange *> ranges{nullptr};

struct CafNode {
  rt_obj *caf;
  CafNode *next;
};
std::atomic<CafNode *> cafs{nullptr};

std::mutex slots_lock;
std::vector<rt_word *> *slots;  // under slots_lock; made on first use

// Process-lifetime tables are never destroyed: threads may still run
// while the process exits.
std::map<uintptr_t, size_t> &ranges_owned = *new std::map<uintptr_t, size_t>;

template <class Hook>
std::vector<Hook> &hooks() {
  static auto *v = new std::vector<Hook>;
  return *v;
}
template <class Hook>
void add_hook(const Hook &h) {
  std::lock_guard<std::mutex> g(rt::roots_lock);
  hooks<Hook>().push_back(h);
}

}  // namespace

std::mutex rt::roots_lock;

const std::map<uintptr_t, size_t> &rt::root_ranges() { return ranges_owned; }
const std::vector<rt::RootScanner> &rt::root_scanners() { return hooks<RootScanner>(); }
const std::vector<rt::FinalizeScanner> &rt::finalize_scanners() { return hooks<FinalizeScanner>(); }
const std::vector<rt::WeakSweeper> &rt::weak_sweepers() { return hooks<WeakSweeper>(); }
const std::vector<rt::EphemeronScanner> &rt::ephemeron_scanners() { return hooks<EphemeronScanner>(); }

void rt::add_root_scanner(RootScanner s) { add_hook(s); }
void rt::add_finalize_scanner(FinalizeScanner s) { add_hook(s); }
void rt::add_weak_sweeper(WeakSweeper s) { add_hook(s); }
void rt::add_ephemeron_scanner(EphemeronScanner s) { add_hook(s); }

void *rt::root_alloc(size_t bytes) {
  void *p = calloc(1, bytes ? bytes : 1);
  if (!p) rt::fatal("heap exhausted (runtime table of %zu bytes)", bytes);
  std::lock_guard<std::mutex> g(roots_lock);
  ranges_owned[reinterpret_cast<uintptr_t>(p)] = bytes;
  return p;
}

void rt::root_free(void *p) {
  if (!p) return;
  {
    std::lock_guard<std::mutex> g(roots_lock);
    ranges_owned.erase(reinterpret_cast<uintptr_t>(p));
  }
  free(p);
}

rt::RootRange::RootRange(rt_word *f, size_t n) : first(f), count(n), next(nullptr) {
  next = ranges.load(std::memory_order_relaxed);
  while (!ranges.compare_exchange_weak(next, this, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void rt::note_claimed_caf(rt_obj *caf) {
  auto *n = new CafNode{caf, cafs.load(std::memory_order_relaxed)};
  while (!cafs.compare_exchange_weak(n->next, n, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void rt::for_each_claimed_caf(void (*fn)(rt_obj *caf, void *ctx), void *ctx) {
  for (CafNode *n = cafs.load(std::memory_order_acquire); n; n = n->next) fn(n->caf, ctx);
}

void rt::visit_root_slots(void (*fn)(rt_word *slot, void *ctx), void *ctx) {
  for (RootRange *r = ranges.load(std::memory_order_acquire); r; r = r->next)
    for (size_t k = 0; k < r->count; k++) fn(r->first + k, ctx);
  // A constant claimed for a test on the stack or in the heap may be gone
  // (its descriptor word cleared): only its state word is then visited.
  for (CafNode *n = cafs.load(std::memory_order_acquire); n; n = n->next) {
    if (n->caf->info) rt::for_each_ref(n->caf, [&](rt_word *slot) { fn(slot, ctx); });
    else fn(&n->caf->p[0], ctx);
  }
  std::lock_guard<std::mutex> g(slots_lock);
  if (slots)
    for (rt_word *s : *slots) fn(s, ctx);
}

extern "C" {

void rt_add_root(rt_word *slot) {
  rt::Inside in;
  {
    std::lock_guard<std::mutex> g(slots_lock);
    if (!slots) slots = new std::vector<rt_word *>;
    slots->push_back(slot);
  }
}

void rt_remove_root(rt_word *slot) {
  rt::Inside in;
  {
    std::lock_guard<std::mutex> g(slots_lock);
    if (!slots) return;
    auto it = std::find(slots->begin(), slots->end(), slot);
    if (it == slots->end()) return;
    *it = slots->back();
    slots->pop_back();
    // Registered twice, the slot stays a root until removed twice.
    if (std::find(slots->begin(), slots->end(), slot) != slots->end()) return;
  }
}

void *rt_root_alloc(size_t bytes) {
  rt::Inside in;
  return rt::root_alloc(bytes);
}

void rt_root_free(void *p) {
  rt::Inside in;
  rt::root_free(p);
}

}  // extern "C"
