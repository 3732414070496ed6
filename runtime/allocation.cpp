// The spaces and allocation (allocation.h says what each part is for):
// blocks and holes handed to threads, the large space's runs and page
// buffers, the address space (reserved at start-up, or claimed as it
// grows under a limit), and the allocation slow path the fast path
// (core.h) calls.

#include "allocation.h"

#include <malloc.h>
#include <sys/auxv.h>
#include <sys/resource.h>

#include <map>
#include <set>

#include "collection.h"
#include "concurrent.h"
#include "mutators.h"
#include "policy.h"
#include "sweeping.h"

extern "C" {
rt_word rt_heap_omap_bias;  // object map, biased so that address >> 4 indexes it
}

#ifdef QUON_HEAP_STRESS
static const bool stress_init = [] {
  gc::stress_every = QUON_HEAP_STRESS;
  gc::verify_after = true;
  return true;
}();
#endif

using namespace gc;

namespace gc {
void return_buffer(Mutator *m);
}

namespace {

// ---------------------------------------------------------- the state

constexpr size_t kSpace = size_t{32} << 30;    // each space, when nothing limits it
constexpr size_t kLeastSpace = size_t{8} << 20;  // each space, at the least

[[noreturn]] void exhausted(size_t bytes) { rt::fatal("heap exhausted (allocating %zu bytes)", bytes); }

size_t heap_limit = SIZE_MAX;  // bytes the heap may take from the OS; none by default

// A single request that no collection could ever make room for: larger
// than the large-object space, or than the heap's limit.  It raises the
// heap-overflow exception, which a program can catch; running out of room
// for requests that could fit ends the process (exhausted).
[[noreturn]] void refuse(rt_regs *R) { rt::raise(R, RT_EXC(rt_exc_heap_overflow), false); }
bool never_fits(size_t bytes) { return bytes > large_space || bytes > __atomic_load_n(&heap_limit, __ATOMIC_RELAXED); }

// Global state, guarded by space_lock: the block lists: blocks with some
// room, empty blocks still committed, empty blocks given back to the OS.
// Each is handed out from its end.
// Process-lifetime tables are never destroyed: threads may still run
// while the process exits.
std::vector<uint32_t> &recyclable = *new std::vector<uint32_t>, &free_blocks = *new std::vector<uint32_t>,
                      &released_blocks = *new std::vector<uint32_t>;
// The empty blocks the heap keeps committed (policy.h, blocks_to_keep),
// set in each pause, and how many it keeps now: those of free_blocks and
// the empty ones the sweepers listed ahead (guarded by space_lock).  A
// sweeper that finds an empty block beyond the keep gives it back at once
// (keep_empty_block), rather than leave it committed until the next pause.
size_t keep_blocks, committed_free;

// The free runs of the large space, guarded by large_lock: by first page
// (joined with their neighbours as the sweep frees pages) and by a key
// that orders them committed ones first, then by length, then by address,
// so that the smallest committed run that fits comes first, and a run
// given back to the OS is taken only when no committed one fits.  A run's
// pages are all committed or all given back (its first page says which);
// free_committed counts the committed ones.
std::map<uint32_t, uint32_t> &free_runs = *new std::map<uint32_t, uint32_t>;
std::set<uint64_t> &runs_by_size = *new std::set<uint64_t>;
size_t free_committed;
uint64_t run_key(size_t first, size_t n, uint8_t released) {
  return uint64_t{released} << 62 | uint64_t{n} << 32 | first;
}
void add_free_run(size_t first, size_t n, uint8_t released) {
  PageMeta &h = pages[first];
  __atomic_store_n(&h.npages, static_cast<uint32_t>(n), __ATOMIC_RELAXED);
  __atomic_store_n(&h.used, 0, __ATOMIC_RELAXED);
  h.released = released;
  free_runs[static_cast<uint32_t>(first)] = static_cast<uint32_t>(n);
  runs_by_size.insert(run_key(first, n, released));
  if (!released) free_committed += n;
}
void remove_free_run(size_t first) {
  auto it = free_runs.find(static_cast<uint32_t>(first));
  runs_by_size.erase(run_key(first, it->second, pages[first].released));
  if (!pages[first].released) free_committed -= it->second;
  free_runs.erase(it);
}
// The runs handed out since the large space's last sweep (first page,
// pages), guarded by large_lock: at a minor collection every other large
// object is old, so its sweep reads these runs' pages alone.
std::vector<std::pair<uint32_t, uint32_t>> &taken_runs = *new std::vector<std::pair<uint32_t, uint32_t>>;
// Bytes taken from the OS (written under space_lock and large_lock
// respectively; the limit's check adds both).
std::atomic<size_t> committed_small{0}, committed_large{0};

// What the policy (policy.h) is told of each cycle: the bytes handed out
// since the last collection, the threads that took a block and the blocks
// they took, and the pages of the large space handed out.
std::atomic<size_t> allocated_since{0};
size_t allocating_threads;  // threads that took a block since the last collection
size_t blocks_taken;        // blocks handed out since the last collection
std::atomic<size_t> large_taken{0};  // pages of the large space handed out since the last collection
std::atomic<size_t> region_taken{0};  // of which compact regions' blocks took

std::vector<uint32_t> &taken_blocks = *new std::vector<uint32_t>;  // since the last collection
// The blocks a collection found free beyond what the next cycles will
// take: given back to the OS once the world runs again (release_blocks).
std::vector<uint32_t> &releasing = *new std::vector<uint32_t>;
// The free runs of pages the large sweep chose to give back (release_
// large): off the free runs until given back (release_pages).
std::vector<std::pair<uint32_t, uint32_t>> &releasing_pages = *new std::vector<std::pair<uint32_t, uint32_t>>;

// Address space taken from the OS up front; pages are committed as they
// are first touched.  Null when mmap refuses.
void *reserve(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Under an address-space limit the heap's range is claimed as it grows
// (see "address space" below): set at start-up.  space_short: the limit
// refused a space room at its last claim, so an allocation that finds no
// room collects once more before it gives up (what one space freed, the
// other then claims).
bool claiming;
std::atomic<bool> space_short{false};

// Bytes of each space mapped, from its start: the whole of it unless an
// address-space limit has it claimed as it grows (written under
// space_lock and large_lock respectively).
size_t small_mapped, large_mapped;

// Gives pages back to the OS; they read as zeros when touched again.
// Under an address-space limit they are unmapped, and claimed again
// before they are handed out.
void release(void *p, size_t bytes) {
  if (claiming) munmap(p, bytes);
  else madvise(p, bytes, MADV_DONTNEED);
}

size_t address_space_left();

// ------------------------------------------------------- address space
//
// Without an address-space limit the heap's range and tables are reserved
// whole at start-up (reserve_heap), and mapping costs nothing until pages
// are touched.  Under a limit (RLIMIT_AS, `ulimit -v`), which counts what
// is mapped whether touched or not, the range is only laid out at start-
// up, at an address of its own far below where the system maps what the
// process asks for, and each space claims it a piece at a time as it
// grows (claim): so the heap takes what it uses, the small space and the
// large one alike, up to all the limit leaves but a sixteenth of it, which
// stays for what the process maps besides (thread stacks, the C library's
// arenas, stack segments).  What the collector gives back to the OS it
// unmaps then (release, above), for either space to claim again.
// The tables are reserved whole for the range: about a thirteenth of it.

constexpr size_t kPiece = size_t{16} << 20;  // what a space claims at a time
size_t keep_free;  // bytes of the limit left to the rest of the process

// Whether the limit leaves room for `bytes` more and keep_free.  What is
// left is read from the system (a file) again after every kRecount bytes
// claimed, and whenever the count since says there may be no room: blocks
// given back and claimed again one at a time cost no read each.
constexpr size_t kRecount = size_t{64} << 20;
std::mutex claim_lock;  // inside space_lock or large_lock
size_t left_read, claimed_since = SIZE_MAX;
bool room_for(size_t bytes) {
  std::lock_guard<std::mutex> g(claim_lock);
  if (bytes <= kRecount && claimed_since <= kRecount - bytes && left_read >= claimed_since + bytes + keep_free) {
    claimed_since += bytes;
    return true;
  }
  left_read = address_space_left();
  claimed_since = bytes;
  return left_read >= bytes + keep_free;
}

// Maps [at, at + bytes) of the heap's range, in place; false when the
// limit (less keep_free) or the system refuses it.
bool claim(uintptr_t at, size_t bytes) {
  void *p = !room_for(bytes) ? MAP_FAILED
                             : mmap(reinterpret_cast<void *>(at), bytes, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (p != MAP_FAILED && p != reinterpret_cast<void *>(at)) {  // a system that takes the address as a hint only
    munmap(p, bytes);
    p = MAP_FAILED;
  }
  space_short.store(p == MAP_FAILED, std::memory_order_relaxed);
  return p != MAP_FAILED;
}

// How many collections an allocation that finds no room asks for before
// the heap is exhausted: an automatic one, then a major one; and while
// the limit refuses room, one more, which gives back (release) what the
// major one freed (its blocks are swept once it has ended).
inline int collections_before_exhausted() { return space_short.load(std::memory_order_relaxed) ? 3 : 2; }

// Whether the first n blocks of the small space (the first n pages of the
// large one) are mapped, claiming the pieces they lack; space_lock
// (large_lock) held.
bool small_claimed(size_t n) {
  while (n * kBlock > small_mapped) {
    size_t piece = std::min(kPiece, small_space - small_mapped);
    if (!claim(base + small_mapped, piece)) return false;
    small_mapped += piece;
  }
  return true;
}
bool large_claimed(size_t n) {
  if (n * kPage <= large_mapped) return true;
  size_t bytes = std::min((n * kPage - large_mapped + kPiece - 1) / kPiece * kPiece, large_space - large_mapped);
  if (!claim(large_base + large_mapped, bytes)) return false;
  large_mapped += bytes;
  return true;
}

// ------------------------------------------------------------ allocation

// Memory is handed out uncleared (see "Invariants" in collector.h).  In the stress
// setting, with the heap check and under AddressSanitizer it is filled
// with a word that points into the heap at no object's start (objects
// start on 16-byte granules): an unwritten field read as a reference fails
// the heap check, and a suspended computation whose state word was never
// written looks claimed.
void fill_junk(uintptr_t lo, size_t bytes) {
  if (!HEAP_ASAN && !stress_every.load(std::memory_order_relaxed) && !verify_after.load(std::memory_order_relaxed))
    return;
  const rt_word junk = base + sizeof(rt_word);
  for (auto *w = reinterpret_cast<rt_word *>(lo), *end = w + bytes / sizeof(rt_word); w < end; w++) *w = junk;
}

// A fresh or recycled block for m, or SIZE_MAX when the limit forbids one.
size_t take_block() {  // space_lock held
  blocks_taken++;
  if (!recyclable.empty()) {
    size_t b = recyclable.back();
    recyclable.pop_back();
    return b;
  }
  if (!free_blocks.empty()) {
    size_t b = free_blocks.back();
    free_blocks.pop_back();
    committed_free--;
    return b;
  }
  if (!released_blocks.empty()) {
    size_t b = released_blocks.back();
    if (committed_small + committed_large + kBlock > heap_limit || (claiming && !claim(block_addr(b), kBlock)))
      return SIZE_MAX;
    released_blocks.pop_back();
    blocks[b].released = 0;
    committed_small += kBlock;
    return b;
  }
  if (block_hwm == nblocks || committed_small + committed_large + kBlock > heap_limit ||
      !small_claimed(block_hwm + 1))
    return SIZE_MAX;
  // Never used: its line marks are the zeros of the table's fresh mapping.
  // (Not stored again: markers running with the program may be reading
  // them for the objects they find in it.)
  size_t b = block_hwm++;
  committed_small += kBlock;
  return b;
}

// Moves m's buffer to the next hole of its block that can hold `bytes`;
// false when the block has none left.
bool next_hole(Mutator *m, size_t bytes) {
  BlockMeta &meta = blocks[m->buffer.block];
  size_t l = m->buffer.line;
  while (l < kLinesPerBlock) {
    while (l < kLinesPerBlock && line_live(meta, l)) l++;
    size_t start = l;
    while (l < kLinesPerBlock && !line_live(meta, l)) l++;
    if (l == start) break;
    size_t len = (l - start) * kLine;
    if (len < bytes) continue;
    uintptr_t lo = block_addr(m->buffer.block) + start * kLine;
    unpoison(reinterpret_cast<void *>(lo), len);
    fill_junk(lo, len);
    m->R->hp = lo;
    m->R->hp_lim = m->buffer.lim = lo + len;
    m->buffer.line = l;
    allocated_since.fetch_add(len, std::memory_order_relaxed);
    if (RT_UNLIKELY(mark_state.load(std::memory_order_relaxed) != Marking::idle)) set_fresh(lo, lo + len, true);
    return true;
  }
  m->buffer.line = kLinesPerBlock;
  return false;
}

// Whether the policy finds a collection due, by what this cycle took.
bool due_now() {
  return gc::collection_due(allocated_since.load(std::memory_order_relaxed),
                            large_taken.load(std::memory_order_relaxed) * kPage,
                            region_taken.load(std::memory_order_relaxed) * kPage,
                            markers_running.load(std::memory_order_relaxed));
}

// Large objects.  Objects of more than kSmallBytes take a run of whole
// pages of their own.  A thread carves objects of up to kCarveMax pages
// out of a page buffer of its own, [lpage, lend), without a lock, as it
// bumps its buffer of small objects; large_lock is taken once per buffer
// (and for each larger object, which costs far more to fill than the
// lock).  Pages freed by a collection stay with the process and are
// reused, the smallest committed run that fits first; give_back returns
// to the OS only what the coming cycles are not expected to take.

// A run of n pages taken from the free runs or from the untouched end of
// the space, or SIZE_MAX when the limit forbids it.  large_lock held.
// With `least` below n (a thread's page buffer), a shorter committed run
// of `least` pages at least is taken rather than pages given back to the
// OS, n then set to its length: objects that outlive their cycle leave
// the pages between them in short runs, and the large space would
// otherwise give back the committed pages it keeps and fault others in.
size_t take_run(size_t &n, size_t least) {
  auto it = runs_by_size.lower_bound(run_key(0, n, 0));
  if ((it == runs_by_size.end() || *it >> 62) && least < n && it != runs_by_size.begin()) {
    auto shorter = std::prev(it);
    size_t len = (*shorter >> 32) & ((uint64_t{1} << 30) - 1);
    if (!(*shorter >> 62) && len >= least) it = shorter, n = len;
  }
  if (it == runs_by_size.end() || *it >> 62) it = runs_by_size.lower_bound(run_key(0, n, 1));
  size_t p, len = n;
  uint8_t released = 1;  // the untouched end is not committed yet
  if (it != runs_by_size.end()) {
    p = static_cast<uint32_t>(*it);
    len = free_runs[static_cast<uint32_t>(p)];
    released = pages[p].released;
  } else {
    p = page_hwm.load(std::memory_order_relaxed);
    if (p + n > npages || !large_claimed(p + n)) return SIZE_MAX;
  }
  if (released && committed_small + committed_large + n * kPage > heap_limit) return SIZE_MAX;
  if (released && it != runs_by_size.end() && claiming && !claim(page_addr(p), n * kPage)) return SIZE_MAX;
  if (it != runs_by_size.end()) {
    remove_free_run(p);
    if (len > n) add_free_run(p + n, len - n, released);
  } else {
    page_hwm.store(p + n, std::memory_order_relaxed);
  }
  if (released) committed_large += n * kPage;
  taken_runs.push_back({static_cast<uint32_t>(p), static_cast<uint32_t>(n)});
  __atomic_store_n(&pages[p].npages, static_cast<uint32_t>(n), __ATOMIC_RELAXED);
  __atomic_store_n(&pages[p].used, 0, __ATOMIC_RELAXED);
  pages[p].released = 0;
  large_taken.fetch_add(n, std::memory_order_relaxed);
  allocated_since.fetch_add(n * kPage, std::memory_order_relaxed);
  return p;
}

// Makes the n pages from p an object of `bytes` bytes for m.  Made while
// marking is open, it is marked before its page is visible to markers
// (the release of `used`), and listed for the finish.
uintptr_t carve(Mutator *m, size_t p, size_t n, size_t bytes, LargeKind kind) {
  for (size_t k = p; k < p + n; k++) __atomic_store_n(&pages[k].head, static_cast<uint32_t>(p), __ATOMIC_RELAXED);
  PageMeta &h = pages[p];
  __atomic_store_n(&h.npages, static_cast<uint32_t>(n), __ATOMIC_RELAXED);
  __atomic_store_n(&h.bytes, bytes, __ATOMIC_RELAXED);
  h.kind = kind;
  h.released = 0;
  const bool black = mark_state.load(std::memory_order_relaxed) != Marking::idle;
  h.mark.store(black, std::memory_order_relaxed);
  __atomic_store_n(&h.fresh, static_cast<uint8_t>(black), __ATOMIC_RELAXED);
  uintptr_t a = page_addr(p);
  unpoison(reinterpret_cast<void *>(a), n * kPage);
  fill_junk(a, n * kPage);
  if (RT_UNLIKELY(black)) m->buffer.black.emplace_back(a, a + bytes);
  __atomic_store_n(&h.used, 1, __ATOMIC_RELEASE);
  return a;
}

// The address space a heap of `space` bytes per space takes, its tables
// included.
// The generations' tables (see "Generations"): survivor bits, and the
// live bytes, flags and sweep state of each block.
size_t generations_bytes(size_t space) { return space / kGranule / 8 + space / kBlock * (sizeof(uint32_t) + 2); }

size_t footprint(size_t space) {
  return 2 * space + kBlock + space / kGranule + space / kBlock * sizeof(BlockMeta) +
         space / kPage * sizeof(PageMeta) + generations_bytes(space);
}

// Where the range lies under an address-space limit: from 32 TiB, by
// steps of 1 GiB the system's randomness for the process (AT_RANDOM)
// chooses; far above the program and its brk heap, and far below the top
// of the address space, downwards from which the system maps what the
// process asks for.
uintptr_t placed_range() {
  uint16_t r = 0;
  if (auto *random = reinterpret_cast<const uint8_t *>(getauxval(AT_RANDOM))) memcpy(&r, random + 8, sizeof r);
  return (uintptr_t{32} << 40) + (uintptr_t{r % 4096u} << 30);
}

// Reserves the range (`whole`; else lays it out and claims its first
// piece) and its tables for spaces of `space` bytes; false (nothing kept)
// when mmap refuses any of them.
bool reserve_heap(size_t space, bool whole) {
  size_t total = 2 * space;
  void *raw = whole ? reserve(total + kBlock) : nullptr;
  void *map = reserve(space / kGranule);
  void *bm = reserve(space / kBlock * sizeof(BlockMeta));
  void *pm = reserve(space / kPage * sizeof(PageMeta));
  void *gen = reserve(generations_bytes(space));
  auto give_back = [&] {
    if (raw) munmap(raw, total + kBlock);
    if (map) munmap(map, space / kGranule);
    if (bm) munmap(bm, space / kBlock * sizeof(BlockMeta));
    if (pm) munmap(pm, space / kPage * sizeof(PageMeta));
    if (gen) munmap(gen, generations_bytes(space));
  };
  if ((whole && !raw) || !map || !bm || !pm || !gen) {
    give_back();
    return false;
  }
  small_space = large_space = space;
  nblocks = space / kBlock;
  npages = space / kPage;
  // Aligned on a block so that block arithmetic is masking.
  base = whole ? (reinterpret_cast<uintptr_t>(raw) + kBlock - 1) & ~(kBlock - 1) : placed_range();
  large_base = base + small_space;
  heap_end = base + total;
  small_mapped = large_mapped = whole ? space : 0;
  if (!whole && !small_claimed(1)) {
    give_back();
    return false;
  }
  omap = static_cast<uint8_t *>(map);
  rt_heap_omap_bias = reinterpret_cast<uintptr_t>(omap) - (base >> 4);
  blocks = static_cast<BlockMeta *>(bm);
  pages = static_cast<PageMeta *>(pm);
  survivors = static_cast<uint8_t *>(gen);
  block_bytes = reinterpret_cast<uint32_t *>(survivors + space / kGranule / 8);
  block_flags = reinterpret_cast<uint8_t *>(block_bytes + nblocks);
  sweep_state = block_flags + nblocks;
  return true;
}

// Bytes of address space the process may still map under RLIMIT_AS, or
// SIZE_MAX when it has no limit.
size_t address_space_left() {
  rlimit lim;
  if (getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  size_t used = 0;
  if (FILE *f = fopen("/proc/self/statm", "r")) {
    unsigned long pages_mapped;
    if (fscanf(f, "%lu", &pages_mapped) == 1) used = pages_mapped * static_cast<size_t>(sysconf(_SC_PAGESIZE));
    fclose(f);
  }
  return lim.rlim_cur > used ? lim.rlim_cur - used : 0;
}

}  // namespace

extern "C" {

// The slow path of allocation, taken at least once per block, is also a
// safe point where running code takes what is due (rt::poll): a waiting
// asynchronous exception when unmasked, a due transaction check; a loop
// that only allocates is interrupted here.  Nothing has changed yet when
// it raises.  Code that cannot take an exception here allocates inside a
// NoInterrupts region.
__attribute__((used, visibility("hidden"))) rt_obj *rt_alloc_slow_from(rt_regs *R, size_t nwords, uintptr_t entry) {
  Entered in(static_cast<Mutator *>(R->heap), entry);
  rt::poll(R);
  if (nwords > large_space / sizeof(rt_word)) refuse(R);
  size_t bytes = (nwords * sizeof(rt_word) + kGranule - 1) & ~(kGranule - 1);
  auto *m = static_cast<Mutator *>(R->heap);
  if (stress_every && ++m->buffer.stress % stress_every == 0) collect(collections.load(), stress_want());
  safepoint_now(m);
  R->alloc_bytes += nwords * sizeof(rt_word);
  if (bytes > kSmallBytes) return alloc_large(R, bytes, L_OBJECT);
  for (int attempt = 0;;) {
    if (m->buffer.lim - R->hp >= bytes || (m->buffer.block != SIZE_MAX && next_hole(m, bytes))) {
      rt_word p = R->hp;
      R->hp = p + bytes;
      __atomic_store_n(&omap[(p - base) / kGranule], static_cast<uint8_t>(bytes / kGranule), __ATOMIC_RELEASE);
      // In stress mode every allocation comes here, to be counted.
      R->hp_lim = stress_every ? R->hp : m->buffer.lim;
      return reinterpret_cast<rt_obj *>(p);
    }
    uint64_t seen = collections.load();
    // The blocks the last collection left to sweep come first: those the
    // sweepers swept ahead, else the next one from the cursor, which the
    // thread sweeps itself (without the lock), until one has room.
    const bool may_take = !due_now() || attempt > 0;
    const bool ahead = may_take && ahead_listed.load(std::memory_order_relaxed) != 0;
    size_t b = may_take && !ahead ? take_pending() : SIZE_MAX;
    {
      std::lock_guard<std::mutex> g(space_lock);
      if (m->buffer.block != SIZE_MAX && blocks[m->buffer.block].state == B_TAKEN) blocks[m->buffer.block].state = B_FULL;
      m->buffer.block = SIZE_MAX;
      if (may_take) {
        if (ahead && (b = take_ahead()) == SIZE_MAX) continue;  // taken meanwhile: the cursor's turn
        if (ahead && blocks[b].state == B_FREE) committed_free--;
        if (b == SIZE_MAX) b = take_block();
        else blocks_taken++;
        if (b != SIZE_MAX) {
          if (m->buffer.took_in != collections.load(std::memory_order_relaxed)) {
            m->buffer.took_in = collections.load(std::memory_order_relaxed);
            allocating_threads++;
          }
          blocks[b].state = B_TAKEN;
          taken_blocks.push_back(static_cast<uint32_t>(b));  // swept by the next minor collection
          m->buffer.block = b;
          m->buffer.line = 0;
          continue;
        }
      }
    }
    if (attempt++ >= collections_before_exhausted()) exhausted(bytes);
    collect(seen, attempt > 1 ? Want::major : Want::automatic);  // the second time, everything
    safepoint_now(m);
  }
}

__attribute__((used, visibility("hidden"))) rt_obj *rt_alloc_large_atomic_from(rt_regs *R, size_t nbytes, uintptr_t entry) {
  Entered in(static_cast<Mutator *>(R->heap), entry);
  rt::poll(R);  // as rt_alloc_slow
  R->alloc_bytes += nbytes;
  return alloc_large(R, (nbytes + kGranule - 1) & ~(kGranule - 1), L_ATOMIC);
}

// Both ways out are tail calls into entries: no frame of this one lies
// between the caller and the entry's stub.
rt_obj *rt_alloc_large_atomic(rt_regs *R, size_t nbytes);
rt_obj *rt_alloc_atomic(rt_regs *R, size_t nbytes) {
  if (never_fits(nbytes)) refuse(R);
  size_t nwords = rt::words_of_bytes(nbytes);
  if (nwords > RT_SMALL_WORDS) return rt_alloc_large_atomic(R, nbytes);
  return rt_alloc(R, nwords);
}

}  // extern "C"

namespace gc {

// Chooses the committed free pages of the large space beyond `keep`, from
// the highest address down, to give back to the OS; large_lock held.
// They leave the free runs until release_pages has given them back,
// outside the lock, which threads that take pages need meanwhile.
void release_large(size_t keep) {
  for (auto it = free_runs.end(); free_committed > keep && it != free_runs.begin();) {
    --it;
    size_t first = it->first, n = it->second;
    if (pages[first].released) continue;
    size_t give = std::min(n, free_committed - keep);
    remove_free_run(first);
    if (give < n) add_free_run(first, n - give, 0);
    releasing_pages.push_back({static_cast<uint32_t>(first + n - give), static_cast<uint32_t>(give)});
    committed_large -= give * kPage;
    it = free_runs.find(static_cast<uint32_t>(first));  // a run starts there still, or none is left before
    if (it == free_runs.end()) it = free_runs.lower_bound(static_cast<uint32_t>(first));
  }
}

void release_pages() {
  if (releasing_pages.empty()) return;
  for (auto [first, n] : releasing_pages) release(reinterpret_cast<void *>(page_addr(first)), size_t{n} * kPage);
  std::lock_guard<std::mutex> g(large_lock);
  for (auto [first, n] : releasing_pages) free_pages(first, n, 1);
  releasing_pages.clear();
}

void hand_over_black(Mutator *m) {
  shared_black.insert(shared_black.end(), m->buffer.black.begin(), m->buffer.black.end());
  m->buffer.black.clear();
}

// Its buffer's block goes back to the lists after the next sweep.  A
// collection that ran since the thread left the list made the block
// pending: it is swept first (by this thread, or the one sweeping it),
// under a sweeper's hold, since the thread is SAFE: no collection begins
// halfway through that sweep.
void leave_buffers(Mutator *m) {
  {
    if (m->buffer.block != SIZE_MAX) {
      while (!take_hand()) {
      }
      settle_block(block_addr(m->buffer.block));
      drop_hand();
    }
    std::lock_guard<std::mutex> g(space_lock);
    if (m->buffer.block != SIZE_MAX && blocks[m->buffer.block].state == B_TAKEN)
      blocks[m->buffer.block].state = B_RECYCLABLE;
  }
  std::lock_guard<std::mutex> g(large_lock);
  return_buffer(m);
}

void drop_buffers(Mutator *m) {
  if (m->buffer.block != SIZE_MAX && blocks[m->buffer.block].state == B_TAKEN)
    blocks[m->buffer.block].state = B_RECYCLABLE;
  return_buffer(m);
}

// Gives the unused rest of m's page buffer back to the free runs.
// large_lock held, or the world stopped.
void return_buffer(Mutator *m) {
  if (m->buffer.lend > m->buffer.lpage) {
    add_free_run(m->buffer.lpage, m->buffer.lend - m->buffer.lpage, 0);
    // Not below zero: a buffer taken before the last collection goes back
    // after it (a thread that detaches).
    size_t unused = (m->buffer.lend - m->buffer.lpage) * kPage, was = allocated_since.load(std::memory_order_relaxed);
    while (!allocated_since.compare_exchange_weak(was, was - std::min(was, unused), std::memory_order_relaxed)) {
    }
  }
  m->buffer.lpage = m->buffer.lend = 0;
}

// Without an address-space limit (or under one that leaves room for the
// whole of it), the range is reserved whole.  Under a limit, it is claimed
// as it grows (see "address space"), in a range of spaces as large as
// what the limit leaves.  Where that range cannot be laid out, the old way
// is the fallback: the range reserved whole, both spaces sharing half of
// what is left (the rest for thread stacks, the stack segments of deep
// evaluation and the C library's arenas), halved until mmap grants it.
void init_heap() {
  size_t left = address_space_left();
  if (left != SIZE_MAX && footprint(kSpace) > left / 2) {
    keep_free = left / 16;
    // The C library's malloc reserves 64 MiB of address space for each
    // arena it adds (one per thread that contends, up to eight per
    // processor): under a limit, the arenas of a dozen threads would take
    // the room the heap claims.  One per GiB of the limit, two at least,
    // unless the program says how many (MALLOC_ARENA_MAX).
    if (!getenv("MALLOC_ARENA_MAX")) mallopt(M_ARENA_MAX, static_cast<int>(std::max<size_t>(2, left >> 30)));
    for (size_t space = std::min(kSpace, (left - keep_free) / kPiece * kPiece); space >= kPiece;
         space = space / 2 / kPiece * kPiece)
      if (reserve_heap(space, false)) {
        claiming = true;
        return;
      }
  }
  size_t space = kSpace;
  if (left != SIZE_MAX && footprint(space) > left / 2)
    space = std::max(kLeastSpace, left / 2 / footprint(1 << 20) * (1 << 20));
  while (!reserve_heap(space, true)) {
    if (space / 2 < kLeastSpace)
      rt::fatal("cannot reserve address space for the heap: even %zu bytes were refused%s", footprint(space),
                left != SIZE_MAX ? " (the address-space limit, ulimit -v, leaves too little)" : "");
    space = space / 2 / kBlock * kBlock;
  }
}

rt_obj *alloc_large(rt_regs *R, size_t bytes, LargeKind kind) {
  Mutator *m = static_cast<Mutator *>(R->heap);
  if (never_fits(bytes)) refuse(R);
  size_t n = (bytes + kPage - 1) / kPage;
  if (kind == L_REGION) region_taken.fetch_add(n, std::memory_order_relaxed);
  for (int attempt = 0;; attempt++) {
    safepoint_now(m);
    if (n <= kCarveMax && m->buffer.lend - m->buffer.lpage >= n) {
      size_t p = m->buffer.lpage;
      m->buffer.lpage += n;
      return reinterpret_cast<rt_obj *>(carve(m, p, n, bytes, kind));
    }
    uint64_t seen = collections.load();
    if (!due_now() || attempt > 0) {
      std::lock_guard<std::mutex> g(large_lock);
      if (n <= kCarveMax) {
        size_t got = kBufferPages;
        size_t b = take_run(got, n);
        if (b != SIZE_MAX) {
          return_buffer(m);
          m->buffer.lpage = b;
          m->buffer.lend = b + got;
          size_t p = m->buffer.lpage;
          m->buffer.lpage += n;
          return reinterpret_cast<rt_obj *>(carve(m, p, n, bytes, kind));
        }
      }
      size_t p = take_run(n, n);
      if (p != SIZE_MAX) return reinterpret_cast<rt_obj *>(carve(m, p, n, bytes, kind));
    }
    if (attempt >= collections_before_exhausted()) exhausted(bytes);
    collect(seen, attempt > 0 ? Want::major : Want::automatic);  // the second time, everything
  }
}

void set_limit(size_t bytes) { __atomic_store_n(&heap_limit, bytes ? bytes : SIZE_MAX, __ATOMIC_RELAXED); }

size_t committed_bytes() { return committed_small + committed_large; }

void clear_free_runs() {
  free_runs.clear();
  runs_by_size.clear();
  free_committed = 0;
}

void free_pages(size_t first, size_t n, uint8_t released) {
  auto next = free_runs.find(static_cast<uint32_t>(first + n));
  if (next != free_runs.end() && pages[next->first].released == released) {
    n += next->second;
    remove_free_run(next->first);
  }
  auto before = free_runs.lower_bound(static_cast<uint32_t>(first));
  if (before != free_runs.begin() && (--before)->first + before->second == first &&
      pages[before->first].released == released) {
    size_t from = before->first;
    n += before->second;
    remove_free_run(from);
    first = from;
  }
  add_free_run(first, n, released);
}

bool take_free_run(size_t first) {
  if (!free_runs.count(static_cast<uint32_t>(first))) return false;
  remove_free_run(first);
  return true;
}

std::vector<std::pair<uint32_t, uint32_t>> &young_runs() { return taken_runs; }

// Every buffer is retired: its unused rest is free again after the sweep.
void retire_buffers() {
  for (Mutator *m = mutators; m; m = m->next) {
    if (m->R) m->R->hp = m->R->hp_lim = 0;
    m->buffer.lim = 0;
    m->buffer.block = SIZE_MAX;
    return_buffer(m);
  }
  for (size_t b = 0; b < block_hwm; b++)
    if (blocks[b].state == B_TAKEN) blocks[b].state = B_RECYCLABLE;
}

size_t allocated_bytes() { return allocated_since.load(std::memory_order_relaxed); }

CycleTaken end_cycle() {
  CycleTaken t = {allocating_threads, blocks_taken, large_taken.exchange(0, std::memory_order_relaxed),
                  allocated_since.load(std::memory_order_relaxed)};
  region_taken.store(0, std::memory_order_relaxed);
  allocating_threads = 0;
  blocks_taken = 0;
  allocated_since.store(0);
  return t;
}

std::vector<uint32_t> &young_blocks() { return taken_blocks; }

// Blocks are handed out from the ends of the lists: recyclable ones lowest
// first, then empty ones still committed, lowest first, and only then
// released ones, so that a cycle runs on memory that is already there
// instead of faulting released pages in again while committed blocks sit
// idle.  The blocks left to sweep are not listed: the cursor hands them
// out, and the sweepers give back those they find empty beyond the keep
// (keep_empty_block).
void relist_blocks(size_t keep) {
  recyclable.clear();
  free_blocks.clear();
  released_blocks.clear();
  releasing.clear();
  keep_blocks = keep;
  for (size_t b = 0; b < block_hwm; b++) {
    BlockMeta &m = blocks[b];
    if (sweep_state[b] != SETTLED) continue;
    if (m.state == B_RECYCLABLE) {
      recyclable.push_back(static_cast<uint32_t>(b));
    } else if (m.state == B_FREE) {
      if (m.released) {
        released_blocks.push_back(static_cast<uint32_t>(b));
      } else if (keep > 0) {
        keep--;
        free_blocks.push_back(static_cast<uint32_t>(b));
      } else {
        m.released = 1;
        committed_small -= kBlock;
        releasing.push_back(static_cast<uint32_t>(b));
      }
    }
  }
  committed_free = free_blocks.size();
  std::reverse(recyclable.begin(), recyclable.end());
  std::reverse(free_blocks.begin(), free_blocks.end());
  std::reverse(released_blocks.begin(), released_blocks.end());
}

// Gives back the runs of consecutive blocks of `bs` (in address order),
// a system call per run.
void release_runs(const uint32_t *bs, size_t count) {
  for (size_t k = 0; k < count;) {
    size_t n = 1;
    while (k + n < count && bs[k + n] == bs[k] + n) n++;
    release(reinterpret_cast<void *>(block_addr(bs[k])), n * kBlock);
    k += n;
  }
}

// Once the world runs again: the blocks the collection gives back to the
// OS (releasing), a system call per run of them, which takes as long as
// the pages it frees (tens of milliseconds for a few GiB), and so is no
// part of the pause.  They join the released list afterwards.  Until then
// no thread takes them, and the next collection waits for this one's end
// (collect_lock).
void release_blocks() {
  release_runs(releasing.data(), releasing.size());
  std::lock_guard<std::mutex> s(space_lock);
  released_blocks.insert(released_blocks.end(), releasing.rbegin(), releasing.rend());
  releasing.clear();
}

void list_block(size_t b) {
  if (blocks[b].state == B_RECYCLABLE) {
    recyclable.push_back(static_cast<uint32_t>(b));
  } else if (blocks[b].state == B_FREE) {
    free_blocks.push_back(static_cast<uint32_t>(b));
    committed_free++;
  }
}

bool keep_empty_block(size_t b) {
  if (committed_free < keep_blocks) {
    committed_free++;
    return true;
  }
  blocks[b].released = 1;
  committed_small -= kBlock;
  return false;
}

void give_back_blocks(const uint32_t *bs, size_t n) {
  release_runs(bs, n);
  std::lock_guard<std::mutex> s(space_lock);
  released_blocks.insert(released_blocks.end(), bs, bs + n);
}

}  // namespace gc

rt_obj *rt::alloc_region_block(rt_regs *R, size_t nwords) {
  return alloc_large(R, nwords * sizeof(rt_word), L_REGION);
}
