// The collection: the heap check, a collection's steps from the pause to
// the restart, marking while the program runs in the background, fork,
// and the interface the rest of the runtime calls.  collector.h is the
// map of the heap and of what the collector's files share; mutators.cpp
// stops and restarts the world.

#include "mutators.h"

extern "C" {
rt_word rt_heap_omap_bias;  // object map, biased so that address >> 4 indexes it
}

using namespace gc;

namespace {

// ---------------------------------------------------------- verification

size_t verify_failures;

void report(const rt_obj *from, rt_word w, const char *what) {
  if (verify_failures++ < 10)
    fprintf(stderr, "quon: heap check: object %p (%s) holds %#lx, %s\n", static_cast<const void *>(from),
            from->info && !in_heap(from->info) ? rt_info_of(from)->name : "?", static_cast<unsigned long>(w), what);
}

// A reference slot holds 0, a reference outside the heap (static data), or
// a reference to the start of an object, with tag bits that fit it.
void verify_ref(const rt_obj *from, rt_word w) {
  uintptr_t a = w & ~RT_TAG_MASK;
  if (!in_heap(a)) return;
  rt_obj *o = object_at(a, true);
  if (o) o = object_in(o, a);
  if (o && reinterpret_cast<uintptr_t>(o) != a) {
    // A region's copies live inside its blocks: the reference points at a
    // copy, which carries its own header.
    o = !in_small(a) && pages[(reinterpret_cast<uintptr_t>(o) - large_base) / kPage].kind == L_REGION
            ? reinterpret_cast<rt_obj *>(a)
            : nullptr;
  }
  if (!o) return report(from, w, "not a reference to an object's start");
  unsigned t = rt_tag_bits(w);
  if (t && o->info && !in_heap(o->info) && t != rt::tag_bits_of(o))
    report(from, w, "a reference whose tag bits do not fit its object");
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

// Every object of every live allocation: its layout fits its allocation,
// and every reference slot the layout names (layout.h) is sound.
void verify_heap() {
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
void verify_generations() {
  verify_failures = 0;
  std::vector<rt_obj *> logged(shared_records.log);
  for (Mutator *m = mutators; m; m = m->next) logged.insert(logged.end(), m->records.log.begin(), m->records.log.end());
  std::sort(logged.begin(), logged.end());
  auto recorded = [&](rt_obj *o, const rt_info *i, rt_word *slot, const rt_obj *t) {
    if (i->kind == RT_THUNK || i->kind == RT_CAF)  // a claim
      return slot == &reinterpret_cast<rt_thunk_obj *>(o)->state && t->info == RT_DESC(rt_tso_info);
    // Listed, or logged to be listed (rt_remember of an array).
    if ((i->kind != RT_ARRAY && i->kind != RT_SMALLARRAY) || !dirty_array_state(i) ||
        !(std::binary_search(old_arrays.begin(), old_arrays.end(), o) ||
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

// ------------------------------------------------------------ collection

// Pause times of the latest collections, how long each waited for the
// other threads to stop, and where each pause went (rt::PauseStep), for
// the benchmarks.
constexpr size_t kPauses = 16384;
uint64_t pause_ns[kPauses], stop_ns[kPauses];
uint64_t step_ns[kPauses][rt::kPauseWords];
size_t pause_count;
uint64_t step_at;

// The kind of the marking left open (its finish is of that kind), and,
// for a minor one, the bytes handed out before its snapshot (what the
// survivors it marks survive from).
Cycle open_cycle;
size_t allocated_at_snapshot;

// The time since the last step of this pause goes to `step`.
void lap(unsigned step) {
  uint64_t t = clock_ns();
  step_ns[pause_count % kPauses][step] += t - step_at;
  step_at = t;
}

// A major collection starts from no marks at all.  Survivor bits stay:
// its sweep rewrites them, as a minor one's does.
void clear_marks_job(unsigned) {
  for (;;) {
    size_t k = sweep_next.fetch_add(64, std::memory_order_relaxed);
    if (k >= sweep_list.size()) return;
    for (size_t j = k; j < std::min(k + 64, sweep_list.size()); j++) {
      uint8_t *map = omap + size_t{sweep_list[j]} * kGranulesPerBlock;
      for (size_t g = 0; g < kGranulesPerBlock; g += 8) {
        uint64_t chunk;
        memcpy(&chunk, map + g, 8);
        if (chunk & ~kLengths) {
          chunk &= kLengths;
          memcpy(map + g, &chunk, 8);
        }
      }
    }
  }
}

// What a major collection clears in its pause: the marks of the large
// space, and the logs (what they name is read by the marking anyway).
void clear_large_and_logs() {
  for (size_t p = 0; p < page_hwm; p += pages[p].npages ? pages[p].npages : 1)
    pages[p].mark.store(0, std::memory_order_relaxed);
  for (Mutator *m = mutators; m; m = m->next) m->records.log.clear();
  shared_records.log.clear();
}

void clear_marks() {
  sweep_next.store(0);
  run_parallel(markers_for(sweep_list.size() * kBlock / 32), clear_marks_job);
  clear_large_and_logs();
}

}  // namespace

// Clears block b's marks for the open marking, or waits while another
// thread does (a marker, or a thread in the barrier's slow path, neither
// of which stops halfway).  Threads may meanwhile store map bytes into
// the block's free lines (allocation), but those words hold no mark, and
// only words with marks are written, each atomically.
void gc::clear_block_slow(size_t b) {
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

// The blocks that held marks at the snapshot (sweep_list, which nothing
// changes until the finish), cleared on the markers before they mark.
std::atomic<size_t> clear_next;
void clear_blocks_job(unsigned) {
  for (;;) {
    size_t k = clear_next.fetch_add(64, std::memory_order_relaxed);
    if (k >= sweep_list.size()) return;
    for (size_t j = k; j < std::min(k + 64, sweep_list.size()); j++) clear_block(block_addr(sweep_list[j]));
  }
}

void clear_blocks() {
  if (!clearing.load(std::memory_order_relaxed)) return;
  clear_next.store(0, std::memory_order_relaxed);
  run_parallel(markers_for(sweep_list.size() * kBlock / 32), clear_blocks_job);
  clearing.store(false, std::memory_order_release);
}

// Every buffer is retired: its unused rest is free again after the sweep.
void retire_buffers() {
  unsigned most = marker_count();
  {
    std::lock_guard<std::mutex> g(workers.m);
    if (workers.markers.size() < most) workers.markers.resize(most);
  }
  for (Mutator *m = mutators; m; m = m->next) {
    if (m->R) m->R->hp = m->R->hp_lim = 0;
    m->buffer.lim = 0;
    m->buffer.block = SIZE_MAX;
    return_buffer(m);
  }
  for (size_t b = 0; b < block_hwm; b++)
    if (blocks[b].state == B_TAKEN) blocks[b].state = B_RECYCLABLE;
}

template <class F>
void for_each_record_set(F &&f) {
  for (Mutator *m = mutators; m; m = m->next) f(m->records.overwritten, m->records.log, m->buffer.black, m->records.dirtied);
  f(shared_records.overwritten, shared_records.log, shared_black, shared_records.dirtied);
}

// The snapshot's pause.  At a major collection every mark is cleared, and
// the objects the roots name are marked and queued on the collecting
// marker; at a minor one the marks stay (they say "old", and marking stops
// at them), and the remembered set is queued before the roots, as a
// stopped minor collection marks them.  At both the contents of every
// dirty mutable variable are marked, since its next writes report nothing.
// A thread that waits in a way only a full trace decides (scan_roots) is
// left out of a major one, as at a stopped major collection: the finish
// decides whether it is stuck; if it is woken before, it records its roots
// itself before it runs on (heap_woken).  The world then runs with the flag
// on.  What the marking of a minor one may then meet is what a stopped one
// meets, and what the program does meanwhile is what it does during a
// major one's: the snapshot barrier records each reference overwritten,
// the generational barrier takes the mark of an old object written to
// (which the markers may then mark and read again, as any unmarked
// object), and new objects lie in fresh lines; so the major one's finish
// serves it, with the remembered set read again.
void open_stopped() {
  if (verify_after) verify_generations();
  retire_buffers();
  choose_sweep(false);
  open_cycle = cycle;
  for (Marker &mk : workers.markers) mk.scanned = 0;
  if (cycle == Cycle::major) {
    job_markers = markers_for(collections.load() ? live_last() : committed_small + committed_large);
  } else {
    job_markers = markers_for(minor_work);
    allocated_at_snapshot = allocated_since.load(std::memory_order_relaxed);
  }
  lap(rt::kPauseBuffers);
  // The blocks' marks are cleared as the world runs (clear_block), those
  // of the roots' objects as they are marked (visit: `concurrent`, which
  // has no fresh line to find yet).
  if (cycle == Cycle::major) {
    clear_epoch++;
    clearing.store(true, std::memory_order_relaxed);
  }
  concurrent = true;
  if (cycle == Cycle::major) clear_large_and_logs();
  lap(rt::kPauseClear);
  Marker &mk = root_marker();
  {
    std::lock_guard<std::mutex> g(roots_lock);
    if (cycle == Cycle::minor) scan_remembered(mk);
    snapshot_scan = true;
    scan_roots(mk);
    snapshot_scan = false;
    for (auto &piece : root_pieces) scan_range(mk, piece.first, piece.second);
    root_pieces.clear();
  }
  for (Deferred &d : deferred) d.m->unscanned.store(true, std::memory_order_relaxed);
  deferred.clear();
  for_each_record_set([&](auto &, auto &, auto &, std::vector<rt_obj *> &dirtied) {
    for (rt_obj *v : dirtied)
      if (v->info == RT_DESC(rt_MUT_VAR_DIRTY_info)) root_word(mk, rt_mutvar_of(rt_ref(v, 0))->value);
  });
  lap(rt::kPauseRoots);
  mark_state.store(Marking::marking, std::memory_order_relaxed);
  __atomic_store_n(&nonmoving_write_barrier_enabled, 1, __ATOMIC_RELAXED);
}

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

// The blocks a collection found free beyond what the next cycles will
// take: given back to the OS once the world runs again (release_blocks).
std::vector<uint32_t> &releasing = *new std::vector<uint32_t>;

// A large object made while marking was open (marked as it was made) is
// settled here.  The holes taken meanwhile need nothing: their lines stay
// fresh until their blocks are swept, and their objects count as marked
// until then (fresh_pending).
void mark_allocated(Marker &mk, uintptr_t lo) {
  pages[(lo - large_base) / kPage].fresh = 0;
  allocated_old(mk, reinterpret_cast<rt_obj *>(lo));
}

// The finish's first step: the flag goes off, and what the program did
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
void drain_records(Marker &mk) {
  __atomic_store_n(&nonmoving_write_barrier_enabled, 0, __ATOMIC_RELAXED);
  mark_state.store(Marking::finishing, std::memory_order_relaxed);
  for (Mutator *m = mutators; m; m = m->next) m->unscanned.store(false, std::memory_order_relaxed);
  lap(rt::kPauseRecords);
  // The allocations first: what the records name among them is then
  // marked already, and is not read.
  fresh_pending = true;
  for_each_record_set([&](auto &, auto &, std::vector<std::pair<uintptr_t, uintptr_t>> &black, auto &) {
    for (auto &r : black) mark_allocated(mk, r.first);
    black.clear();
  });
  lap(rt::kPauseAllocated);
  for_each_record_set([&](std::vector<rt_word> &overwritten, std::vector<rt_obj *> &log, auto &,
                          std::vector<rt_obj *> &dirtied) {
    for (rt_word w : overwritten) root_word(mk, w);
    overwritten.clear();
    for (rt_obj *o : log) {
      if (set_mark(o)) {
        mk.stack.push_back(o);
        if (mk.stack.size() >= kSpill) share(mk);
      } else if (rt_word info = o->info; info && !in_heap(info)) {
        unsigned kind = rt_info_of(o)->kind;
        if (kind == RT_ARRAY || kind == RT_SMALLARRAY) mk.arrays.push_back(o);
      }
    }
    log.clear();
    // Read again here, with the world stopped: a write into a variable
    // dirty at the snapshot reports nothing, and the markers may have read
    // it before; the read clears one that ends old, and logs it if it
    // holds a young object.
    for (rt_obj *v : dirtied)
      if (is_marked(v) && v->info == RT_DESC(rt_MUT_VAR_DIRTY_info)) {
        mk.stack.push_back(v);
        if (mk.stack.size() >= kSpill) share(mk);
      }
  });
  lap(rt::kPauseRecords);
}

// Once marking is done: the dirty mutable variables that live on (the
// others are clean, or dead: unmarked, their memory free once swept).
void keep_dirtied() {
  for_each_record_set([](auto &, auto &, auto &, std::vector<rt_obj *> &dirtied) {
    dirtied.erase(std::remove_if(dirtied.begin(), dirtied.end(),
                                 [](rt_obj *v) {
                                   return !is_marked(v) || v->info != RT_DESC(rt_MUT_VAR_DIRTY_info);
                                 }),
                  dirtied.end());
  });
}

// With the verifier, at the finish of marking that ran with the program:
// the snapshot invariant, read as "the marked objects are closed under
// their references" (a marked object that names an unmarked one names an
// object the sweep is about to free).
void verify_marked() {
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

// The whole collection, with the world stopped; at a major one with
// marking open, its finish.  `due`: allocation asked for it (the policy
// measures the allocation rate by such cycles).
void collect_stopped(bool due) {
  const bool finishing = mark_state.load(std::memory_order_relaxed) == Marking::marking;
  if (verify_after && !finishing) verify_generations();
  retire_buffers();
  // A minor collection's finish sweeps what its snapshot chose and the
  // blocks taken since.
  choose_sweep(finishing && cycle == Cycle::minor);
  lap(rt::kPauseBuffers);
  // What the last collection found live predicts what this one marks (a
  // minor one: what the last minor one found in the blocks it swept); the
  // first has only the heap's size to go by.
  if (finishing) {
    // A forked child finishes an open marking without markers of its own.
    clear_blocks();
    drain_records(root_marker());
  } else if (cycle == Cycle::major) {
    job_markers = markers_for(collections.load() ? live_last() : committed_small + committed_large);
    clear_marks();
    lap(rt::kPauseClear);
  } else {
    job_markers = markers_for(minor_work);
  }
  const bool stopped_minor = cycle == Cycle::minor && !finishing;
  const uint64_t marking_from = clock_ns();
  if (!finishing)
    for (Marker &mk : workers.markers) mk.scanned = 0;
  {
    // Held while the markers read the pieces of the root ranges.
    std::lock_guard<std::mutex> g(roots_lock);
    if (cycle == Cycle::minor) scan_remembered(root_marker());
    scan_roots(root_marker());
    lap(rt::kPauseRoots);
    spread(root_marker());
    mark_all();
    // What only threads that stood idle reach does not age, nor does what
    // the rest of this collection's marking reaches first.
    holding = true;
    for (Mutator *m : idle) scan_mutator(root_marker(), m);
    if (!idle.empty()) {
      spread(root_marker());
      mark_all();
    }
    root_pieces.clear();
  }
  settle_card_arrays();
  lap(rt::kPauseMark);
  // What a minor collection marked, and how fast: the policy sizes the
  // nursery by it (policy.h, kMinorBudgetNs).
  size_t marked = 0;
  for (Marker &mk : workers.markers) marked += mk.scanned;
  if (cycle == Cycle::minor) {
    if (stopped_minor) note_minor_marking(marked, clock_ns() - marking_from, allocated_since.load(std::memory_order_relaxed));
    else note_minor_marking(marked, 0, allocated_at_snapshot);
  } else {
    note_major_marked(marked);
    if (finishing) note_marking_time(rt::last_marking_ns());
  }
  settle();
  if (!finalize_scanners().empty()) {
    Marker &mk = root_marker();
    for (auto &f : finalize_scanners())
      f.fn(f.ctx, [](const void *key) { return is_marked(key); },
           [](void *c, rt_word w) { root_word(*static_cast<Marker *>(c), w); }, &mk);
    spread(mk);
    mark_all();
    settle();
    for (auto &f : finalize_scanners())
      if (f.settled) f.settled(f.ctx, [](const void *key) { return is_marked(key); });
  }
  resurrect_stuck();
  for (auto &w : weak_sweepers()) w.fn(w.ctx, [](const void *p) { return is_marked(p); });
  mark_finalizable();
  lap(rt::kPauseSettle);
  if (finishing && verify_after) verify_marked();
  holding = false;
  collect_held();
  // No sweep here: the blocks are swept lazily (see sweeping.cpp), the
  // large objects' pages once the world runs again (sweep_large_pending).
  // The marks say what lives until then.
  keep_dirtied();
  mark_state.store(Marking::idle, std::memory_order_relaxed);
  leave_pending();
  large_pending.store(true, std::memory_order_relaxed);
  pages_taken = large_taken.exchange(0, std::memory_order_relaxed);
  if (cycle == Cycle::major) majors++;

  recyclable.clear();
  free_blocks.clear();
  next_cycle(allocating_threads, allocated_since.load(std::memory_order_relaxed), due);
  allocating_threads = 0;
  // Empty blocks beyond what the next cycle will take go back to the OS.
  // Blocks are handed out from the ends of the lists: recyclable ones
  // lowest first, then empty ones still committed, lowest first, and only
  // then released ones, so that a cycle runs on memory that is already
  // there instead of faulting released pages in again while committed
  // blocks sit idle.  The blocks left to sweep are not listed: the cursor
  // hands them out, and those found empty are released at a later
  // collection, if still empty then.
  size_t keep = blocks_to_keep(blocks_taken);
  blocks_taken = 0;
  std::vector<uint32_t> kept;
  releasing.clear();
  for (size_t b = 0; b < block_hwm; b++) {
    BlockMeta &m = blocks[b];
    if (sweep_state[b] != SETTLED) continue;
    if (m.state == B_RECYCLABLE) {
      recyclable.push_back(static_cast<uint32_t>(b));
    } else if (m.state == B_FREE) {
      if (m.released) {
        free_blocks.push_back(static_cast<uint32_t>(b));
      } else if (keep > 0) {
        keep--;
        kept.push_back(static_cast<uint32_t>(b));
      } else {
        m.released = 1;
        committed_small -= kBlock;
        releasing.push_back(static_cast<uint32_t>(b));
      }
    }
  }
  std::reverse(recyclable.begin(), recyclable.end());
  std::reverse(free_blocks.begin(), free_blocks.end());
  free_blocks.insert(free_blocks.end(), kept.rbegin(), kept.rend());
  allocated_since.store(0);
  collections.fetch_add(1);
  if (cycle == Cycle::major) last_major_at = collections.load();
  if (verify_after) verify_heap();
}

// Once the world runs again: the blocks the collection gives back to the
// OS (releasing), a system call per run of them, which takes as long as
// the pages it frees (tens of milliseconds for a few GiB), and so is no
// part of the pause.  They join the free list afterwards, as released
// ones: handed out last, lowest address first.  Until then no thread takes
// them, and the next collection waits for this one's end (collect_lock).
void release_blocks() {
  for (size_t k = 0; k < releasing.size();) {
    size_t n = 1;
    while (k + n < releasing.size() && releasing[k + n] == releasing[k] + n) n++;
    release(reinterpret_cast<void *>(block_addr(releasing[k])), n * kBlock);
    k += n;
  }
  std::lock_guard<std::mutex> s(space_lock);
  // free_blocks holds the released blocks first, highest address first.
  auto committed = std::find_if(free_blocks.begin(), free_blocks.end(), [](uint32_t b) { return !blocks[b].released; });
  size_t ends = static_cast<size_t>(committed - free_blocks.begin());
  free_blocks.insert(committed, releasing.rbegin(), releasing.rend());
  std::inplace_merge(free_blocks.begin(), free_blocks.begin() + static_cast<ptrdiff_t>(ends),
                     free_blocks.begin() + static_cast<ptrdiff_t>(ends + releasing.size()), std::greater<uint32_t>());
  releasing.clear();
}

void run_finalizers() {
  std::vector<Finalizer> run;
  {
    std::lock_guard<std::mutex> g(finalizers_lock);
    run.swap(ready);
  }
  // C functions that cannot unwind, on whatever thread collected.
  rt::NoInterrupts quiet;
  for (Finalizer &f : run) f.fn(f.obj, f.data);
}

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

thread_local bool leads_marking;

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
  leads_marking = true;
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

// A test's call before the large objects' sweep (rt::before_large_sweep);
// read and written under collect_lock.
struct {
  void (*fn)(void *);
  void *ctx;
} large_sweep_hook;

// ------------------------------------------------------------------ fork
//
// fork() copies only the calling thread.  The runtime stops the world
// around it as for a collection (pthread_atfork), so that every other
// thread is at a safe point, in a safe region or outside the runtime, none
// holding a runtime lock or halfway through changing a runtime table; the
// child then drops every other thread: its mutator record, its buffer,
// its claims on suspended computations (evaluated afresh when demanded,
// as after an asynchronous exception), its wait (threads_after_fork), and
// the collector's helper threads, which it starts again when it needs
// them.  So the child is a working program with one thread.

struct ForkState {
  Mutator *me;
  uint32_t was;  // the forking thread's state before the fork
  bool outside;  // it was outside the runtime (a thread of the C interface)
};
ForkState forking;

void fork_prepare() {
  Mutator *me = self_mutator;
  forking = {me, RUNNING, me && !me->holds && me->calls == 0};
  if (forking.outside) rt::heap_inside(me->R);
  if (me && (forking.was = me->state.load(std::memory_order_relaxed)) == RUNNING) {
    // Safe while it waits for a collection under way to end.
    rt::heap_enter_safe(me->R);
  }
  // The markers end before the fork (a child has none); a finish that
  // follows is the child's or the parent's next collection.
  for (;;) {
    wait_for_markers();
    collect_lock.lock();
    if (!markers_busy()) break;
    collect_lock.unlock();
  }
  mutators_lock.lock();
  stop_the_world(false);
}

// The world runs again; the forking thread is as it was.
void fork_restart() {
  restart_the_world_prep();
  gc_phase.fetch_add(1, std::memory_order_seq_cst);
  futex_wake_all(&gc_phase);
  mutators_lock.unlock();
  collect_lock.unlock();
  Mutator *me = forking.me;
  if (!me) return;
  if (forking.was == RUNNING) resume(me);
  if (forking.outside) me->state.store(OUTSIDE, std::memory_order_release);
}

void fork_parent() { fork_restart(); }

// Takes back a claim of a gone thread: the computation reads as not yet
// evaluated, as after an asynchronous exception.
void unclaim(rt_obj *o, rt_word claimer) {
  if (!o || o->info == 0 || in_heap(o->info)) return;
  unsigned kind = rt_info_of(o)->kind;
  if (kind != RT_THUNK && kind != RT_CAF) return;
  rt::atom(reinterpret_cast<rt_thunk_obj *>(o)->state).compare_exchange_strong(claimer, 0);
}

// A thread evaluating a computation has it on its stack (or in its
// published registers): every word of a gone thread that names one it
// had claimed unclaims it.  Constants computed on first use may lie
// outside the heap: the list of claimed ones is read.
NO_SANITIZE_SCAN void unclaim_range(uintptr_t lo, uintptr_t hi, rt_word claimer) {
  for (uintptr_t a = (lo + 7) & ~uintptr_t{7}; a + 8 <= hi; a += 8)
    unclaim(object_at(*reinterpret_cast<const rt_word *>(a), true), claimer);
}
void unclaim_all_of(Mutator *m) {
  rt_tso *t = m->R ? m->R->tso : nullptr;
  uint32_t st = m->state.load(std::memory_order_relaxed);
  if (!t || (st != SAFE && st != PARKED)) return;  // outside: no claim
  auto claimer = reinterpret_cast<rt_word>(t);
  auto words = [&](const rt_word *w, size_t n) {
    unclaim_range(reinterpret_cast<uintptr_t>(w), reinterpret_cast<uintptr_t>(w + n), claimer);
  };
  words(m->saved, sizeof m->saved / sizeof m->saved[0]);
  rt::for_each_stack_range(t, published_sp(m), m->stack_hi,
                           [&](uintptr_t lo, uintptr_t hi) { unclaim_range(lo, hi, claimer); });
  rt::for_each_claimed_caf([](rt_obj *caf, void *c) { unclaim(caf, reinterpret_cast<rt_word>(c)); }, t);
}

void fork_child() {
  Mutator *me = forking.me;
  // membarrier's registration is not inherited.
  register_process_barrier();
  for (Mutator *m = mutators; m; m = m->next)
    if (m != me) unclaim_all_of(m);
  rt::threads_after_fork(me ? me->R : nullptr);
  for (Mutator *m = mutators, *next; m; m = next) {
    next = m->next;
    if (m == me) continue;
    if (m->prev) m->prev->next = m->next; else mutators = m->next;
    if (m->next) m->next->prev = m->prev;
    drop_buffers(m);
    hand_over_records(m);  // read by the next collection
    hand_over_black(m);
    if (m->snap) munmap(m->snap, m->snap_cap);
    rt::free_regs(m->R);
    delete m;
  }
  // The helpers are gone, some perhaps asleep in a wait on these.  The
  // markers' lists hold what the last collection left to record once its
  // sweep is done (record_promoted), and the arrays an open marking found:
  // they stay.
  std::vector<Marker> markers = std::move(workers.markers);
  new (&workers) Workers;
  workers.markers = std::move(markers);
  new (&pool) Pool;
  new (&background) Background;
  sweepers_after_fork();
  fork_restart();
}

}  // namespace

// ------------------------------------------------------------ interface

namespace rt {

void heap_init() {
  init_heap();
  init_handshake();
  pthread_atfork(fork_prepare, fork_parent, fork_child);
}

// A thread that the open marking's snapshot left out (it waited) and that
// runs again before the finish: everything it holds is recorded, as its
// stack would have been scanned, before it can store any of it into an
// object the markers have read.  It is still inside the wait that
// published its boundary, so its roots are those the collector reads.
void heap_woken(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  if (!m || !m->unscanned.exchange(false, std::memory_order_relaxed)) return;
  auto record = [m](rt_word w) {
    if (in_heap(w)) m->records.overwritten.push_back(w);
  };
  each_root_of(m, record, record);
}

uint64_t last_marking_ns() {
  std::lock_guard<std::mutex> g(background.m);
  return background.mark_ns;
}

void hold_marking(bool hold) {
  std::lock_guard<std::mutex> g(background.m);
  background.held += hold ? 1 : -1;
  background.cv.notify_all();
}

void before_large_sweep(void (*fn)(void *), void *ctx) {
  rt::SafeRegion safe;  // a collection holds collect_lock while it waits for running threads
  std::lock_guard<std::mutex> g(collect_lock);
  large_sweep_hook = {fn, ctx};
}

void heap_exclusive(void (*fn)(void *), void *ctx) {
  std::lock_guard<std::mutex> c(collect_lock);
  fn(ctx);
}

void *root_alloc(size_t bytes) {
  void *p = calloc(1, bytes ? bytes : 1);
  if (!p) rt::fatal("heap exhausted (runtime table of %zu bytes)", bytes);
  std::lock_guard<std::mutex> g(roots_lock);
  root_ranges[reinterpret_cast<uintptr_t>(p)] = bytes;
  return p;
}

void root_free(void *p) {
  if (!p) return;
  {
    std::lock_guard<std::mutex> g(roots_lock);
    root_ranges.erase(reinterpret_cast<uintptr_t>(p));
  }
  free(p);
}

void add_root_scanner(RootScanner s) { add_hook(s); }
void add_finalize_scanner(FinalizeScanner s) { add_hook(s); }
void add_weak_sweeper(WeakSweeper s) { add_hook(s); }
void add_ephemeron_scanner(EphemeronScanner s) { add_hook(s); }

void *heap_object_base(const void *p) {
  settle_block(reinterpret_cast<uintptr_t>(p));
  return object_at(reinterpret_cast<uintptr_t>(p), true);
}

HeapSpan heap_span() { return {base, small_space + large_space}; }
HeapSpan region_block_span() { return {large_base, large_space}; }

rt_obj *alloc_region_block(rt_regs *R, size_t nwords) {
  return alloc_large(R, nwords * sizeof(rt_word), L_REGION);
}

rt_regs *new_regs() {
  auto *R = static_cast<rt_regs *>(calloc(1, sizeof(rt_regs)));
  if (!R) rt::fatal("heap exhausted (register table)");
  return R;
}
void free_regs(rt_regs *R) { free(R); }


}  // namespace rt

// Entries into the collector.  Running code stops for a collection only
// inside these: the allocation slow path (rt_alloc_slow, and the large
// objects of rt_alloc_atomic),
// rt_collect and the safe point (rt::heap_safepoint_slow, behind the
// inline check of rt::heap_safepoint and rt_heap_safepoint).  Their callers
// hold references in their own frames and callee-saved registers only; the
// entries themselves hold none, but their frames hold addresses of free
// memory (the start of a hole, the end of a buffer) where the next objects
// will lie, and slots written only on rare branches.  Read conservatively
// at a collection, such a slot holds whatever an earlier call at that depth
// left there (the key of a weak pointer just made, the first object of a
// fresh hole), and keeps it, with all it reaches: the rest of a list being
// walked.  So each entry is a stub that pushes the caller's callee-saved
// registers (and a zero word for alignment), passes the caller's first two
// arguments on and that stack address as the third: a thread that stops
// inside is scanned from there up (publish_stop), never in the entry's own
// frames.
#define COLLECTOR_ENTRY(name, body)     \
  "  .text\n"                           \
  "  .p2align 4\n"                      \
  "  .globl " #name "\n"                \
  "  .type " #name ",@function\n"       \
  #name ":\n"                           \
  "  .cfi_startproc\n"                  \
  "  pushq %rbp\n"                      \
  "  .cfi_def_cfa_offset 16\n"          \
  "  .cfi_offset %rbp, -16\n"           \
  "  movq %rsp, %rbp\n"                 \
  "  .cfi_def_cfa_register %rbp\n"      \
  "  pushq %rbx\n"                      \
  "  .cfi_offset %rbx, -24\n"           \
  "  pushq %r12\n"                      \
  "  .cfi_offset %r12, -32\n"           \
  "  pushq %r13\n"                      \
  "  .cfi_offset %r13, -40\n"           \
  "  pushq %r14\n"                      \
  "  .cfi_offset %r14, -48\n"           \
  "  pushq %r15\n"                      \
  "  .cfi_offset %r15, -56\n"           \
  "  pushq $0\n"                        \
  "  movq %rsp, %rdx\n"                 \
  "  callq " #body "\n"                 \
  "  addq $8, %rsp\n"                   \
  "  popq %r15\n"                       \
  "  popq %r14\n"                       \
  "  popq %r13\n"                       \
  "  popq %r12\n"                       \
  "  popq %rbx\n"                       \
  "  popq %rbp\n"                       \
  "  .cfi_def_cfa %rsp, 8\n"            \
  "  retq\n"                            \
  "  .cfi_endproc\n"                    \
  "  .size " #name ", .-" #name "\n"
asm(COLLECTOR_ENTRY(rt_alloc_slow, rt_alloc_slow_from)
    "  .hidden rt_alloc_large_atomic\n"
    COLLECTOR_ENTRY(rt_alloc_large_atomic, rt_alloc_large_atomic_from)
    COLLECTOR_ENTRY(rt_collect, rt_collect_from)
    COLLECTOR_ENTRY(rt_heap_collect_minor, rt_heap_collect_minor_from)
    COLLECTOR_ENTRY(rt_heap_open_marking, rt_heap_open_marking_from)
    COLLECTOR_ENTRY(rt_heap_open_minor_marking, rt_heap_open_minor_marking_from)
    "  .hidden rt_heap_safepoint_slow\n"
    COLLECTOR_ENTRY(rt_heap_safepoint_slow, rt_heap_safepoint_from));
#undef COLLECTOR_ENTRY

namespace {

}  // namespace

namespace {

// The latest figures of one of the pause rings.  A collection holds
// collect_lock while it waits for every running thread to stop, so a
// running thread waits for that lock in a safe region.
// `words`: the words of one pause's entry.
size_t latest_pauses(const uint64_t *ring, uint64_t *ns, size_t max, size_t words = 1) {
  rt::SafeRegion safe;
  std::lock_guard<std::mutex> g(collect_lock);
  size_t n = std::min({max, pause_count, kPauses});
  for (size_t k = 0; k < n; k++)
    std::copy_n(ring + (pause_count - n + k) % kPauses * words, words, ns + k * words);
  return n;
}

}  // namespace

size_t rt::pause_steps(uint64_t *out, size_t max) { return latest_pauses(step_ns[0], out, max, rt::kPauseWords); }

extern "C" {

// A program may ask for a collection, or about an address, before its
// first allocation: the heap is set up first, and before that no address
// lies in it.
__attribute__((used, visibility("hidden"))) void rt_collect_from(rt_word, rt_word, uintptr_t entry) {
  rt_init();
  Entered in(self_mutator, entry);
  rt::Inside call;
  collect(collections.load(), Want::major);
}

// A minor collection, for the tests of the barriers (internal.h).
__attribute__((used, visibility("hidden"))) void rt_heap_collect_minor_from(rt_word, rt_word, uintptr_t entry) {
  rt_init();
  Entered in(self_mutator, entry);
  rt::Inside call;
  collect(collections.load(), Want::minor);
}

// Leaves marking open after the snapshot's pause, for the tests of the
// snapshot barrier (internal.h): of a major collection, or of a minor one.
__attribute__((used, visibility("hidden"))) void rt_heap_open_marking_from(rt_word, rt_word, uintptr_t entry) {
  rt_init();
  Entered in(self_mutator, entry);
  rt::Inside call;
  collect(collections.load(), Want::open);
}
__attribute__((used, visibility("hidden"))) void rt_heap_open_minor_marking_from(rt_word, rt_word, uintptr_t entry) {
  rt_init();
  Entered in(self_mutator, entry);
  rt::Inside call;
  collect(collections.load(), Want::open_minor);
}

__attribute__((used, visibility("hidden"))) void rt_heap_safepoint_from(rt_regs *R, rt_word, uintptr_t entry) {
  auto *m = R ? static_cast<Mutator *>(R->heap) : self_mutator;
  if (!m || m->state.load(std::memory_order_relaxed) != RUNNING) return;
  Entered in(m, entry);
  safepoint_now(m);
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
  __atomic_store_n(&heap_limit, bytes ? bytes : SIZE_MAX, __ATOMIC_RELAXED);
}

void rt_heap_set_growth(double factor) {
  rt::Inside in;
  std::lock_guard<std::mutex> g(space_lock);
  set_growth(factor);
}

void rt_heap_set_markers(unsigned n) {
  rt::Inside in;
  std::lock_guard<std::mutex> g(space_lock);
  wanted_markers = n;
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
  s->live_bytes = live_small_total + static_cast<size_t>(live_small_change.load()) + live_large_last;
  s->committed_bytes = committed_small + committed_large;
  s->trigger_bytes = trigger.small;
  s->major_collections = majors;
}

size_t rt_heap_pauses(uint64_t *ns, size_t max) { return latest_pauses(pause_ns, ns, max); }

size_t rt_heap_stop_waits(uint64_t *ns, size_t max) { return latest_pauses(stop_ns, ns, max); }

void rt_heap_finalizer(rt_obj *o, void (*fn)(void *obj, void *data), void *data) {
  rt::Inside in;
  std::lock_guard<std::mutex> g(finalizers_lock);
  finalizers.push_back({o, fn, data});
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

namespace gc {

// Stops the world, collects, restarts it.  `seen`: the number of
// collections the caller knew of; if another thread has collected since,
// its collection serves this request too.
void collect(uint64_t seen, Want want) {
  Mutator *me = self_mutator;
  bool was_running = me && me->state.load(std::memory_order_relaxed) == RUNNING;
  // What is left of the last sweep is swept here, outside the pause, by
  // every thread that finds a collection due.
  if (was_running) sweep_rest(false);
  if (was_running) publish_stop(me, SAFE);
  {
    // Runtime locks are taken only once the world has stopped: a thread
    // never parks inside their critical sections, so none is held then.
    // Markers running with the program end first (another thread's
    // collection may have started them meanwhile).
    // The thread that leads the markers asks only for their finish: if
    // another collection finished them and opened the next marking, that
    // marking is its own to run.
    std::unique_lock<std::mutex> c(collect_lock, std::defer_lock);
    for (;;) {
      if (!leads_marking) wait_for_markers();
      c.lock();
      if (!markers_busy()) break;
      if (leads_marking) return;
      c.unlock();
    }
    std::lock_guard<std::mutex> g(mutators_lock);
    // A collection another thread ran since the caller looked serves this
    // request too, unless a major one was asked for and none ran.
    // Marking left open is finished by whatever collection comes next (a
    // minor one is folded into it); one asked for as a major collection
    // runs whole after it, deciding what only a stopped world can.
    for (bool again = true; again;) {
      const bool finish = mark_state.load(std::memory_order_relaxed) == Marking::marking;
      if (!finish && (want == Want::finish || (seen != collections.load() && !(want == Want::major && last_major_at <= seen))))
        break;
      bool open = false;  // chosen once the last sweep is complete
      again = finish && want == Want::major;
      if (again) seen = collections.load() + 1;
      // What collections left since the caller swept (a major one asked
      // for may come after minor ones, and the whole major collection
      // after the finish it follows) is swept here, beside the sweepers,
      // rather than in the pause.  No other collection or fork comes
      // meanwhile (collect_lock is held), so this sweep is never cut; the
      // space lock it takes is held by no thread across a stop.
      sweep_rest(false);
      uint64_t start = clock_ns();
      std::fill_n(step_ns[pause_count % kPauses], rt::kPauseWords, 0);
      step_at = start;
      stop_the_world();
      stop_ns[pause_count % kPauses] = clock_ns() - start;
      lap(rt::kPauseStop);
      // Held past the pause, until the large objects' pages are swept: a
      // thread that needs pages meanwhile waits for them.
      std::unique_lock<std::mutex> l(large_lock);
      {
        std::lock_guard<std::mutex> s(space_lock);
        // The last collection's sweep is complete before this one reads
        // marks, and before the kind is chosen by what it found live.
        finish_sweep();
        lap(rt::kPauseSweep);
        // The finish of an open marking is of the marking's kind.
        const Plan p = finish ? Plan{open_cycle == Cycle::major, false}
                              : plan(want, allocated_since.load(std::memory_order_relaxed));
        open = p.open && leader_ready();
        cycle = p.major ? Cycle::major : Cycle::minor;
        step_ns[pause_count % kPauses][rt::kPauseKind] =
            finish ? (p.major ? rt::kPauseFinish : rt::kPauseYoungFinish)
            : open ? (p.major ? rt::kPauseSnapshot : rt::kPauseYoungSnapshot)
            : p.major ? rt::kPauseMajor : rt::kPauseMinor;
        if (open)
          open_stopped();
        else
          collect_stopped(want == Want::automatic || want == Want::finish);
        restart_the_world_prep();
        gc_phase.fetch_add(1, std::memory_order_seq_cst);
        futex_wake_all(&gc_phase);
        lap(rt::kPauseRest);
        pause_ns[pause_count++ % kPauses] = clock_ns() - start;
      }
      // The markers start once the world runs again: woken in the pause,
      // they took the processors the collecting thread needed to end it.
      // A thread that asks for a collection meanwhile waits for this one's
      // end (collect_lock), and then for the markers.
      if (open) start_background();
      if (!open) {
        start_sweepers();
        if (large_sweep_hook.fn) large_sweep_hook.fn(large_sweep_hook.ctx);
        sweep_large_pending();
        l.unlock();
        release_blocks();
      }
      if (!again) break;
    }
    // Stuck threads are told once the world runs, before any other
    // collection could free a thread object that left the live list.
    for (const Stuck &s : stuck) rt::force_stuck(s.t, s.seq, s.exc);
    stuck.clear();
  }
  if (was_running) resume(me);
  // The markers' leader is no thread of the program: what its finish found
  // to finalize runs on the next thread that asks for a collection (those
  // that waited for the markers among them).
  if (!leads_marking) run_finalizers();
}

}  // namespace gc
