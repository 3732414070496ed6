// Sweeping: applying a collection's marks to the blocks it left pending,
// by the sweepers ahead or whoever needs a block first, and to the pages
// of the large space;
// dead objects' map bytes dropped, ages settled, line marks rewritten.

#include "sweeping.h"

#include <sys/resource.h>

#include "collection.h"
#include "concurrent.h"
#include "marking.h"
#include "mutators.h"
#include "policy.h"

using namespace gc;

namespace {

// -------------------------------------------------------------- sweeping
//
// A collection does not sweep in its pause: it ends once marking is done,
// leaving the blocks it must sweep (sweep_list) with their marks, each
// UNSWEPT.  Sweeping a block applies those marks: dead objects' map bytes
// are dropped, ages settle, the line marks are rewritten.  Until then the
// block is handed to no thread, and the marks in it are those of the last
// collection: a map byte without its mark is a dead object, one with it a
// live one (old, or young and found, to become a survivor at a minor
// collection).  Who sweeps:
//   - right after the pause, sweepers of the collector's own take pending
//     blocks from the cursor, sweep them and list them (sweeping ahead,
//     below), so that allocating threads mostly find swept blocks on the
//     lists, and the next collection finds nothing left to sweep;
//   - a thread that needs a block (rt_alloc_slow) takes the next pending
//     one from the cursor, sweeps it and allocates into it if it has a
//     hole, before it takes any block from the lists;
//   - a thread that is about to collect sweeps what is left, outside the
//     pause (collect), and the pause sweeps what is left then, before it
//     marks: so no block is ever swept by marks of a collection other
//     than its own, and no collection marks over marks not yet applied;
//   - whoever must read a block's marks or map as they will be (the
//     barrier's slow path, looking up an object) sweeps that block first
//     (settle_block).
// Apply-before-the-next-mark, not a mark value that alternates: the mark
// bit also means "old" between collections, and the line marks tell a
// young object from a survivor; with two mark values every reader of ages
// (the barrier, the minor collection's scan, its sweep) would have to know
// which cycle last swept each block.  Sweeping what is left costs little:
// allocation sweeps most pending blocks before the next collection is due,
// since it takes them first.
//

// ---------------------------------------------------------- the state

// Who swept a pending block, counted for the benchmarks (rt::sweep_counts).
enum SweptBy : uint8_t { BY_ALLOCATION, BY_DEMAND, BY_ASKING, BY_PAUSE, BY_AHEAD, kSweptBy };
std::atomic<uint64_t> swept_blocks[kSweptBy];

std::atomic<size_t> sweep_next{0};
std::atomic<size_t> swept_bytes{0};  // live bytes the sweep found in the blocks it swept
// Of them, the survivors'.  Every survivor lies in a block its collection
// sweeps (a minor one sweeps those holding survivors), so once that sweep
// is complete these are all the survivors there are.
std::atomic<size_t> swept_survivor_bytes{0};
std::atomic<int64_t> live_small_change{0};
std::vector<uint32_t> &sweep_list = *new std::vector<uint32_t>;  // the blocks to sweep
// The pending sweep: sweep_list[0, pending_count) was left by the last
// collection, of the kind sweep_minor says; the cursor hands them out.
size_t pending_count;
bool sweep_minor;
std::atomic<size_t> pending_next{0};
std::atomic<size_t> pending_swept{0};  // of them, swept
size_t live_large_last;  // the live bytes of large objects, from the last sweep of their pages
size_t live_small_total;  // the sum of block_bytes, from the sweeps complete
size_t minor_swept;  // the live bytes the last minor collection swept: what the next one may mark
size_t pages_taken;  // pages of the large space the cycle before the last pause took
std::vector<uint32_t> &survivor_blocks = *new std::vector<uint32_t>;  // left holding survivors
// The sweepers holding blocks (see "Sweeping ahead", sweeping.h).
std::atomic<uint32_t> sweeping_ahead{0};
// The blocks with room that the sweepers swept since the last pause.
std::vector<uint32_t> &swept_ahead = *new std::vector<uint32_t>;

// The survivors held for threads that stood idle (see "Generations"),
// gathered at the end of the pause: the sweep leaves them survivors.
std::vector<rt_obj *> &held_survivors = *new std::vector<rt_obj *>;
bool is_held(uintptr_t a) {
  return std::binary_search(held_survivors.begin(), held_survivors.end(), reinterpret_cast<rt_obj *>(a));
}

// The tests' hold on the sweepers (rt::hold_sweepers): from the next
// collection on, a sweeper stops halfway through its next block, and
// waits there, holding it, until released.
std::atomic<uint64_t> hold_from{UINT64_MAX};
std::atomic<unsigned> held_halfway{0};
thread_local bool on_sweeper;
bool holding_halfway() { return collections.load(std::memory_order_relaxed) >= hold_from.load(std::memory_order_relaxed); }
void halfway() {
  if (!on_sweeper) return;
  held_halfway.fetch_add(1);
  while (holding_halfway()) {
    timespec ts = {0, 1000000};
    nanosleep(&ts, nullptr);
  }
  held_halfway.fetch_sub(1);
}

// Drops the map bytes of dead objects of one block, settles the ages of
// the live ones (see "Generations") and records which lines hold live
// objects.
void sweep_block(size_t b) {
  BlockMeta &m = blocks[b];
  block_flags[b] = 0;
  if (m.state == B_UNUSED || m.state == B_FREE) return;  // no object in it
  uint8_t *map = omap + b * kGranulesPerBlock;
  uint8_t *surv = survivors + b * (kGranulesPerBlock / 8);
  // The line marks of the last sweep tell the young objects: those that
  // start in a line that was free then.
  const uint64_t before[2] = {m.live[0], m.live[1]};
  // Lines handed out while the last marking was open: their objects count
  // as marked (fresh_pending).  Read and cleared here, by the block's one
  // sweep.
  const uint64_t fresh[2] = {__atomic_load_n(&m.fresh[0], __ATOMIC_RELAXED), __atomic_load_n(&m.fresh[1], __ATOMIC_RELAXED)};
  uint64_t live[2] = {0, 0};
  size_t bytes = 0, surviving_bytes = 0;
  bool any_survivor = false;
  // Eight map bytes at a time: a marked byte keeps its length (and its
  // mark, unless it turns a survivor), any other byte becomes 0.  Only
  // marked objects are visited one by one, so a block of dead objects costs
  // a few hundred word operations, not a branch per granule.  Survivor
  // bits exist only at the starts of live objects: the bits of the eight
  // granules are rewritten from the marked objects alone.  The map bytes
  // are read and written atomically: the barrier and object lookups of
  // other threads read the bytes of a block they do not hold.
  constexpr uint64_t kMarks = 0x8080808080808080u;
  auto *words = reinterpret_cast<uint64_t *>(map);
  for (size_t g = 0; g < kGranulesPerBlock; g += 8) {
    if (g == kGranulesPerBlock / 2 && RT_UNLIKELY(holding_halfway())) halfway();
    uint64_t chunk = __atomic_load_n(&words[g / 8], __ATOMIC_RELAXED);
    if (!chunk) continue;
    uint64_t marks = chunk & kMarks;
    // Eight granules lie in one line.  The top bit of each byte that is
    // not 0: an object starts there.
    const size_t line = g / kGranulesPerLine;
    if ((fresh[line >> 6] >> (line & 63)) & 1) marks |= (((chunk & kLengths) + kLengths) | chunk) & ~kLengths;
    uint64_t kept = chunk & ((marks >> 7) * 0xFF);
    uint8_t surviving = 0;
    for (; marks; marks &= marks - 1) {
      unsigned byte = static_cast<unsigned>(__builtin_ctzll(marks)) >> 3;
      size_t k = g + byte;
      size_t len = (kept >> (byte * 8)) & 0x7F;
      bytes += len * kGranule;
      size_t first = k / kGranulesPerLine, last = (k + len - 1) / kGranulesPerLine;
      // Young and found: a survivor.  A survivor found again is old (its
      // bit is dropped), unless held for a thread that stood idle; an old
      // one stays old.
      if (!((before[first >> 6] >> (first & 63)) & 1) ||
          (!held_survivors.empty() && ((surv[g / 8] >> byte) & 1) && is_held(block_addr(b) + k * kGranule))) {
        kept &= ~(uint64_t{kMarked} << (byte * 8));
        surviving = static_cast<uint8_t>(surviving | 1u << byte);
        surviving_bytes += len * kGranule;
      }
      for (size_t l = first; l <= last; l++) live[l >> 6] |= uint64_t{1} << (l & 63);
    }
    if (kept != chunk) __atomic_store_n(&words[g / 8], kept, __ATOMIC_RELAXED);
    if (surv[g / 8] != surviving) surv[g / 8] = surviving;
    any_survivor |= surviving != 0;
  }
  m.live[0] = live[0];
  m.live[1] = live[1];
  if (fresh[0] | fresh[1]) {
    __atomic_store_n(&m.fresh[0], 0, __ATOMIC_RELAXED);
    __atomic_store_n(&m.fresh[1], 0, __ATOMIC_RELAXED);
  }
  size_t nlive = __builtin_popcountll(live[0]) + __builtin_popcountll(live[1]);
  m.state = nlive == 0 ? B_FREE : nlive == kLinesPerBlock ? B_FULL : B_RECYCLABLE;
  if (HEAP_ASAN) {
    for (size_t l = 0; l < kLinesPerBlock; l++)
      if (!line_live(m, l)) poison(reinterpret_cast<void *>(block_addr(b) + l * kLine), kLine);
  }
  block_flags[b] = any_survivor ? kHasSurvivors : 0;
  live_small_change.fetch_add(static_cast<int64_t>(bytes) - static_cast<int64_t>(block_bytes[b]),
                              std::memory_order_relaxed);
  block_bytes[b] = static_cast<uint32_t>(bytes);
  swept_bytes.fetch_add(bytes, std::memory_order_relaxed);
  if (surviving_bytes) swept_survivor_bytes.fetch_add(surviving_bytes, std::memory_order_relaxed);
}

void count_swept(SweptBy who) { swept_blocks[who].fetch_add(1, std::memory_order_relaxed); }

// Sweeps block b, which the caller has just moved from UNSWEPT to
// SWEEPING, and publishes it in state `to` (SETTLED when the caller keeps
// it, SWEPT when it stays for whoever takes it next).
void sweep_claimed(size_t b, uint8_t to, SweptBy who) {
  sweep_block(b);
  sweep_of(b).store(to, std::memory_order_release);
  pending_swept.fetch_add(1, std::memory_order_release);
  count_swept(who);
}

// Sweeps pending block b unless someone has; true when the caller now
// holds it, swept, and must list it or allocate into it.
bool claim_swept(size_t b, SweptBy who) {
  uint8_t s = sweep_of(b).load(std::memory_order_acquire);
  for (unsigned spins = 0;;) {
    if (s == UNSWEPT) {
      if (!sweep_of(b).compare_exchange_weak(s, SWEEPING, std::memory_order_acquire)) continue;
      sweep_claimed(b, SETTLED, who);
      return true;
    }
    if (s == SWEPT) {
      if (sweep_of(b).compare_exchange_weak(s, SETTLED, std::memory_order_acquire)) return true;
      continue;
    }
    if (s == SETTLED) return false;
    backoff(spins++);  // SWEEPING: a few microseconds, unless its thread lost its processor
    s = sweep_of(b).load(std::memory_order_acquire);
  }
}

void finish_job(unsigned) {
  for (;;) {
    size_t k = sweep_next.fetch_add(64, std::memory_order_relaxed);
    if (k >= pending_count) return;
    for (size_t j = k; j < std::min(k + 64, pending_count); j++) {
      size_t b = sweep_list[j];
      if (sweep_of(b).load(std::memory_order_relaxed) == UNSWEPT) {
        sweep_block(b);
        count_swept(BY_PAUSE);
      }
      sweep_of(b).store(SETTLED, std::memory_order_relaxed);
    }
  }
}

// In the pause, before anything reads marks: sweeps what is left of the
// last collection's sweep (on the helpers when it is much) and lists those
// blocks, then settles what that collection left for after its sweep: its
// live bytes, the blocks holding survivors, the objects it promoted that
// must be logged.  Nothing to do after a pause that only opened marking.
bool sweep_due;     // a collection's sweep is under way (leave_pending)

// Frees the dead large objects of the pages [from, to), whose runs start
// at `from` and end by `to`, and gathers their free pages into free runs,
// joined with their neighbours (the free runs within are taken out and
// joined again); returns the live bytes among them.
size_t sweep_pages(size_t from, size_t to) {
  size_t live = 0;
  size_t run = SIZE_MAX;  // first page of the free run being gathered
  uint8_t run_released = 0;
  size_t p = from;
  while (p < to) {
    PageMeta &h = pages[p];
    size_t n = h.npages ? h.npages : 1;
    if (h.used) {
      if (h.mark.load(std::memory_order_relaxed)) {
        live += n * kPage;  // old from now on: the mark stays
      } else {
        __atomic_store_n(&h.used, 0, __ATOMIC_RELEASE);  // object lookups read it
        h.released = 0;
        poison(reinterpret_cast<void *>(page_addr(p)), n * kPage);
      }
    } else {
      take_free_run(p);
    }
    if (h.used || (run != SIZE_MAX && h.released != run_released)) {
      if (run != SIZE_MAX) free_pages(run, p - run, run_released);
      run = SIZE_MAX;
    }
    if (!h.used && run == SIZE_MAX) run = p, run_released = h.released;
    p += n;
  }
  if (run != SIZE_MAX) free_pages(run, p - run, run_released);
  return live;
}

// Frees the runs of dead large objects, and returns the live bytes of the
// large space.  Freed pages stay with the process: give_back decides what
// returns to the OS.  A major collection reads every page (the free runs
// are gathered again from scratch); a minor one only the runs handed out
// since the last sweep, the others holding old objects alone.
size_t sweep_large() {
  std::vector<std::pair<uint32_t, uint32_t>> &runs = young_runs();
  if (!sweep_minor) {
    runs.clear();
    clear_free_runs();
    return sweep_pages(0, page_hwm.load(std::memory_order_relaxed));
  }
  // The runs in address order, those that overlap (a thread's rest given
  // back as it left, then taken again) as one.
  std::sort(runs.begin(), runs.end());
  size_t live = live_large_last;
  for (size_t k = 0; k < runs.size();) {
    size_t from = runs[k].first, to = from + runs[k].second;
    for (++k; k < runs.size() && runs[k].first < to; ++k) to = std::max<size_t>(to, runs[k].first + runs[k].second);
    live += sweep_pages(from, to);
  }
  runs.clear();
  return live;
}

// ------------------------------------------------------- sweeping ahead
//
// The sweepers (sweeping.h, "Sweeping ahead") sleep until a collection
// leaves blocks pending, then take them from the cursor a few at a time,
// sweep and list them, and go back to sleep once the cursor is through.
// They run at a low priority: what they leave, the allocating threads and
// the next collection's asking thread sweep as before.  A sweeper that
// lost its processor while it held blocks keeps the next pause waiting
// (as a descheduled mutator does): it holds a few blocks at a time, each
// a few microseconds of work.
constexpr size_t kAheadBatch = 4;   // blocks held at a time
constexpr int kSweeperNice = 5;     // the priority the sweepers run at
constexpr size_t kBlocksPerSweeper = 1024;  // 32 MiB of pending blocks

struct Sweepers {
  std::mutex m;
  std::condition_variable cv;
  uint64_t round = 0;   // moves when a collection leaves blocks pending
  unsigned count = 0;   // threads started
  unsigned taking = 0;  // sweepers 0..taking-1 take part in the round
};
Sweepers &sweepers = *new Sweepers;
std::atomic<bool> ahead_on{true};
std::atomic<uint64_t> ahead_cpu_ns{0};  // the sweepers' processor time, for the benchmarks

// Sweeps and lists pending blocks until the cursor is through, or marking
// is open; backs off while a collection or a fork stops the world.
void sweep_ahead_round() {
  for (;;) {
    if (!take_hand()) continue;
    // The pause that last changed the pending sweep and the state came
    // before the load of gc_phase above (which acquired its end), and the
    // next waits for the release below.
    bool more = ahead_on.load(std::memory_order_relaxed) && mark_state.load(std::memory_order_relaxed) == Marking::idle;
    uint32_t got[kAheadBatch];
    size_t n = 0;
    for (size_t j = 0; more && j < kAheadBatch; j++) {
      size_t k = pending_next.fetch_add(1, std::memory_order_relaxed);
      if (k >= pending_count) more = false;
      else if (claim_swept(sweep_list[k], BY_AHEAD)) got[n++] = sweep_list[k];
    }
    // Empty blocks beyond what the heap keeps go back to the OS now, not
    // at the next pause: outside space_lock, which allocating threads take,
    // and before the hand is dropped, so no pause lists them meanwhile.
    uint32_t give[kAheadBatch];
    size_t ngive = 0;
    if (n) {
      std::lock_guard<std::mutex> g(space_lock);
      for (size_t j = 0; j < n; j++) {
        const BlockState s = blocks[got[j]].state;
        if (s == B_RECYCLABLE || (s == B_FREE && keep_empty_block(got[j]))) swept_ahead.push_back(got[j]);
        else if (s == B_FREE) give[ngive++] = got[j];
      }
      ahead_listed.store(swept_ahead.size(), std::memory_order_relaxed);
    }
    if (ngive) give_back_blocks(give, ngive);
    drop_hand();
    if (!more) return;
  }
}

void *sweeper_main(void *arg) {
  const auto index = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
  on_sweeper = true;
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kSweeperNice);
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> g(sweepers.m);
      sweepers.cv.wait(g, [&] { return sweepers.round != seen && index < sweepers.taking; });
      seen = sweepers.round;
    }
    uint64_t start = clock_ns(CLOCK_THREAD_CPUTIME_ID);
    sweep_ahead_round();
    ahead_cpu_ns.fetch_add(clock_ns(CLOCK_THREAD_CPUTIME_ID) - start, std::memory_order_relaxed);
  }
}

}  // namespace

namespace gc {

bool take_hand() {
  sweeping_ahead.fetch_add(1, std::memory_order_seq_cst);
  uint32_t phase = gc_phase.load(std::memory_order_seq_cst);
  if (!(phase & 1)) return true;
  sweeping_ahead.fetch_sub(1, std::memory_order_seq_cst);
  futex_wait(&gc_phase, phase);
  return false;
}

void drop_hand() { sweeping_ahead.fetch_sub(1, std::memory_order_seq_cst); }

void wait_for_sweepers() {
  for (unsigned spins = 0; sweeping_ahead.load(std::memory_order_seq_cst) != 0; spins++) backoff(spins);
}

// By the collecting thread, once the world runs again: a sweeper per 32
// MiB of pending blocks, one per processor at most; those the system
// lets it start (what none sweeps ahead, the allocating threads sweep).
void start_sweepers() {
  if (!ahead_on.load(std::memory_order_relaxed) || pending_count == 0) return;
  unsigned n = static_cast<unsigned>(
      std::clamp<size_t>(pending_count / kBlocksPerSweeper, 1, processors()));
  std::lock_guard<std::mutex> g(sweepers.m);
  while (sweepers.count < n &&
         rt::start_helper(rt::Helper::sweeper, sweeper_main, reinterpret_cast<void *>(uintptr_t{sweepers.count})))
    sweepers.count++;
  sweepers.taking = std::min(n, sweepers.count);
  sweepers.round++;
  sweepers.cv.notify_all();
}

// In a forked child: the sweepers are gone (some perhaps asleep on their
// condition variable, or counted as holding blocks while they backed
// off); the child's next collection starts its own.
void sweepers_after_fork() {
  new (&sweepers) Sweepers;
  sweeping_ahead.store(0, std::memory_order_relaxed);
}

// Makes the block that holds address a swept, if it is pending: its map
// bytes and marks then say what they will say until the next collection.
void settle_block_slow(size_t b) {
  uint8_t s = sweep_of(b).load(std::memory_order_acquire);
  for (unsigned spins = 0; s == UNSWEPT || s == SWEEPING;) {
    if (s == UNSWEPT && sweep_of(b).compare_exchange_weak(s, SWEEPING, std::memory_order_acquire)) {
      sweep_claimed(b, SWEPT, BY_DEMAND);
      return;
    }
    if (s == SWEEPING) {
      backoff(spins++);
      s = sweep_of(b).load(std::memory_order_acquire);
    }
  }
}

void collect_held() {
  hand_over_held(held_survivors);
  std::sort(held_survivors.begin(), held_survivors.end());
}

// Outside a pause, on a running thread: sweeps every pending block nobody
// has taken and lists them.  `settled`: then waits for the sweeps other
// threads are in the middle of (a block each, never across a safe point),
// so that every block's map and marks say what the last collection
// decided and its live bytes are known.  A thread about to collect need
// not wait: the world stops only once those sweeps are done.
void sweep_rest(bool settled) {
  std::vector<uint32_t> got;
  for (size_t k; (k = pending_next.fetch_add(1, std::memory_order_relaxed)) < pending_count;)
    if (claim_swept(sweep_list[k], settled ? BY_DEMAND : BY_ASKING)) got.push_back(sweep_list[k]);
  if (!got.empty()) {
    std::lock_guard<std::mutex> g(space_lock);
    for (uint32_t b : got) list_block(b);
  }
  // A sweeping thread may have lost its processor: yield to it.
  for (unsigned spins = 0; settled && pending_swept.load(std::memory_order_acquire) < pending_count; spins++)
    backoff(spins);
}

// The blocks a collection sweeps: all at a major one; at a minor one, those
// allocated into since the last collection and those holding survivors
// (the only ones that can hold objects that are not old).  `more`: at the
// finish of a minor collection that marked beside the program, the blocks
// its snapshot chose stay chosen, and those taken since join them.
void choose_sweep(bool major, bool more) {
  if (!more) sweep_list.clear();
  if (major) {
    for (size_t b = 0; b < block_hwm; b++)
      if (blocks[b].state != B_UNUSED && blocks[b].state != B_FREE) sweep_list.push_back(static_cast<uint32_t>(b));
  } else {
    auto add = [](uint32_t b) {
      if (block_flags[b] & kQueued) return;
      block_flags[b] |= kQueued;
      sweep_list.push_back(b);
    };
    for (uint32_t b : young_blocks()) add(b);
    for (uint32_t b : survivor_blocks) add(b);
  }
  young_blocks().clear();
}

// The next pending block with room, swept and held by the caller, or
// SIZE_MAX when none is left.
size_t take_pending() {
  for (;;) {
    size_t k = pending_next.fetch_add(1, std::memory_order_relaxed);
    if (k >= pending_count) return SIZE_MAX;
    size_t b = sweep_list[k];
    if (claim_swept(b, BY_ALLOCATION) && blocks[b].state != B_FULL) return b;
  }
}

// Once the world runs again, with large_lock held (taken in the pause, so
// no thread has taken pages since): frees the dead large objects, and
// gives back to the OS the free pages beyond what the coming cycles are
// expected to take.  Nothing else changes the page table or a mark
// meanwhile: every page buffer was returned in the pause, the barrier
// waits for this sweep before it takes a large object's mark
// (settle_large), and the next collection waits for this one's end.
void sweep_large_pending() {
  size_t live = sweep_large();
  release_large(pages_to_keep(pages_taken, live / kPage, !sweep_minor, kBufferPages));
  std::lock_guard<std::mutex> s(space_lock);
  live_large_last = live;
  large_pending.store(false, std::memory_order_release);
}

size_t take_ahead() {
  if (swept_ahead.empty()) return SIZE_MAX;
  size_t b = swept_ahead.back();
  swept_ahead.pop_back();
  ahead_listed.store(swept_ahead.size(), std::memory_order_relaxed);
  return b;
}

// At the end of the pause: the blocks of sweep_list are pending.  The
// pause lists every SETTLED block: those swept ahead among them.
void leave_pending(bool major, size_t pages) {
  swept_ahead.clear();
  ahead_listed.store(0, std::memory_order_relaxed);
  sweep_due = true;
  pending_count = sweep_list.size();
  sweep_minor = !major;
  pages_taken = pages;
  large_pending.store(true, std::memory_order_relaxed);
  pending_next.store(0);
  pending_swept.store(0);
  swept_bytes.store(0);
  swept_survivor_bytes.store(0);
  for (uint32_t b : sweep_list) sweep_of(b).store(UNSWEPT, std::memory_order_relaxed);
}

void finish_sweep() {
  if (!sweep_due) return;
  sweep_due = false;
  // The cursor has handed out (and overshot) what lies before it.
  size_t from = std::min(pending_next.load(std::memory_order_relaxed), pending_count);
  sweep_next.store(from);
  run_parallel(markers_for((pending_count - from) * kBlock / 32), finish_job);
  for (size_t k = from; k < pending_count; k++) list_block(sweep_list[k]);
  live_small_total += static_cast<size_t>(live_small_change.exchange(0));
  survivor_blocks.clear();
  for (size_t k = 0; k < pending_count; k++)
    if (block_flags[sweep_list[k]] & kHasSurvivors) survivor_blocks.push_back(sweep_list[k]);
  if (sweep_minor) minor_swept = swept_bytes.load();
  pending_count = 0;
  pending_next.store(0);
  pending_swept.store(0);
  sweep_list.clear();
  held_survivors.clear();
  fresh_pending = false;  // every block the finish left is swept
  record_promoted(!sweep_minor);
  note_live(live_small_total + live_large_last, swept_survivor_bytes.load(), !sweep_minor);
}

const std::vector<uint32_t> &blocks_to_sweep() { return sweep_list; }

size_t live_bytes() {
  return live_small_total + static_cast<size_t>(live_small_change.load()) + live_large_last;
}

size_t minor_work() { return minor_swept; }

}  // namespace gc

namespace rt {

void sweep_counts(uint64_t counts[kSweptBy + 1]) {
  for (size_t k = 0; k < kSweptBy; k++) counts[k] = swept_blocks[k].load(std::memory_order_relaxed);
  counts[kSweptBy] = ahead_cpu_ns.load(std::memory_order_relaxed);
}

void sweep_ahead(bool on) { ahead_on.store(on, std::memory_order_relaxed); }

void hold_sweepers(bool hold) { hold_from.store(hold ? collections.load() + 1 : UINT64_MAX); }

unsigned sweepers_held() { return held_halfway.load(); }

}  // namespace rt
