// Runtime start-up, the allocating entries over the collector, and the
// heap's interface to the rest of the runtime (internal.h, "heap") and to
// programs (quon/rt/heap.h): settings, statistics, object lookups,
// finalizers, register tables.  Each asks the collector's file that owns
// what it reads or sets (collector.h names them).
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "allocation.h"
#include "base.h"
#include "collection.h"
#include "internal.h"
#include "marking.h"
#include "mutators.h"
#include "policy.h"
#include "thread.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/exception.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/services.h"
#include "sweeping.h"

using namespace gc;

namespace {

pthread_once_t init_once = PTHREAD_ONCE_INIT;

void init_once_fn() {
  rt::heap_init();
  rt::init_threads();
}

}  // namespace

void rt::heap_init() {
  init_heap();
  init_handshake();
  init_fork();
}

namespace rt {

void *heap_object_base(const void *p) {
  settle_block(reinterpret_cast<uintptr_t>(p));
  return object_at(reinterpret_cast<uintptr_t>(p), true);
}

HeapSpan heap_span() { return {base, small_space + large_space}; }
HeapSpan region_block_span() { return {large_base, large_space}; }

rt_regs *new_regs() {
  auto *R = static_cast<rt_regs *>(calloc(1, sizeof(rt_regs)));
  if (!R) rt::fatal("heap exhausted (register table)");
  return R;
}
void free_regs(rt_regs *R) { free(R); }

}  // namespace rt

// The process ends once, with one whole message: the first thread to end
// it writes its line in one write and exits; any other that gets here
// meanwhile (two threads exhausting the heap at the same moment) waits for
// that exit, where its own line, written piecewise, would be cut off by
// the first one's exit.  Safe in a signal handler.
[[noreturn]] void rt::end_process(const char *line, size_t n) {
  static std::atomic<pid_t> ending{0};
  pid_t me = static_cast<pid_t>(syscall(SYS_gettid)), none = 0;
  if (!ending.compare_exchange_strong(none, me) && none != me)
    for (;;) pause();
  while (n > 0) {
    ssize_t k = write(2, line, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    line += k, n -= static_cast<size_t>(k);
  }
  _exit(251);
}

[[noreturn]] void rt::fatal(const char *fmt, ...) {
  char line[512] = "quon: fatal: ";
  size_t at = strlen(line);
  va_list ap;
  va_start(ap, fmt);
  int k = vsnprintf(line + at, sizeof line - at - 1, fmt, ap);
  va_end(ap);
  at = k < 0 ? at : std::min(at + static_cast<size_t>(k), sizeof line - 2);
  line[at++] = '\n';
  fflush(nullptr);
  rt::end_process(line, at);
}

extern "C" {

void rt_init(void) { pthread_once(&init_once, init_once_fn); }

// An object rt_alloc took from the thread's buffer (not a large one)
// starts the run of the buffer noted as the thread's own (made_lo, quon/rt/regs.h),
// which evaluation enters without a claim: a new buffer starts there, and
// in the heap's stress setting, which brings every allocation this way,
// each object starts a run of its own.
rt_obj *rt_note_buffer(rt_regs *R, rt_obj *o) {
  if (reinterpret_cast<rt_word>(o) < R->hp) {
    R->made_lo = ~reinterpret_cast<rt_word>(o);
    R->made_lim = ~R->hp_lim;
    R->made_epoch = rt::rt_heap_gc_phase.load(std::memory_order_relaxed);
  }
  return o;
}

rt_word rt_con(rt_regs *R, const rt_info *con, const rt_word *fields, size_t n) {
  auto *o = reinterpret_cast<rt_con_obj *>(rt_alloc(R, RT_HDR_WORDS + n));
  o->info = reinterpret_cast<rt_word>(con + 1);
  o->ccs = rt::ccs(R);
  for (size_t i = 0; i < n; i++) o->field[i] = fields[i];
  return rt_ref(o, con->ptag);
}

rt_word rt_thunk_entry(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n) {
  return rt_thunk(R, code, fv, n);
}

RT_ENTRY(rt_getThreadAllocationCounter) {
  return static_cast<rt_word>(R->alloc_bytes);
}

RT_ENTRY(rt_newByteArray) {
  size_t size = self;
  // Sizes near 2^64 (negative Int#s) would wrap around to a tiny block; no
  // heap holds 2^56 bytes.
  if (size > (size_t{1} << 56)) rt::raise(R, RT_EXC(rt_exc_heap_overflow), false);
  auto *o = static_cast<rt_bytearray_obj *>(static_cast<void *>(rt_alloc_atomic(R, sizeof(rt_bytearray_obj) + (size + 7) / 8 * 8)));
  o->info = RT_DESC(rt_bytearray_info);
  o->ccs = rt::ccs(R);
  o->size = size;
  return rt_ref(o, 0);
}

void *rt_heap_object_start(const void *p) {
  if (!omap) return nullptr;
  rt::Inside in;
  settle_block(reinterpret_cast<uintptr_t>(p));  // a dead object there is gone
  rt_obj *o = object_at(reinterpret_cast<uintptr_t>(p), true);
  return o ? object_in(o, reinterpret_cast<uintptr_t>(p)) : nullptr;
}

size_t rt_heap_object_size(const void *p) {
  if (!omap) return 0;
  rt::Inside in;
  settle_block(reinterpret_cast<uintptr_t>(p));
  rt_obj *o = object_at(reinterpret_cast<uintptr_t>(p), true);
  return o ? extent_words(o) * sizeof(rt_word) : 0;
}

void rt_heap_set_limit(size_t bytes) {
  rt::Inside in;
  std::lock_guard<std::mutex> g(space_lock);
  set_limit(bytes);
}

void rt_heap_set_growth(double factor) {
  rt::Inside in;
  std::lock_guard<std::mutex> g(space_lock);
  set_growth(factor);
}

void rt_heap_set_markers(unsigned n) {
  rt::Inside in;
  std::lock_guard<std::mutex> g(space_lock);
  set_markers(n);
}

void rt_heap_set_stress(uint64_t every, int verify) {
  rt::Inside in;
  std::lock_guard<std::mutex> g(space_lock);
  stress_every = every;
  verify_after = verify != 0;
}

void rt_heap_stats(rt_heap_stats_t *s) {
  rt::Inside in;
  // What the last collection kept is known once its sweep is done: the
  // blocks left count as their marks say, and the large objects' pages are
  // swept right after the pause.
  sweep_rest(true);
  settle_large();
  std::lock_guard<std::mutex> g(space_lock);
  s->collections = collections.load();
  s->live_bytes = live_bytes();
  s->committed_bytes = committed_bytes();
  s->trigger_bytes = trigger.small;
  s->major_collections = major_collections();
}

void rt_heap_finalizer(rt_obj *o, void (*fn)(void *obj, void *data), void *data) {
  rt::Inside in;
  add_finalizer(o, fn, data);
}

}  // extern "C"
