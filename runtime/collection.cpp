// A collection (collection.h): its steps from the pause to the restart,
// each asking the file that owns the state it changes (allocation, marking,
// concurrent marking, sweeping, the barriers' records, the policy), the
// pauses' times, and the entries into the collector.

#include "collection.h"

#include "concurrent.h"
#include "marking.h"
#include "mutators.h"
#include "roots.h"
#include "sweeping.h"
#include "verify.h"

using namespace gc;

namespace {

uint64_t majors;         // major collections so far
uint64_t last_major_at;  // the collection count when the last major one ended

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
bool open_major;
size_t allocated_at_snapshot;

// The time since the last step of this pause goes to `step`.
void lap(unsigned step) {
  uint64_t t = clock_ns();
  step_ns[pause_count % kPauses][step] += t - step_at;
  step_at = t;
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
void open_stopped(bool major) {
  if (verify_after) verify_generations();
  prepare_markers();
  retire_buffers();
  choose_sweep(major);
  open_major = major;
  reset_scanned();
  if (major) {
    size_marking(collections.load() ? live_last() : committed_bytes());
  } else {
    size_marking(minor_work());
    allocated_at_snapshot = allocated_bytes();
  }
  lap(rt::kPauseBuffers);
  begin_snapshot(major);
  if (major) {
    clear_large_marks();
    drop_logs();
  }
  lap(rt::kPauseClear);
  Marker &mk = root_marker();
  {
    std::lock_guard<std::mutex> g(rt::roots_lock);
    if (!major) scan_remembered(mk);
    scan_roots(mk, major, true);
    scan_root_pieces(mk);
  }
  leave_deferred_unscanned();
  mark_dirtied(mk);
  lap(rt::kPauseRoots);
  open_marking();
}

// The whole collection, with the world stopped; with marking open, its
// finish.  `due`: allocation asked for it (the policy measures the
// allocation rate by such cycles).
void collect_stopped(bool major, bool due) {
  const bool finishing = mark_state.load(std::memory_order_relaxed) == Marking::marking;
  if (verify_after && !finishing) verify_generations();
  prepare_markers();
  retire_buffers();
  // A minor collection's finish sweeps what its snapshot chose and the
  // blocks taken since.
  choose_sweep(major, finishing && !major);
  lap(rt::kPauseBuffers);
  // What the last collection found live predicts what this one marks (a
  // minor one: what the last minor one found in the blocks it swept); the
  // first has only the heap's size to go by.
  if (finishing) {
    // A forked child finishes an open marking without markers of its own.
    clear_blocks();
    begin_finish();
    lap(rt::kPauseRecords);
    mark_allocated(root_marker());
    lap(rt::kPauseAllocated);
    drain_records(root_marker());
    lap(rt::kPauseRecords);
  } else if (major) {
    size_marking(collections.load() ? live_last() : committed_bytes());
    clear_marks(blocks_to_sweep());
    drop_logs();
    lap(rt::kPauseClear);
  } else {
    size_marking(minor_work());
  }
  const bool stopped_minor = !major && !finishing;
  const uint64_t marking_from = clock_ns();
  if (!finishing) reset_scanned();
  {
    // Held while the markers read the pieces of the root ranges.
    std::lock_guard<std::mutex> g(rt::roots_lock);
    if (!major) scan_remembered(root_marker());
    scan_roots(root_marker(), major, false);
    lap(rt::kPauseRoots);
    mark_from_roots();
  }
  settle_card_arrays();
  lap(rt::kPauseMark);
  // What a minor collection marked, and how fast: the policy sizes the
  // nursery by it (policy.h, kMarkBudgetNs).
  const size_t marked = scanned_bytes();
  if (!major) {
    if (stopped_minor) note_minor_marking(marked, clock_ns() - marking_from, allocated_bytes());
    else note_minor_marking(marked, rt::last_marking_ns(), allocated_at_snapshot);
  } else {
    note_major_marked(marked);
    if (finishing) note_marking_time(rt::last_marking_ns());
  }
  settle_all();
  lap(rt::kPauseSettle);
  if (finishing && verify_after) verify_marked();
  end_holding();
  collect_held();
  // No sweep here: the blocks are swept lazily (see sweeping.cpp), the
  // large objects' pages once the world runs again (sweep_large_pending).
  // The marks say what lives until then.
  keep_dirtied();
  end_marking();
  const CycleTaken taken = end_cycle();
  leave_pending(major, taken.pages);
  if (major) majors++;
  // Empty blocks beyond what the next cycle will take go back to the OS.
  next_cycle(taken.allocating_threads, taken.allocated, due);
  relist_blocks(blocks_to_keep(taken.blocks));
  collections.fetch_add(1);
  if (major) last_major_at = collections.load();
  if (verify_after) verify_heap();
}

// A test's call before the large objects' sweep (rt::before_large_sweep);
// read and written under collect_lock.
struct {
  void (*fn)(void *);
  void *ctx;
} large_sweep_hook;

}  // namespace

namespace gc {

uint64_t major_collections() { return majors; }

// Stops the world, collects, restarts it.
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
      if (!leads_marking()) wait_for_markers();
      c.lock();
      if (!markers_busy()) break;
      if (leads_marking()) return;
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
        const Plan p = finish ? Plan{open_major, false} : plan(want, allocated_bytes());
        open = p.open && leader_ready();
        step_ns[pause_count % kPauses][rt::kPauseKind] =
            finish ? (p.major ? rt::kPauseFinish : rt::kPauseYoungFinish)
            : open ? (p.major ? rt::kPauseSnapshot : rt::kPauseYoungSnapshot)
            : p.major ? rt::kPauseMajor : rt::kPauseMinor;
        if (open)
          open_stopped(p.major);
        else
          collect_stopped(p.major, want == Want::automatic || want == Want::finish);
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
        release_pages();
      }
      if (!again) break;
    }
    tell_stuck();
  }
  if (was_running) resume(me);
  // The markers' leader is no thread of the program: what its finish found
  // to finalize runs on the next thread that asks for a collection (those
  // that waited for the markers among them).
  if (!leads_marking()) run_finalizers();
}

}  // namespace gc

void rt::before_large_sweep(void (*fn)(void *), void *ctx) {
  rt::SafeRegion safe;  // a collection holds collect_lock while it waits for running threads
  std::lock_guard<std::mutex> g(collect_lock);
  large_sweep_hook = {fn, ctx};
}

void rt::heap_exclusive(void (*fn)(void *), void *ctx) {
  std::lock_guard<std::mutex> c(collect_lock);
  fn(ctx);
}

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

// A collection asked for by the program or by the tests, entered through
// the stubs that save the caller's registers (entry).  A program may ask
// before its first allocation: the heap is set up first, and before that
// no address lies in it.
static inline __attribute__((always_inline)) void collect_from(uintptr_t entry, Want want) {
  rt_init();
  Entered in(self_mutator, entry);
  rt::Inside call;
  collect(collections.load(), want);
}

__attribute__((used, visibility("hidden"))) void rt_collect_from(rt_word, rt_word, uintptr_t entry) {
  collect_from(entry, Want::major);
}
// A minor collection, for the tests of the barriers (internal.h).
__attribute__((used, visibility("hidden"))) void rt_heap_collect_minor_from(rt_word, rt_word, uintptr_t entry) {
  collect_from(entry, Want::minor);
}
// Leaves marking open after the snapshot's pause, for the tests of the
// snapshot barrier (internal.h): of a major collection, or of a minor one.
__attribute__((used, visibility("hidden"))) void rt_heap_open_marking_from(rt_word, rt_word, uintptr_t entry) {
  collect_from(entry, Want::open);
}
__attribute__((used, visibility("hidden"))) void rt_heap_open_minor_marking_from(rt_word, rt_word, uintptr_t entry) {
  collect_from(entry, Want::open_minor);
}

__attribute__((used, visibility("hidden"))) void rt_heap_safepoint_from(rt_regs *R, rt_word, uintptr_t entry) {
  auto *m = R ? static_cast<Mutator *>(R->heap) : self_mutator;
  if (!m || m->state.load(std::memory_order_relaxed) != RUNNING) return;
  Entered in(m, entry);
  safepoint_now(m);
}

size_t rt_heap_pauses(uint64_t *ns, size_t max) { return latest_pauses(pause_ns, ns, max); }

size_t rt_heap_stop_waits(uint64_t *ns, size_t max) { return latest_pauses(stop_ns, ns, max); }

}  // extern "C"
