// The heap on the Boehm collector (the build's QUON_HEAP=boehm), kept
// beside the runtime's own heap while the latter settles.
#ifndef QUON_HEAP_OWN

#include <pthread.h>

#include "internal.h"

namespace {
void *on_out_of_memory(size_t bytes) { rt::fatal("heap exhausted (allocating %zu bytes)", bytes); }
thread_local bool registered_here;
}  // namespace

namespace rt {

void heap_exclusive(void (*fn)(void *), void *ctx) { fn(ctx); }

void heap_init() {
  GC_set_all_interior_pointers(1);  // tagged references keep objects alive
  GC_INIT();
  GC_allow_register_threads();
  GC_set_oom_fn(on_out_of_memory);
  // Lazy programs allocate many small, short-lived objects.  A collection
  // costs at least a scan of the roots (data segments, stacks), so start
  // with a heap big enough that collections are not triggered every few
  // hundred kilobytes.
  GC_expand_hp(64u << 20);
}

void heap_attach(rt_regs *) {
  if (!GC_thread_is_registered()) {
    GC_stack_base sb;
    if (GC_get_stack_base(&sb) != GC_SUCCESS) rt::fatal("cannot find the thread's stack");
    GC_register_my_thread(&sb);
    registered_here = true;
  }
}

void heap_detach(rt_regs *) {
  if (registered_here) GC_unregister_my_thread();
  registered_here = false;
}

rt_regs *new_regs() {
  auto *R = static_cast<rt_regs *>(GC_MALLOC_UNCOLLECTABLE(sizeof(rt_regs)));
  if (!R) rt::fatal("heap exhausted (register table)");
  return R;
}
void free_regs(rt_regs *R) { GC_FREE(R); }

int create_thread(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg) {
  return GC_pthread_create(t, a, fn, arg);
}

void heap_enter_safe(rt_regs *, uintptr_t) {}
void heap_leave_safe(rt_regs *) {}
void heap_safepoint_slow(rt_regs *) {}
bool heap_thread_safe() { return true; }

void *root_alloc(size_t bytes) {
  void *p = GC_MALLOC_UNCOLLECTABLE(bytes ? bytes : 1);
  if (!p) rt::fatal("heap exhausted (runtime table of %zu bytes)", bytes);
  return p;
}
void root_free(void *p) { GC_FREE(p); }

void add_root_scanner(RootScanner) {}
void add_finalize_scanner(FinalizeScanner) {}
void add_weak_sweeper(WeakSweeper) {}
void add_ephemeron_scanner(EphemeronScanner) {}

void *heap_object_base(const void *p) { return GC_base(const_cast<void *>(p)); }

rt_obj *alloc_region_block(rt_regs *R, size_t nwords) { return rt_alloc(R, nwords); }

}  // namespace rt

extern "C" {

rt_obj *rt_alloc(rt_regs *R, size_t nwords) {
  size_t bytes = nwords * sizeof(rt_word);
  auto *o = static_cast<rt_obj *>(GC_MALLOC(bytes));
  R->alloc_bytes += bytes;
  return o;
}

rt_obj *rt_alloc_atomic(rt_regs *R, size_t nbytes) {
  auto *o = static_cast<rt_obj *>(GC_MALLOC_ATOMIC(nbytes));
  R->alloc_bytes += nbytes;
  return o;
}

void rt_collect(void) { GC_gcollect(); }
void rt_heap_safepoint(rt_regs *) {}
void *rt_heap_object_start(const void *p) { return GC_base(const_cast<void *>(p)); }
size_t rt_heap_object_size(const void *p) {
  void *b = GC_base(const_cast<void *>(p));
  return b ? GC_size(b) : 0;
}
void rt_heap_set_limit(size_t bytes) { GC_set_max_heap_size(bytes); }
void rt_heap_set_growth(double) {}
void rt_heap_set_markers(unsigned) {}
void rt_heap_set_stress(uint64_t, int) {}
void rt_heap_stats(rt_heap_stats_t *s) {
  s->collections = GC_get_gc_no();
  s->live_bytes = GC_get_heap_size() - GC_get_free_bytes();
  s->committed_bytes = GC_get_heap_size();
  s->trigger_bytes = 0;
}

size_t rt_heap_pauses(uint64_t *, size_t) { return 0; }

void rt_heap_finalizer(rt_obj *o, void (*fn)(void *obj, void *data), void *data) {
  GC_register_finalizer_no_order(o, fn, data, nullptr, nullptr);
}

void *rt_root_alloc(size_t bytes) { return rt::root_alloc(bytes); }
void rt_root_free(void *p) { rt::root_free(p); }

}  // extern "C"

#endif  // !QUON_HEAP_OWN
