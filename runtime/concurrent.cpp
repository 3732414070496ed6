// Marking while the program runs (concurrent.h says what each part is):
// clearing the last collection's marks after the snapshot, the marks of
// what the program allocated meanwhile, the records it made drained at
// the finish, and the markers' leader.

#include "concurrent.h"

#include "collection.h"
#include "marking.h"
#include "mutators.h"
#include "sweeping.h"

using namespace gc;

namespace gc {

// Clears block b's marks for the open marking, or waits while another
// thread does (a marker, or a thread in the barrier's slow path, neither
// of which stops halfway).  Threads may meanwhile store map bytes into
// the block's free lines (allocation), but those words hold no mark, and
// only words with marks are written, each atomically.
void clear_block_slow(size_t b) {
  std::atomic_ref<uint32_t> cleared(blocks[b].cleared);
  for (unsigned spins = 0;; spins++) {
    uint32_t e = cleared.load(std::memory_order_acquire);
    if (e == clear_epoch) return;
    if (e != kClearing && cleared.compare_exchange_strong(e, kClearing, std::memory_order_acquire)) {
      auto *w = reinterpret_cast<uint64_t *>(omap + b * kGranulesPerBlock);
      for (size_t k = 0; k < kGranulesPerBlock / 8; k++)
        if (__atomic_load_n(w + k, __ATOMIC_RELAXED) & ~kLengths) __atomic_fetch_and(w + k, kLengths, __ATOMIC_RELAXED);
      cleared.store(clear_epoch, std::memory_order_release);
      return;
    }
    if (spins < 64) __builtin_ia32_pause();
    else sched_yield();
  }
}

namespace {

// Each thread's records of the barriers, and the shared ones.
template <class F>
void each_records(F &&f) {
  for (Mutator *m = mutators; m; m = m->next) f(m->records);
  f(shared_records);
}

// The blocks that held marks at the snapshot (the blocks to sweep, which
// nothing changes until the finish), cleared on the markers before they
// mark.
std::atomic<size_t> clear_next;
void clear_blocks_job(unsigned) {
  const std::vector<uint32_t> &list = blocks_to_sweep();
  for (;;) {
    size_t k = clear_next.fetch_add(64, std::memory_order_relaxed);
    if (k >= list.size()) return;
    for (size_t j = k; j < std::min(k + 64, list.size()); j++) clear_block(block_addr(list[j]));
  }
}

}  // namespace

void clear_blocks() {
  if (!clearing.load(std::memory_order_relaxed)) return;
  clear_next.store(0, std::memory_order_relaxed);
  run_parallel(markers_for(blocks_to_sweep().size() * kBlock / 32), clear_blocks_job);
  clearing.store(false, std::memory_order_release);
}

// At a major collection the blocks' marks are cleared as the world runs
// (clear_block), those of the roots' objects as they are marked (visit:
// `concurrent`, which has no fresh line to find yet); a minor one keeps
// them.
void begin_snapshot(bool major) {
  if (major) {
    clear_epoch++;
    clearing.store(true, std::memory_order_relaxed);
  }
  concurrent = true;
}

// The contents of every dirty mutable variable are marked: its next
// writes report nothing.
void mark_dirtied(Marker &mk) {
  each_records([&](Records &r) {
    for (rt_obj *v : r.dirtied)
      if (v->info == RT_DESC(rt_MUT_VAR_DIRTY_info)) root_word(mk, rt_mutvar_of(rt_ref(v, 0))->value);
  });
}

// The world runs on with the flag on.
void open_marking() {
  mark_state.store(Marking::marking, std::memory_order_relaxed);
  __atomic_store_n(&nonmoving_write_barrier_enabled, 1, __ATOMIC_RELAXED);
}

namespace {

// An object allocated while marking was open is marked without being
// read.  One of the small space is young and ends the finish a survivor.
// A large one ends it old: it is logged, as it may hold references to
// survivors, and an array that was ever mutable is listed (old_arrays)
// like those the marking reads, or its later writes would go unseen.
void allocated_old(Marker &mk, rt_obj *o) {
  if (!ends_old(o)) return;
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (pages[(a - large_base) / kPage].kind != L_ATOMIC) mk.relog.push_back(o);
  rt_word info = o->info;
  if (info == 0 || in_heap(info)) return;
  const rt_info *i = reinterpret_cast<const rt_info *>(info) - 1;
  if ((i->kind == RT_ARRAY || i->kind == RT_SMALLARRAY) && i != &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info &&
      i != &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info)
    mk.arrays.push_back(o);
}

// A large object made while marking was open (marked as it was made) is
// settled here.  The holes taken meanwhile need nothing: their lines stay
// fresh until their blocks are swept, and their objects count as marked
// until then (fresh_pending).
void allocated_large(Marker &mk, uintptr_t lo) {
  pages[(lo - large_base) / kPage].fresh = 0;
  allocated_old(mk, reinterpret_cast<rt_obj *>(lo));
}

}  // namespace

// The finish: the flag goes off (begin_finish), and what the program did
// while marking was open joins the marking: the overwritten references,
// the objects the generational barrier logged meanwhile (it took their
// marks: they are read again), and the objects allocated (marked, not
// read: what they hold was reachable at the snapshot or is new).
//
// The markers that ran with the program stored into no object: the
// variables dirtied since the last collection that the marking found are
// read again here (which cleans those that end old; their next write
// reports itself), and an array the barrier logged (thawed, or written
// after the markers read it) is listed among the old ones.
void begin_finish() {
  __atomic_store_n(&nonmoving_write_barrier_enabled, 0, __ATOMIC_RELAXED);
  mark_state.store(Marking::finishing, std::memory_order_relaxed);
  for (Mutator *m = mutators; m; m = m->next) m->unscanned.store(false, std::memory_order_relaxed);
}

// The allocations first: what the records name among them is then marked
// already, and is not read.
void mark_allocated(Marker &mk) {
  fresh_pending = true;
  auto each = [&](std::vector<std::pair<uintptr_t, uintptr_t>> &black) {
    for (auto &r : black) allocated_large(mk, r.first);
    black.clear();
  };
  for (Mutator *m = mutators; m; m = m->next) each(m->buffer.black);
  each(shared_black);
}

void drain_records(Marker &mk) {
  each_records([&](Records &r) {
    for (rt_word w : r.overwritten) root_word(mk, w);
    r.overwritten.clear();
    for (rt_obj *o : r.log) {
      if (set_mark(o)) {
        push(mk, o);
      } else if (rt_word info = o->info; info && !in_heap(info)) {
        unsigned kind = rt_info_of(o)->kind;
        if (kind == RT_ARRAY || kind == RT_SMALLARRAY) mk.arrays.push_back(o);
      }
    }
    r.log.clear();
    // Read again here, with the world stopped: a write into a variable
    // dirty at the snapshot reports nothing, and the markers may have read
    // it before; the read clears one that ends old, and logs it if it
    // holds a young object.
    for (rt_obj *v : r.dirtied)
      if (is_marked(v) && v->info == RT_DESC(rt_MUT_VAR_DIRTY_info)) push(mk, v);
  });
}

// Once marking is done: the dirty mutable variables that live on (the
// others are clean, or dead: unmarked, their memory free once swept).
void keep_dirtied() {
  each_records([](Records &r) {
    r.dirtied.erase(std::remove_if(r.dirtied.begin(), r.dirtied.end(),
                                   [](rt_obj *v) {
                                     return !is_marked(v) || v->info != RT_DESC(rt_MUT_VAR_DIRTY_info);
                                   }),
                    r.dirtied.end());
  });
}

void end_marking() { mark_state.store(Marking::idle, std::memory_order_relaxed); }

// --------------------------------------------------- the markers' leader

namespace {

// The marking between the snapshot's pause and the finish's runs on the
// marker threads, led by a thread of the collector's own (not a mutator),
// which asks for the finish when no work is left.  Minor collections are
// folded into the open marking: a collection asked for meanwhile waits
// for the markers (the asking thread is SAFE, so the finish can stop it)
// and is served by the finish, and the trigger lets threads allocate on
// meanwhile (collection_due).  `busy` from the snapshot's pause until the
// markers are done; `held` (a test's) keeps them from starting.
struct Background {
  std::mutex m;
  std::condition_variable cv;
  bool started = false, busy = false;
  int held = 0;
  uint64_t mark_ns = 0;  // the last marking's time on the markers
};
Background &background = *new Background;

thread_local bool leader;

// What the threads' snapshot barriers handed over while the markers ran
// is marked with the program running too, round after round while a
// round finds some; what is handed over later, and the rest of each
// thread's record, the finish marks.
void mark_handed_over() {
  std::vector<rt_word> handed;
  for (int round = 0; round < 16; round++) {
    {
      std::lock_guard<std::mutex> g(log_lock);
      handed.swap(shared_records.overwritten);
    }
    if (handed.empty()) return;
    Marker &mk = root_marker();
    for (rt_word w : handed) root_word(mk, w);
    handed.clear();
    spread(mk);
    mark_all();
  }
}

void *background_main(void *) {
  leader = true;
  std::unique_lock<std::mutex> g(background.m);
  for (;;) {
    background.cv.wait(g, [] { return background.busy && background.held == 0; });
    g.unlock();
    uint64_t start = clock_ns();
    clear_blocks();
    mark_all();
    mark_handed_over();
    concurrent = false;
    g.lock();
    background.mark_ns = clock_ns() - start;
    background.busy = false;
    markers_running.store(false, std::memory_order_relaxed);
    background.cv.notify_all();
    g.unlock();
    collect(collections.load(), Want::finish);
    g.lock();
  }
}

}  // namespace

// Whether the markers' leader runs, started now if it does not yet: a
// marking left open needs it, and without it (the system refused the
// thread) a major collection marks with the world stopped.
bool leader_ready() {
  std::lock_guard<std::mutex> g(background.m);
  if (!background.started) background.started = rt::start_helper(rt::Helper::leader, background_main, nullptr);
  return background.started;
}

// Once the snapshot's pause is over: the markers go on with the program
// (`concurrent` is set since the snapshot's marking).
void start_background() {
  std::lock_guard<std::mutex> g(background.m);
  background.busy = true;
  markers_running.store(true, std::memory_order_relaxed);
  background.cv.notify_all();
}

void wait_for_markers() {
  std::unique_lock<std::mutex> g(background.m);
  background.cv.wait(g, [] { return !background.busy; });
}

bool markers_busy() {
  std::lock_guard<std::mutex> g(background.m);
  return background.busy;
}

bool leads_marking() { return leader; }

void background_after_fork() { new (&background) Background; }

}  // namespace gc

// A thread that the open marking's snapshot left out (it waited) and that
// runs again before the finish: everything it holds is recorded, as its
// stack would have been scanned, before it can store any of it into an
// object the markers have read.  It is still inside the wait that
// published its boundary, so its roots are those the collector reads.
void rt::heap_woken(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  if (!m || !m->unscanned.exchange(false, std::memory_order_relaxed)) return;
  auto record = [m](rt_word w) {
    if (in_heap(w)) m->records.overwritten.push_back(w);
  };
  each_root_of(m, record, record);
}

uint64_t rt::last_marking_ns() {
  std::lock_guard<std::mutex> g(background.m);
  return background.mark_ns;
}

void rt::hold_marking(bool hold) {
  std::lock_guard<std::mutex> g(background.m);
  background.held += hold ? 1 : -1;
  background.cv.notify_all();
}
