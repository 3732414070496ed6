// The runtime's own heap: thread-local bump allocation into the free lines
// of blocks, a large-object space of whole pages, and a parallel
// mark-region collector that stops the world by handshake.
// docs/architecture.md ("Heap") is the map; the invariants the code keeps
// are written beside it here.
//
// Address space.  One range is reserved at start-up, so "is this word in
// the heap?" is one compare:
//
//   base                          base + small_space             end
//   | small space: 32 KiB blocks  | large space: 4 KiB pages       |
//   |   of 128 lines of 256 bytes |   one run of pages per object  |
//
// Each space is 32 GiB unless the process's address-space limit
// (RLIMIT_AS) or what mmap grants calls for less: then the two share half
// the address space left under the limit, halved again until mmap grants
// the range and the tables that describe it (init_heap).
//
// The object map.  One byte per 16-byte granule of the small space:
//   0             no object starts here
//   1..127        an object starts here and is that many granules long
//   | 0x80        ... and the running collection has marked it
// The allocation fast path (rt_alloc in quon/rt/core.h) writes the byte.  The
// map is at once the oracle that turns an ambiguous word into an object
// (any word pointing into an object, tagged or not, finds its start by
// looking back at most 127 granules), the mark bits, and the source of the
// line marks: a line is live when a marked object covers part of it.
// Objects larger than 127 granules (2032 bytes) live in the large space,
// where a page table names the first page of every run.
//
// Invariants.
//   - A map byte is nonzero only at the start of an object that a thread
//     has allocated and the last collection did not find dead.
//   - Memory is handed out as it is: a hole or a run of pages holds what
//     dead objects left there (or zeros, the first time).  Whoever
//     allocates writes the object's header and every word its layout
//     names before anything that can stop the thread (core.h, rt_alloc),
//     so a collection never reads a word of a new object that its maker
//     has not written.  In the stress setting, with the heap check and
//     under AddressSanitizer memory is handed out filled with junk
//     (fill_junk), so that code relying on zeros fails there.
//   - Between collections the mark bit says "old" (see "Generations"
//     below): an object keeps the mark of the collection that promoted it.
//   - Between collections a thread allocates only inside its own buffer
//     [R->hp, R->hp_lim), a hole of free lines of a block no other thread
//     allocates into.  A collection retires every buffer.
//   - A block's line marks (BlockMeta::live) are those of its last sweep
//     until it is swept again: an object starting in a line that was free
//     then was allocated since (generations tell its age by this).
//   - A collection ends with its marks set and the blocks it must sweep
//     unswept (see "Sweeping"): each is swept once, by whoever needs it
//     first, and every one is swept before the next collection marks.

#include <dlfcn.h>
#include <errno.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "internal.h"
#include "layout.h"
#include "roots.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define HEAP_ASAN 1
#endif
#endif
#ifndef HEAP_ASAN
#define HEAP_ASAN 0
#endif

#define NO_SANITIZE_SCAN __attribute__((no_sanitize("address", "thread"), noinline))

extern "C" {
rt_word rt_heap_omap_bias;  // object map, biased so that address >> 4 indexes it
std::atomic<uint32_t> rt_heap_gc_phase{0};  // odd: a collection is under way
}

namespace {

constexpr size_t kGranule = 16;
constexpr size_t kLine = 256;
constexpr size_t kBlock = 32768;
constexpr size_t kLinesPerBlock = kBlock / kLine;       // 128
constexpr size_t kGranulesPerBlock = kBlock / kGranule;  // 2048
constexpr size_t kGranulesPerLine = kLine / kGranule;    // 16
constexpr size_t kPage = 4096;
constexpr size_t kSpace = size_t{32} << 30;    // each space, when nothing limits it
constexpr size_t kLeastSpace = size_t{8} << 20;  // each space, at the least
constexpr uint8_t kMarked = 0x80;
constexpr size_t kMinTrigger = size_t{32} << 20;  // bytes between collections at least, per thread
// Bytes of large objects between collections at least, per thread: few
// enough that the pages a collection frees are still in the caches when
// they are handed out again.
constexpr size_t kMinLargeTrigger = size_t{8} << 20;
// A thread's page buffer of large objects, and the largest it serves.
constexpr size_t kBufferPages = 64;  // 256 KiB
constexpr size_t kCarveMax = 16;     // 64 KiB

[[noreturn]] void exhausted(size_t bytes) { rt::fatal("heap exhausted (allocating %zu bytes)", bytes); }

size_t heap_limit = SIZE_MAX;  // bytes the heap may take from the OS; none by default
size_t small_space, large_space;  // bytes of each space, fixed at start-up (init_heap)

// A single request that no collection could ever make room for: larger
// than the large-object space, or than the heap's limit.  It raises the
// heap-overflow exception, which a program can catch; running out of room
// for requests that could fit ends the process (exhausted).
[[noreturn]] void refuse(rt_regs *R) { rt::raise(R, RT_EXC(rt_exc_heap_overflow), false); }
bool never_fits(size_t bytes) { return bytes > large_space || bytes > __atomic_load_n(&heap_limit, __ATOMIC_RELAXED); }

// Address space taken from the OS up front; pages are committed as they
// are first touched.  Null when mmap refuses.
void *reserve(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Gives pages back to the OS; they read as zeros when touched again.
void release(void *p, size_t bytes) { madvise(p, bytes, MADV_DONTNEED); }

void poison(void *p, size_t bytes) {
#if HEAP_ASAN
  ASAN_POISON_MEMORY_REGION(p, bytes);
#else
  (void)p, (void)bytes;
#endif
}
void unpoison(void *p, size_t bytes) {
#if HEAP_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p, (void)bytes;
#endif
}

void futex_wait(std::atomic<uint32_t> *a, uint32_t v) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
}
void futex_wake_all(std::atomic<uint32_t> *a) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// ------------------------------------------------------------ the spaces

// Fixed at start-up (init_heap).
size_t nblocks, npages;  // blocks of the small space, pages of the large one
uintptr_t base, large_base, heap_end;
uint8_t *omap;  // one byte per granule of the small space

bool in_heap(uintptr_t a) { return a - base < small_space + large_space; }
bool in_small(uintptr_t a) { return a - base < small_space; }

enum BlockState : uint8_t { B_UNUSED, B_FREE, B_RECYCLABLE, B_FULL, B_TAKEN };

struct BlockMeta {
  uint64_t live[2];   // line marks of the last collection
  // Lines handed out while marking is open ("fresh"): their objects count
  // as marked, and markers never read them (see fresh_object).  Set before
  // the hole is handed out, cleared at the finish.
  uint64_t fresh[2];
  BlockState state;
  uint8_t released;   // given back to the OS while free
};
BlockMeta *blocks;

uintptr_t block_addr(size_t b) { return base + b * kBlock; }
bool line_live(const BlockMeta &m, size_t l) { return (m.live[l >> 6] >> (l & 63)) & 1; }

// Large space: one entry per page.  [0, page_hwm) is cut into runs:
// objects, free runs and the threads' page buffers (see "Large objects"
// below).  The first page of a run holds the run's length; the first page
// of an object also its mark, kind and size, and every page of an object
// names its first page.  The pages of free runs and buffers keep whatever
// `head` they had: a page belongs to an object only when its head is a
// used run that covers it.
// Markers running with the program read head, npages, used and bytes
// (object_at) while threads carve and free runs: those are read and
// written atomically.
struct PageMeta {
  uint32_t head;            // first page of the object this page belongs to
  uint32_t npages;          // first page of a run: pages of the run
  std::atomic<uint8_t> mark;
  uint8_t used;             // first page: the run holds an object
  uint8_t kind;             // first page of an object: LargeKind
  uint8_t released;         // first page of a free run: its pages are given back to the OS
  // First page of an object: made while marking is open (its mark stays
  // set until the finish: the generational barrier leaves it alone).
  uint8_t fresh;
  uint64_t bytes;           // first page of an object: bytes asked for
};
PageMeta *pages;
uintptr_t page_addr(size_t p) { return large_base + p * kPage; }

// Large-object kinds: ordinary objects, objects never scanned, and the
// blocks of compact regions (only their private header is scanned).
enum LargeKind : uint8_t { L_OBJECT = 1, L_ATOMIC, L_REGION };

// Global state, guarded by space_lock: the block lists.
std::mutex space_lock;
// Process-lifetime tables are never destroyed: threads may still run
// while the process exits.
std::vector<uint32_t> &recyclable = *new std::vector<uint32_t>, &free_blocks = *new std::vector<uint32_t>;
size_t block_hwm;                      // blocks ever handed out

// The free runs of the large space, guarded by large_lock: by first page
// (coalesced at every sweep) and by a key that orders them committed ones
// first, then by length, then by address, so that the smallest committed
// run that fits comes first, and a run given back to the OS is taken only
// when no committed one fits.  A run's pages are all committed or all
// given back (its first page says which).
std::mutex large_lock;
std::map<uint32_t, uint32_t> &free_runs = *new std::map<uint32_t, uint32_t>;
std::set<uint64_t> &runs_by_size = *new std::set<uint64_t>;
std::atomic<size_t> page_hwm{0};  // pages ever handed out (written under large_lock)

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
}
void remove_free_run(size_t first) {
  auto it = free_runs.find(static_cast<uint32_t>(first));
  runs_by_size.erase(run_key(first, it->second, pages[first].released));
  free_runs.erase(it);
}
void clear_free_runs() {
  free_runs.clear();
  runs_by_size.clear();
}
// Bytes taken from the OS (written under space_lock and large_lock
// respectively; the limit's check adds both).
std::atomic<size_t> committed_small{0}, committed_large{0};

// Sizing: a collection is due when the bytes handed out since the last one
// reach trigger_bytes.
std::atomic<size_t> allocated_since{0};
size_t trigger_bytes = kMinTrigger;
size_t large_trigger_bytes = kMinLargeTrigger;  // likewise for the large space's pages (large_taken)
size_t allocating_threads;  // threads that took a block since the last collection
size_t blocks_taken;        // blocks handed out since the last collection
size_t need_blocks, need_pages;  // what the coming cycles are expected to take (see collect_stopped)
std::atomic<size_t> large_taken{0};  // pages of the large space handed out since the last collection
double growth = 2.0;
size_t live_bytes_last;

// ----------------------------------------------------------- generations
//
// Objects never move, so generations are kept in place by the mark bits
// ("sticky" marks): the mark a collection sets stays on between
// collections and means "old".  Ages of an object of the small space:
//
//   young     allocated since the last collection: no mark, no survivor bit;
//             it starts in a line that was free at its block's last sweep
//   survivor  survived one minor collection: no mark, survivor bit set
//   old       survived two collections (or one major): marked
//   logged    old, recorded by a barrier since the last collection: its
//             mark is cleared and it sits in a log; the next minor
//             collection marks it as a root and reads its fields again
//
// A large object has no survivor state: it is old from its first survival.
//
// A minor collection marks what the roots, the logs and the dirty cards of
// old arrays reach, stopping at old objects, and sweeps only the blocks
// allocated into since the last collection and those holding survivors.
// A young object it finds becomes a survivor, a survivor it finds becomes
// old, and what it does not find dies.  Promoting only at the second
// survival keeps the data a lazy program walks through (a list's current
// cell and the suspended rest it is about to demand) out of the old
// generation: promoted after one collection, the rest would be an old
// object updated with a young value, logged, and would keep the whole
// list walked since as a root of the next minor collection, and so on.
// A major collection clears every mark first and marks everything from the
// roots; the ages of what it finds move on as at a minor one (a young
// object becomes a survivor, not old), for the same reason: a walk's
// current rest, made old by a major collection, would keep the walk from
// there on until the next major one.
//
// Nor does an object age while the only thread holding it has not run.
// On a loaded machine a thread parked for one collection may get no
// processor before the next: the cell and the rest its walk held at both
// would be promoted, and the rest, updated once the thread runs, would keep
// the walk from there on until the next major collection.  A thread parked
// at a collection's end has its published boundary tagged (bit 0 of sp);
// its next publication clears the tag, so a thread still tagged at the
// next collection has run no code since.  Its roots are marked last
// (`holding`): a survivor first found then stays a survivor (`held`), and
// an object that ends old referring to a survivor is logged.
//
// The invariant the barriers keep, checked before every collection in the
// stress setting (verify_generations): an old object that is not logged
// refers only to old or logged objects, except for the elements of an
// array in the list of old arrays whose card (or, for a small array, its
// descriptor) says dirty, and a suspended computation's claim (the
// claiming thread is a root while it runs).  Three things record:
//   - rt_remember (core.h), after every store of a reference into an
//     object that may be old: it clears the mark of an old object and
//     logs it (so an object is logged once per cycle, however often it is
//     written).  dirty_MUT_VAR, the update of a suspended computation, the
//     runtime's stores into transactional variables, mailboxes, thread
//     objects, compact regions and exceptions call it;
//   - the wrappers' card marking of arrays (array.h): old arrays that were
//     ever mutable are listed (old_arrays), and each minor collection reads
//     the dirty cards of those whose descriptor is dirty;
//   - the collection itself, for what it promotes: an object that ends old
//     while it refers to a young object that ends a survivor is logged
//     (an array keeps that card dirty instead), and so is every object
//     that a thread's stack or registers point at directly and that ends
//     old, since the code holding it may be about to store into it without
//     a barrier (an object being filled in, field after field, between
//     allocations).
uint8_t *survivors;       // one bit per granule of the small space, at object starts
uint32_t *block_bytes;    // per block: the live bytes its last sweep found
uint8_t *block_flags;     // per block: kHasSurvivors, kQueued
constexpr uint8_t kHasSurvivors = 1, kQueued = 2;
uint8_t *sweep_state;     // per block: where it stands in the pending sweep (see "Sweeping")
enum class Cycle { minor, major };
Cycle cycle = Cycle::major;  // of the running collection
size_t live_small_total;     // the sum of block_bytes
size_t live_after_major;     // what the last major collection found live
uint64_t majors;             // major collections so far
uint64_t last_major_at;      // the collection count when the last major one ended
std::vector<uint32_t> &young_blocks = *new std::vector<uint32_t>;  // taken since the last collection
std::vector<uint32_t> &survivor_blocks = *new std::vector<uint32_t>;  // left holding survivors
std::vector<rt_obj *> &old_arrays = *new std::vector<rt_obj *>;   // old arrays that were ever mutable
std::mutex log_lock;  // the shared log (threads without a register table)
std::vector<rt_obj *> &shared_log = *new std::vector<rt_obj *>;

// ---------------------------------------- marking while the program runs
//
// A major collection may leave marking open between two pauses: the
// first takes the snapshot (every mark cleared, the roots' objects marked
// and queued), the program runs on while the markers drain the queue (see
// Background), the second finishes (what the program recorded meanwhile,
// then everything a major collection does after its first marking).  The
// protocol's states:
//
//   idle       no marking open; nonmoving_write_barrier_enabled is 0
//   marking    the snapshot is taken; the flag is 1: every overwrite of a
//              reference first records the reference it overwrites
//              (updateRemembSetPushClosure_), every hole a thread takes is
//              listed, and its objects count as marked, as does every new
//              large object
//   finishing  the world is stopped again; the flag is 0; the records are
//              drained into the marking, then the collection ends as a
//              major one and the state is idle again
//
//   idle -> marking        open_stopped, in the snapshot's pause
//   marking -> finishing   the finish the markers' leader asks for once
//                          they are done; a collection asked for before
//                          waits for them and is served by it (a minor one
//                          is folded into it; rt_collect runs a whole
//                          major collection after it)
//   finishing -> idle      the end of that collection
//
// Every transition happens with the world stopped, so a thread reads the
// flag and the state with plain (relaxed) loads: the handshake orders them.
// The snapshot invariant (what the barrier keeps): every object reachable
// when the snapshot was taken is marked at the finish, and so is every
// object allocated since; an object that neither marking nor the records
// reach was unreachable from the snapshot on.  So a reference that the
// program moves from an object not yet scanned into one that never will
// be (a new object) is kept by the record of its overwrite.
enum class Marking : uint8_t { idle, marking, finishing };
std::atomic<Marking> mark_state{Marking::idle};
// What threads without a register table recorded, and what detached
// threads left.
std::vector<rt_word> &shared_overwritten = *new std::vector<rt_word>;
std::vector<std::pair<uintptr_t, uintptr_t>> &shared_black = *new std::vector<std::pair<uintptr_t, uintptr_t>>;
std::vector<rt_obj *> &shared_dirtied = *new std::vector<rt_obj *>;
bool snapshot_scan = false;  // scan_roots reads the stacks of idle threads too (the snapshot)

// Whether an object of the small space is young: it starts in a line that
// was free when its block was last swept.  Valid from one sweep of the
// block to the next (the sweep itself reads the line marks it replaces).
bool young(uintptr_t a) {
  if (!in_small(a)) return false;
  size_t off = a - base;
  return !line_live(blocks[off / kBlock], (off % kBlock) / kLine);
}

// ------------------------------------------------------------ mutators

// The handshake.  Every attached thread has a Mutator, whose state says
// whether the collector may scan it:
//
//   RUNNING  the thread may touch the heap; a collection waits for it
//   SAFE     the thread promised not to touch the heap (it sleeps, is in a
//            foreign call, waits for a lock) and published its stack
//            pointer and saved registers
//   PARKED   the thread stopped at a safe point for the collection; also
//            published
//   OUTSIDE  a thread of the C interface between two of its calls
//            (rt_enter, rt_leave): it runs code of its own, which may hold
//            references anywhere in its registers and frames and moves
//            them about, so no boundary it published would hold; a
//            collection asks it for a snapshot
//   ASKED    OUTSIDE, and the collector has sent it the stop signal
//   SNAPPED  the thread's handler of that signal copied its whole stack
//            (registers included) into its record, and it runs on
//
//   RUNNING -> SAFE      heap_enter_safe: publish, then store SAFE
//                        (release)
//   RUNNING -> PARKED    safe point while gc_phase is odd: publish, store
//                        PARKED, sleep until gc_phase is even
//   SAFE|PARKED -> RUNNING   store RUNNING, then look at gc_phase, ordered
//                        as entering a call (below): odd means a collection
//                        began meanwhile, so store SAFE again (the
//                        publication still holds) and wait for it to end
//                        before trying again
//   RUNNING -> OUTSIDE   leaving the outermost call: a release store
//   OUTSIDE -> RUNNING   entering a call: store RUNNING, then look at
//                        gc_phase; odd means park right there
//   OUTSIDE -> ASKED     the collector (compare-and-swap), then the signal
//   ASKED -> SNAPPED     the signal handler, or the thread itself with the
//                        signal blocked when it enters a call first
//   SNAPPED -> OUTSIDE   the collector, before gc_phase turns even
//
// Publication.  A thread that stops running publishes the stack pointer of
// the function that stops it, and the callee-saved registers there: that
// function waits (in a safe region, in the foreign call that follows
// rt_suspendThread, at a safe point) before it returns, so its frame and
// those above it stay as they are until the thread runs again, and every
// reference the thread holds lies in them or in those registers (no other
// register is live across a call).  The publication is a stub
// (rt::heap_enter_safe) that the stopping function calls itself, or tail-
// calls when it has nothing more to do (rt_suspendThread): no frame lies
// between, so the registers the stub finds are that function's.  The stub
// stores them and the stack pointer into the thread's record, then the
// state (release).  A thread stopped inside an entry into the collector is
// scanned from the entry instead (publish_stop).  The collector scans the
// record and the stack from the boundary up; what the thread does below
// it meanwhile (a foreign call, a system call) is never read.
//
// Snapshots (docs/architecture.md, "Threads of the C interface", argues
// their soundness).  The stop signal's handler runs on the thread's own
// stack, below the kernel's signal frame (every register of the
// interrupted code) and the interrupted frames, and copies everything
// from its own frame up to the stack's top; the thread runs on, outside
// the runtime, never held up.  The handler refuses (the thread stays
// ASKED, and the collector asks again) on a stack other than the one the
// thread attached on.  The signal (SIGRTMIN+6) is installed with
// SA_RESTART, and unblocked in each thread as it attaches.
//
//   Collector: gc_phase odd (sequentially consistent), then a barrier on
//   every running thread of the process (process_barrier: membarrier), then
//   wait until every other mutator is not RUNNING (acquire), asking each
//   OUTSIDE one for a snapshot, scan, SNAPPED back to OUTSIDE,
//   gc_phase even, wake the sleepers.  A thread that becomes RUNNING
//   (entering a call, leaving a safe region, resuming from a safe point)
//   stores RUNNING and then loads gc_phase, the collector stores gc_phase
//   and then loads the state: at least one side sees the other, so no
//   thread runs unseen in a collection.  The thread orders its store and
//   load by a compiler fence only (a full fence where the system lacks
//   membarrier): the collector's barrier runs on the thread's behalf.
//   Either the barrier came after the thread's store, and the collector
//   finds it RUNNING and waits; or before it, and then before the thread's
//   load too, which finds gc_phase odd.  Becoming SAFE or PARKED needs no
//   such pair: the collector waits until it sees the state, and the
//   release store orders the publication before it.
//
// The collector itself is SAFE while it collects, so a collection is one
// protocol for all threads, and mutators_lock (held by the collector for
// the whole collection) keeps threads from attaching or detaching during
// it; a thread that detaches becomes SAFE first.
enum : uint32_t { RUNNING, SAFE, PARKED, OUTSIDE, ASKED, SNAPPED };

struct Mutator {
  std::atomic<uint32_t> state{RUNNING};  // first: rt::heap_state
  rt_regs *R;
  pthread_t os;         // the thread, for the stop signal
  uintptr_t stack_lo, stack_hi;  // the thread's stack
  uintptr_t sp;         // published boundary (valid while not RUNNING); see stood_idle
  rt_word saved[6];     // callee-saved registers at publication
  // The snapshot (valid while SNAPPED): the stack from snap_sp up, copied
  // into snap (snap_cap bytes, mapped by the signal handler as needed).
  rt_word *snap = nullptr;
  size_t snap_cap = 0, snap_bytes = 0;
  bool snapped = false;  // this collection scans the snapshot
  bool told = false;    // said that it does not answer the stop signal
  bool holds = false;   // runs language code through R: never OUTSIDE
  uint32_t calls = 0;   // else: depth of calls of the C interface
  rt_word lim = 0;      // end of the buffer (R->hp_lim is cut short in stress mode)
  size_t block = SIZE_MAX;  // block being allocated into
  size_t line = 0;      // next line of that block to look at
  size_t lpage = 0, lend = 0;  // its page buffer in the large space: [lpage, lend)
  uint64_t stress = 0;  // allocations since the last stress collection
  uint64_t took_in = UINT64_MAX;  // the collection count when it last took a block
  // Inside a collector entry: where its stub left the caller's registers
  // (see "Entries into the collector" below), 0 elsewhere.
  uintptr_t entry = 0;
  std::vector<rt_obj *> log;  // objects rt_remember logged (see "Generations")
  // Marking while the program runs (see "Marking while the program runs"):
  // what the snapshot barrier recorded, the holes taken while marking is
  // open (their objects count as marked), and the mutable variables made
  // dirty since the last collection.
  std::vector<rt_word> overwritten;
  std::vector<std::pair<uintptr_t, uintptr_t>> black;
  std::vector<rt_obj *> dirtied;
  // Its stack was left out of the open marking's snapshot (it waited):
  // before it runs on, it records what it holds (heap_woken).
  std::atomic<bool> unscanned{false};
  Mutator *prev = nullptr, *next = nullptr;
};

std::mutex mutators_lock;
Mutator *mutators;
std::atomic<uint32_t> &gc_phase = rt_heap_gc_phase;
// Read at every call of the C interface and by rt_self: initial-exec, so
// that reading it is one instruction, not a call into the dynamic linker.
__attribute__((tls_model("initial-exec"))) thread_local Mutator *self_mutator;
std::mutex collect_lock;            // one collection at a time

// Appends x to one of the calling thread's records, or, for a thread
// without one (no register table), to the shared record under log_lock.
template <class T>
void append_record(rt_regs *R, std::vector<T> Mutator::*record, std::vector<T> &shared, T x) {
  auto *m = R ? static_cast<Mutator *>(R->heap) : self_mutator;
  if (m) return (m->*record).push_back(x);
  std::lock_guard<std::mutex> g(log_lock);
  shared.push_back(x);
}

// A detaching (or, in a forked child, gone) thread's records of marking
// while the program runs: log_lock held, or the world stopped.
void hand_over_records(Mutator *m) {
  shared_overwritten.insert(shared_overwritten.end(), m->overwritten.begin(), m->overwritten.end());
  shared_black.insert(shared_black.end(), m->black.begin(), m->black.end());
  shared_dirtied.insert(shared_dirtied.end(), m->dirtied.begin(), m->dirtied.end());
  m->overwritten.clear();
  m->black.clear();
  m->dirtied.clear();
}
std::atomic<uint64_t> collections{0};
std::atomic<uint64_t> stress_every{0};  // 0: off
std::atomic<uint64_t> stress_collections{0};
std::atomic<bool> verify_after{false};

#ifdef QUON_HEAP_STRESS
const bool stress_init = [] {
  stress_every = QUON_HEAP_STRESS;
  verify_after = true;
  return true;
}();
#endif

}  // namespace

static_assert(offsetof(Mutator, state) == 0 && RUNNING == rt::kHeapRunning && SAFE == rt::kHeapSafe);

// RUNNING -> SAFE or PARKED (see "Publication" above): stores the
// callee-saved registers and the stack pointer of the caller into its
// record, then the state: a plain store, which is a release on x86-64.
// Under ThreadSanitizer the state is stored by a function of C++ instead,
// so that it sees the release that the collector acquires.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUON_STATE_IN_CXX 1
extern "C" __attribute__((used, visibility("hidden"))) void rt_heap_published(Mutator *m, uint32_t state) {
  m->state.store(state, std::memory_order_release);
}
#endif
#endif

__attribute__((naked)) void rt::heap_enter_safe(rt_regs *, int) {
  asm("movq %c[heap](%%rdi), %%rax\n\t"
      "movq %%rbx, %c[saved](%%rax)\n\t"
      "movq %%rbp, %c[saved]+8(%%rax)\n\t"
      "movq %%r12, %c[saved]+16(%%rax)\n\t"
      "movq %%r13, %c[saved]+24(%%rax)\n\t"
      "movq %%r14, %c[saved]+32(%%rax)\n\t"
      "movq %%r15, %c[saved]+40(%%rax)\n\t"
      "leaq 8(%%rsp), %%rcx\n\t"
      "movq %%rcx, %c[sp](%%rax)\n\t"
#ifdef QUON_STATE_IN_CXX
      "movq %%rax, %%rdi\n\t"
      "jmp rt_heap_published"
#else
      "movl %%esi, (%%rax)\n\t"
      "ret"
#endif
      :
      : [heap] "i"(offsetof(rt_regs, heap)), [saved] "i"(offsetof(Mutator, saved)),
        [sp] "i"(offsetof(Mutator, sp)));
}

namespace {

// Publishes a thread that stops for a collection in the function that
// this is inlined into (park, collect), and stores `state`.  Inside a
// collector entry (see "Entries into the collector" below) the boundary is
// the entry instead: the caller's callee-saved registers lie just above
// it, and the entry's own frames below it are neither copied nor read.
__attribute__((always_inline)) inline void publish_stop(Mutator *m, uint32_t state) {
  if (!m->entry) {
    rt::heap_enter_safe(m->R, static_cast<int>(state));
  } else {
    memset(m->saved, 0, sizeof m->saved);
    m->sp = m->entry;
    m->state.store(state, std::memory_order_release);
  }
}

void wait_for_collection_end() {
  for (;;) {
    uint32_t v = gc_phase.load(std::memory_order_acquire);
    if (!(v & 1)) return;
    futex_wait(&gc_phase, v);
  }
}

// SAFE|PARKED -> RUNNING (rt::heap_leave_safe).
inline void resume(Mutator *m) { rt::heap_leave_safe(m->R); }

__attribute__((noinline)) void park(Mutator *m) {
  publish_stop(m, PARKED);
  wait_for_collection_end();
  resume(m);
}

// OUTSIDE -> RUNNING.  The store may overwrite ASKED or SNAPPED set
// meanwhile: then gc_phase is odd below (the collector's barrier came
// before it asked), and the thread parks, having run nothing since its
// snapshot, if any.
inline void enter_running(Mutator *m) {
  if (RT_UNLIKELY(rt::heap_run_sees_collection(m->state))) park(m);
}

// ------------------------------------------------------------ snapshots

int stop_signal;

// Copies the calling thread's stack, from this frame (where every
// callee-saved register is spilled) to its top, into m's snapshot; false
// when the thread runs on a stack other than its own.  Called with the
// stop signal blocked or from its handler, so that no other copy runs
// meanwhile; maps memory by system calls of its own, never malloc.
__attribute__((noinline, no_sanitize("address", "thread"))) bool take_snapshot(Mutator *m) {
  __builtin_unwind_init();
  uintptr_t sp;
#if defined(__x86_64__)
  asm volatile("movq %%rsp, %0" : "=r"(sp) : : "memory");
#else
  sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024;
#endif
  sp &= ~uintptr_t{7};
  if (sp < m->stack_lo || sp >= m->stack_hi) return false;
  size_t bytes = m->stack_hi - sp;
  if (bytes > m->snap_cap) {
    size_t cap = (bytes + (bytes >> 1) + kPage - 1) & ~(kPage - 1);
    auto p = static_cast<long>(syscall(SYS_mmap, nullptr, cap, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (p < 0 && p > -4096) return false;  // no memory: the collector asks again
    if (m->snap) syscall(SYS_munmap, m->snap, m->snap_cap);
    m->snap = reinterpret_cast<rt_word *>(p);
    m->snap_cap = cap;
  }
  const volatile rt_word *from = reinterpret_cast<const volatile rt_word *>(sp);
  for (size_t k = 0; k < bytes / sizeof(rt_word); k++) m->snap[k] = from[k];
  m->snap_bytes = bytes;
  return true;
}

void on_stop_signal(int) {
  int saved_errno = errno;
  Mutator *m = self_mutator;
  if (m && m->state.load(std::memory_order_acquire) == ASKED && take_snapshot(m))
    m->state.store(SNAPPED, std::memory_order_release);
  errno = saved_errno;
}

// A thread that finds itself ASKED when it enters a call answers without
// waiting for the signal, which it may have blocked.
void answer_ask(Mutator *m) {
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, stop_signal);
  pthread_sigmask(SIG_BLOCK, &one, &old);
  uint32_t asked = ASKED;
  if (m->state.load(std::memory_order_acquire) == ASKED && take_snapshot(m))
    m->state.compare_exchange_strong(asked, SNAPPED, std::memory_order_release);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void init_stop_signal() {
  rt::have_process_barrier = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  stop_signal = SIGRTMIN + 6;
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(stop_signal, &sa, nullptr);
}

// Asks an OUTSIDE thread for a snapshot, or again, at growing intervals,
// one that has not answered (its signal may have come while it ran on a
// stack of its own, or it blocks the signal: then it answers only when it
// enters a call, and says so once).
struct Ask {
  uint64_t first = 0, sent = 0, interval = 100000;  // ns
};
uint64_t now_ns();
void ask(Mutator *m, Ask &a) {
  uint64_t now = now_ns();
  if (!a.first) {
    a.first = now;
  } else {
    if (now - a.sent < a.interval) return;
    a.interval = std::min<uint64_t>(a.interval * 2, 20000000);
  }
  if (!m->told && now - a.first > 1000000000) {
    m->told = true;
    fprintf(stderr, "quon: a collection waits for thread %llu, outside the runtime, to answer signal "
                    "SIGRTMIN+6; a thread must not block that signal\n",
            m->R && m->R->tso ? static_cast<unsigned long long>(m->R->tso->id) : 0ull);
  }
  a.sent = now;
  pthread_kill(m->os, stop_signal);
}

// Large objects (below): a thread's page buffer goes back to the free runs
// when a collection retires every buffer; after the sweep, free pages
// beyond what the coming cycles need go back to the OS.
void return_buffer(Mutator *m);
void release_large(size_t keep);

// -------------------------------------------------------------- roots

// Ranges of memory that the runtime owns outside the heap and that hold
// references: scanned word by word, each word taken as a possible
// reference.  Keyed by start address.
std::mutex roots_lock;
std::map<uintptr_t, size_t> &root_ranges = *new std::map<uintptr_t, size_t>;
// Hooks, filled by other parts of the runtime while they load: one list
// of each kind, made on first use (before any static constructor of this
// file might have run).
template <class Hook>
std::vector<Hook> &hooks() {
  static auto *v = new std::vector<Hook>;
  return *v;
}
template <class Hook>
void add_hook(const Hook &h) {
  std::lock_guard<std::mutex> g(roots_lock);
  hooks<Hook>().push_back(h);
}
auto &root_scanners = hooks<rt::RootScanner>;
auto &finalize_scanners = hooks<rt::FinalizeScanner>;
auto &weak_sweepers = hooks<rt::WeakSweeper>;
auto &ephemeron_scanners = hooks<rt::EphemeronScanner>;

struct Finalizer {
  rt_obj *obj;
  void (*fn)(void *obj, void *data);
  void *data;
};
std::mutex finalizers_lock;
std::vector<Finalizer> &finalizers = *new std::vector<Finalizer>;  // registered, object not yet found dead
std::vector<Finalizer> &ready = *new std::vector<Finalizer>;  // object found dead: run after the collection

// ------------------------------------------------------------- marking

// Parallel marking.  Each marker drains a local stack of objects whose
// mark bit it set (so an object is pushed about once per collection: see
// set_mark).  A local
// stack that grows past kSpill hands its oldest kChunk entries to the
// shared pool, from which idle markers take work; the stacks grow on the
// C++ heap, so marking never overflows, loses work or grows the native
// stack, whatever the shape of the data.  Marking ends when every marker
// is idle and the pool is empty.
constexpr size_t kChunk = 1024;
constexpr size_t kSpill = 4 * kChunk;

struct Pool {
  std::mutex m;
  std::vector<std::vector<rt_obj *>> chunks;
  std::atomic<size_t> nchunks{0};
  std::atomic<int> active{0};
  // Idle markers sleep on `epoch` after a short spin, instead of yielding
  // the processor in a loop until marking ends (on a busy machine that
  // loop is a system call after another, paid by the whole process).  It
  // moves when work is shared and when the last marker goes idle.
  std::atomic<uint32_t> epoch{0};
  std::atomic<int> sleepers{0};
};
Pool &pool = *new Pool;

void wake_idle_markers() {
  pool.epoch.fetch_add(1, std::memory_order_seq_cst);
  if (pool.sleepers.load(std::memory_order_seq_cst) > 0) futex_wake_all(&pool.epoch);
}

// Leaves the active count; the last marker to leave with no work left
// ends marking for the sleepers too.
void leave_active() {
  if (pool.active.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      pool.nchunks.load(std::memory_order_seq_cst) == 0)
    wake_idle_markers();
}

// Sleeps until the pool's epoch moves, or a moment has passed (the
// timeout only bounds the cost of a wake-up that raced with the sleep).
void sleep_idle() {
  pool.sleepers.fetch_add(1, std::memory_order_seq_cst);
  uint32_t e = pool.epoch.load(std::memory_order_seq_cst);
  if (pool.nchunks.load(std::memory_order_seq_cst) == 0 && pool.active.load(std::memory_order_seq_cst) != 0) {
    timespec moment = {0, 200000};
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&pool.epoch), FUTEX_WAIT_PRIVATE, e, &moment, nullptr, 0);
  }
  pool.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// On a cache line of its own: every push and pop writes the stack's
// bounds, and markers sharing a line would take it from each other at
// every object.
struct alignas(64) Marker {
  std::vector<rt_obj *> stack;
  // Generations: arrays that end this collection old and were ever
  // mutable (for old_arrays), and objects that end it old while they refer
  // to young ones (logged once the sweep is over).
  std::vector<rt_obj *> arrays, relog;
  std::vector<rt_obj *> held;  // survivors that stay survivors (holding)
};

// The object holding address a, or null: a must point at or into an
// object the map knows.
rt_obj *object_at(uintptr_t a, bool interior) {
  if (!in_heap(a)) return nullptr;
  if (in_small(a)) {
    size_t g = (a - base) / kGranule;
    size_t first = g - (g % kGranulesPerBlock);
    if (!interior) {
      uint8_t b = __atomic_load_n(&omap[g], __ATOMIC_RELAXED);
      return b ? reinterpret_cast<rt_obj *>(base + g * kGranule) : nullptr;
    }
    size_t lo = g >= first + 127 ? g - 127 : first;
    for (size_t k = g + 1; k-- > lo;) {
      uint8_t b = __atomic_load_n(&omap[k], __ATOMIC_RELAXED);
      if (!b) continue;
      if ((b & ~kMarked) > g - k) return reinterpret_cast<rt_obj *>(base + k * kGranule);
      return nullptr;
    }
    return nullptr;
  }
  size_t p = (a - large_base) / kPage;
  if (p >= page_hwm.load(std::memory_order_relaxed)) return nullptr;
  size_t head = __atomic_load_n(&pages[p].head, __ATOMIC_RELAXED);
  const PageMeta &h = pages[head];
  if (head > p || !__atomic_load_n(&h.used, __ATOMIC_ACQUIRE) || p - head >= __atomic_load_n(&h.npages, __ATOMIC_RELAXED))
    return nullptr;
  uintptr_t start = page_addr(head);
  if (a >= start + __atomic_load_n(&h.bytes, __ATOMIC_RELAXED) || (!interior && a != start)) return nullptr;
  return reinterpret_cast<rt_obj *>(start);
}

// Sets the mark of o; true if this call set it.
// Looks before it writes: an object that many others refer to (a shared
// constant, a common tail) is found marked by a plain read, without every
// marker taking its map line exclusively in turn.  The mark is a plain
// store, not a locked read-modify-write (which costs more than the rest of
// visiting an object): while markers run nothing else writes a map byte,
// so two markers racing on one object both store the same value, and the
// worst outcome is that both scan it, which marks nothing twice.
bool set_mark(rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (in_small(a)) {
    uint8_t *b = &omap[(a - base) / kGranule];
    uint8_t v = __atomic_load_n(b, __ATOMIC_RELAXED);
    if (v & kMarked) return false;
    __atomic_store_n(b, static_cast<uint8_t>(v | kMarked), __ATOMIC_RELAXED);
    return true;
  }
  std::atomic<uint8_t> &mark = pages[(a - large_base) / kPage].mark;
  if (mark.load(std::memory_order_relaxed)) return false;
  return mark.exchange(1, std::memory_order_relaxed) == 0;
}

// Whether the allocation holding p is marked: p is an object's start,
// which is the allocation's own except for an aligned byte array placed
// after padding (bytearrays.cpp).
bool is_marked(const void *p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (in_small(a)) {
    uint8_t b = __atomic_load_n(&omap[(a - base) / kGranule], __ATOMIC_RELAXED);
    if (!b) {
      rt_obj *o = object_at(a, true);
      if (!o) return false;
      b = __atomic_load_n(&omap[(reinterpret_cast<uintptr_t>(o) - base) / kGranule], __ATOMIC_RELAXED);
    }
    return b & kMarked;
  }
  return pages[__atomic_load_n(&pages[(a - large_base) / kPage].head, __ATOMIC_RELAXED)].mark.load(
             std::memory_order_relaxed) != 0;
}

// The words of o (header included) that the collector may read.
size_t extent_words(const rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (in_small(a))
    return (__atomic_load_n(&omap[(a - base) / kGranule], __ATOMIC_RELAXED) & ~kMarked) *
           (kGranule / sizeof(rt_word));
  return pages[(a - large_base) / kPage].bytes / sizeof(rt_word);
}

// The object of the allocation `start` that holds address a: the
// allocation's own, or the aligned byte array that follows padding
// (bytearrays.cpp) when a lies at or after it.
rt_obj *object_in(rt_obj *start, uintptr_t a) {
  // Atomic: the descriptor of a live object may be stored meanwhile (a
  // variable dirtied).
  if (rt::atom(start->info).load(std::memory_order_relaxed) != RT_DESC(rt_padding_info)) return start;
  auto *next = reinterpret_cast<rt_obj *>(reinterpret_cast<rt_word *>(start) + rt::object_words(start));
  return a >= reinterpret_cast<uintptr_t>(next) ? next : start;
}

// Hands the oldest n entries of mk's stack to the pool.
void share(Marker &mk, size_t n = kChunk) {
  std::vector<rt_obj *> chunk(mk.stack.begin(), mk.stack.begin() + n);
  mk.stack.erase(mk.stack.begin(), mk.stack.begin() + n);
  std::lock_guard<std::mutex> g(pool.m);
  pool.chunks.push_back(std::move(chunk));
  pool.nchunks.fetch_add(1, std::memory_order_seq_cst);
  wake_idle_markers();
}

// True while the markers run with the program (between the snapshot's
// pause and the finish's): they then read no object of a fresh line and
// store into no object (an array's cards and descriptor, a variable's
// dirty mark are left to the finish and the next collection).  Written
// before the markers start and after they end (the workers' lock orders
// it).
bool concurrent;

// Whether o (of the small space) starts in a line handed out since the
// snapshot: an object being written by its maker, which counts as marked.
// The map byte that made o visible was stored after its line's fresh bit
// (the allocation's release store, core.h; the slow path set the bit
// before): the fence orders the load of the bit after it.
bool fresh_object(const rt_obj *o) {
  std::atomic_thread_fence(std::memory_order_acquire);
  uintptr_t a = reinterpret_cast<uintptr_t>(o) - base;
  size_t l = a % kBlock / kLine;
  return (__atomic_load_n(&blocks[a / kBlock].fresh[l >> 6], __ATOMIC_RELAXED) >> (l & 63)) & 1;
}

// Sets (or clears) the fresh bits of the lines of [lo, hi), a hole of one
// block.
void set_fresh(uintptr_t lo, uintptr_t hi, bool on) {
  BlockMeta &meta = blocks[(lo - base) / kBlock];
  for (size_t l = (lo - base) % kBlock / kLine, e = l + (hi - lo) / kLine; l < e; l++) {
    uint64_t bit = uint64_t{1} << (l & 63);
    if (on)
      __atomic_fetch_or(&meta.fresh[l >> 6], bit, __ATOMIC_RELAXED);
    else
      __atomic_fetch_and(&meta.fresh[l >> 6], ~bit, __ATOMIC_RELAXED);
  }
}

// Marks the object a reference slot (or an ambiguous word) names, and
// returns it (null when the word names none).
inline rt_obj *visit(Marker &mk, rt_word w, bool interior) {
  rt_obj *o = object_at(interior ? w : (w & ~RT_TAG_MASK), interior);
  if (!o && !interior) o = object_at(w & ~RT_TAG_MASK, true);  // a payload address
  if (RT_UNLIKELY(concurrent) && o && in_small(reinterpret_cast<uintptr_t>(o)) && fresh_object(o)) return o;
  if (o && set_mark(o)) {
    mk.stack.push_back(o);
    if (mk.stack.size() >= kSpill) share(mk);
  }
  return o;
}

// Marking from the roots of threads that stood idle (see "Generations").
bool holding = false;
bool survivor(uintptr_t a) {
  if (!in_small(a)) return false;
  size_t g = (a - base) / kGranule;
  return (survivors[g / 8] >> (g % 8)) & 1;
}

// Reads the references of o through the one layout walker (layout.h):
// reference runs precisely, ambiguous runs (a suspended computation's word
// free variables, a partial application's unlisted arguments) as possible
// references.  Words that the runtime's helper threads (not stopped for a
// collection) may change meanwhile are never read as references, and every
// slot is read atomically.  The collector's own conservative case: an
// allocation whose first word is not a descriptor yet (an object being
// built) is read word by word over the extent the map records.
//
// `check`: the object ends this minor collection old, so a reference to a
// young object (which ends it a survivor) must be recorded: young_ref says
// whether it read one.
struct Scan : rt::Walk {
  Marker &mk;
  const bool check;
  bool young_ref = false;
  Scan(Marker &m, bool c) : mk(m), check(c) {}
  static rt_word load(const rt_word *slot) { return __atomic_load_n(slot, __ATOMIC_RELAXED); }
  void note(rt_obj *o) {
    if (!o) return;
    auto a = reinterpret_cast<uintptr_t>(o);
    if (young(a) || (holding && survivor(a))) young_ref = true;
  }
  void refs(rt_word *slot, size_t n) {
    if (!check)
      for (size_t k = 0; k < n; k++) visit(mk, load(slot + k), false);
    else
      for (size_t k = 0; k < n; k++) note(visit(mk, load(slot + k), false));
  }
  void ambiguous(rt_word *slot, size_t n) {
    if (!check)
      for (size_t k = 0; k < n; k++) visit(mk, load(slot + k), true);
    else
      for (size_t k = 0; k < n; k++) note(visit(mk, load(slot + k), true));
  }
};

// Whether an object the running collection has marked ends it old: all
// but the young objects of the small space, which become survivors, and
// the survivors held for idle threads, which stay survivors.
bool ends_old(const rt_obj *o) {
  auto a = reinterpret_cast<uintptr_t>(o);
  return !young(a) && !(holding && survivor(a));
}

bool dirty_array_state(const rt_info *i) {
  return i == &rt_MUT_ARR_PTRS_DIRTY_info || i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info ||
         i == &rt_SMALL_MUT_ARR_PTRS_DIRTY_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info;
}

// The state an array that ends a collection old is left in: clean, unless
// some of its elements are young (then dirty, frozen or not as it was).
const rt_info *settled_array_state(const rt_info *i, bool dirty) {
  if (i->kind == RT_ARRAY) {
    bool frozen = i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info || i == &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
    if (frozen) return dirty ? &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info : &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
    return dirty ? &rt_MUT_ARR_PTRS_DIRTY_info : &rt_MUT_ARR_PTRS_CLEAN_info;
  }
  bool frozen = i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
  if (frozen) return dirty ? &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info : &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
  return dirty ? &rt_SMALL_MUT_ARR_PTRS_DIRTY_info : &rt_SMALL_MUT_ARR_PTRS_CLEAN_info;
}

// The elements of an array of references: all of them (`whole`: an array
// being marked), or those of its dirty cards (an old array of old_arrays
// whose descriptor says it was written).  A card scan is a slice of the
// one run of references the layout gives for the elements.  An array that
// ends the collection old keeps dirty exactly the cards that still hold
// young objects (a small array, its dirty descriptor), and is listed in
// old_arrays if it was ever mutable: anything but frozen clean, which only
// the runtime's copies start as.  A survivor is left as it is: it is read
// whole again at its next collection.
void scan_array(Marker &mk, rt_obj *o, const rt_info *i, bool whole) {
  struct Elements : rt::Walk {
    rt_word *first = nullptr;
    size_t n = 0;
    void refs(rt_word *slot, size_t k) { first = slot, n = k; }
  } e;
  rt::walk(o, i, e);
  const bool old = ends_old(o);
  Scan s(mk, old);
  bool dirty = false;
  if (i->kind == RT_ARRAY) {
    uint8_t *cards = rt_array_cards(rt_ref(o, 0));
    for (size_t c = 0; c << MUT_ARR_PTRS_CARD_BITS < e.n; c++) {
      if (!whole && !__atomic_load_n(&cards[c], __ATOMIC_RELAXED)) continue;
      size_t from = c << MUT_ARR_PTRS_CARD_BITS;
      s.young_ref = false;
      s.refs(e.first + from, std::min<size_t>(e.n - from, size_t{1} << MUT_ARR_PTRS_CARD_BITS));
      if (!old || concurrent) continue;
      // Atomic: two markers that raced on the array both read it.
      if (__atomic_load_n(&cards[c], __ATOMIC_RELAXED) != s.young_ref)
        __atomic_store_n(&cards[c], static_cast<uint8_t>(s.young_ref), __ATOMIC_RELAXED);
      dirty |= s.young_ref;
    }
  } else {
    s.refs(e.first, e.n);
    dirty = s.young_ref;
  }
  if (!old) return;
  bool ever_mutable = i != &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info && i != &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
  if (concurrent) {
    // Left as the program wrote it, dirty cards and all: listed, they are
    // read by the next minor collection.  (One thawed after this read is
    // listed from the log at the finish.)
    if (whole && ever_mutable) mk.arrays.push_back(o);
    return;
  }
  const rt_info *now = settled_array_state(i, dirty);
  if (now != i) rt::atom(o->info).store(RT_DESC(*now), std::memory_order_relaxed);
  if (whole && (ever_mutable || dirty))
    mk.arrays.push_back(o);
}

void scan_object(Marker &mk, rt_obj *o) {
  if (holding && survivor(reinterpret_cast<uintptr_t>(o))) mk.held.push_back(o);
  rt_word info = Scan::load(&o->info);
  if (info == 0 || in_heap(info)) {
    Scan s(mk, false);
    s.ambiguous(o->p - 1, extent_words(o) - 1);
    if (ends_old(o)) mk.relog.push_back(o);
    return;
  }
  const rt_info *i = reinterpret_cast<const rt_info *>(info) - 1;
  if (i->kind == RT_ARRAY || i->kind == RT_SMALLARRAY) return scan_array(mk, o, i, true);
  const bool old = ends_old(o);
  Scan s(mk, old);
  rt::walk(o, i, s);
  if (s.young_ref) mk.relog.push_back(o);
  // A mutable variable that ends old is clean again: its next write
  // reports itself (dirty_MUT_VAR), which logs it.
  if (old && !concurrent && info == RT_DESC(rt_MUT_VAR_DIRTY_info))
    rt::atom(o->info).store(RT_DESC(rt_MUT_VAR_CLEAN_info), std::memory_order_relaxed);
}

bool take_chunk(Marker &mk) {
  if (pool.nchunks.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> g(pool.m);
  if (pool.chunks.empty()) return false;
  mk.stack = std::move(pool.chunks.back());
  pool.chunks.pop_back();
  pool.nchunks.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

unsigned job_markers;  // markers taking part in the current job

void drain(Marker &mk) {
  for (;;) {
    for (unsigned n = 0; !mk.stack.empty(); n++) {
      rt_obj *o = mk.stack.back();
      mk.stack.pop_back();
      scan_object(mk, o);
      // Now and then, when others are idle and the pool is empty, hand
      // them the older half of this stack: in a tree, the big subtrees
      // near its root.
      if ((n & 63) == 0 && mk.stack.size() > 1 &&
          pool.active.load(std::memory_order_relaxed) < static_cast<int>(job_markers) &&
          pool.nchunks.load(std::memory_order_relaxed) == 0)
        share(mk, mk.stack.size() / 2);
    }
    if (take_chunk(mk)) continue;
    // Idle: leave the active count, and come back when work appears.
    leave_active();
    for (unsigned spins = 0;; spins++) {
      if (pool.nchunks.load(std::memory_order_seq_cst) != 0) {
        pool.active.fetch_add(1, std::memory_order_seq_cst);
        if (take_chunk(mk)) break;
        leave_active();
      }
      if (pool.active.load(std::memory_order_seq_cst) == 0 &&
          pool.nchunks.load(std::memory_order_seq_cst) == 0)
        return;
      if (spins < 64)
        __builtin_ia32_pause();
      else if (spins < 72)
        sched_yield();
      else
        sleep_idle();
    }
  }
}

// Marker threads, started at the first collection; they sleep between
// collections.
struct Workers {
  std::mutex m;
  std::condition_variable cv, done_cv;
  uint64_t round = 0;
  unsigned running = 0;
  unsigned count = 0;   // helper threads (markers besides the collector)
  unsigned taking = 0;   // helpers 1..taking-1 run the current round's job
  std::vector<Marker> markers;
  void (*job)(unsigned) = nullptr;
};
Workers &workers = *new Workers;
unsigned wanted_markers = 0;  // 0: as many as the work can use, one per processor at most

void worker_main(unsigned index) {
  uint64_t seen = 0;
  for (;;) {
    void (*job)(unsigned);
    {
      // A helper that a round does not need sleeps through it: on a busy
      // machine, waking a thread only to find nothing to do costs the
      // collection a trip through the scheduler.
      std::unique_lock<std::mutex> g(workers.m);
      workers.cv.wait(g, [&] { return workers.round != seen && index < workers.taking; });
      seen = workers.round;
      job = workers.job;
    }
    job(index);
    std::lock_guard<std::mutex> g(workers.m);
    if (--workers.running == 0) workers.done_cv.notify_all();
  }
}

// The processors, read once: the C library reads a file of the system
// for them at each call, which frequent collections of a small heap felt.
unsigned processors() {
  static const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  return n;
}

unsigned marker_count() {
  unsigned n = wanted_markers ? wanted_markers : processors();
  return std::min(n, 64u);
}

// Helpers pay for themselves only on enough work: waking one, and waiting
// for it to end, costs about as much as marking a few MiB.  So a small heap
// is marked and swept by the collector alone, a large one by all markers.
constexpr size_t kBytesPerMarker = size_t{4} << 20;
unsigned markers_for(size_t bytes) {
  unsigned most = marker_count();
  if (wanted_markers) return most;
  return static_cast<unsigned>(std::clamp<size_t>(bytes / kBytesPerMarker, 1, most));
}

// Runs job(0..n-1) on the collector (0) and n-1 helpers.
void run_parallel(unsigned n, void (*job)(unsigned)) {
  {
    std::lock_guard<std::mutex> g(workers.m);
    while (workers.count + 1 < n) {
      unsigned index = ++workers.count;
      std::thread(worker_main, index).detach();
    }
    if (workers.markers.size() < workers.count + 1) workers.markers.resize(workers.count + 1);
  }
  if (n > 1) {
    std::unique_lock<std::mutex> g(workers.m);
    workers.job = job;
    workers.taking = n;
    workers.running = n - 1;
    workers.round++;
    workers.cv.notify_all();
  }
  job(0);
  if (n > 1) {
    std::unique_lock<std::mutex> g(workers.m);
    workers.done_cv.wait(g, [] { return workers.running == 0; });
  }
}

// Large root ranges (a program's own tables of references, which may
// hold millions of words) are cut into pieces that every marker takes
// from, instead of being read by the collector alone before marking
// starts.  Filled while roots_lock is held, and read under it.
constexpr size_t kRootPiece = 64 << 10;  // bytes
std::vector<std::pair<uintptr_t, uintptr_t>> &root_pieces = *new std::vector<std::pair<uintptr_t, uintptr_t>>;
std::atomic<size_t> next_root_piece{0};

void scan_range(Marker &mk, uintptr_t lo, uintptr_t hi);

void mark_job(unsigned index) {
  if (index >= job_markers) return;
  Marker &mk = workers.markers[index];
  for (size_t k; (k = next_root_piece.fetch_add(1, std::memory_order_relaxed)) < root_pieces.size();)
    scan_range(mk, root_pieces[k].first, root_pieces[k].second);
  drain(mk);
}

// Marks until no work is left anywhere, on every marker.
void mark_all() {
  unsigned n = job_markers;
  pool.active.store(static_cast<int>(n), std::memory_order_release);
  run_parallel(n, mark_job);
}

// Root words collected by the collector before the markers start.
void root_word(Marker &mk, rt_word w) { visit(mk, w, true); }

// The objects the threads' stacks, saved registers and register tables
// point at directly (see "Generations": those that end the collection old
// are logged).  Filled by the collecting thread alone.
std::vector<rt_obj *> &direct = *new std::vector<rt_obj *>;
void direct_word(Marker &mk, rt_word w) {
  if (rt_obj *o = visit(mk, w, true)) direct.push_back(o);
}

template <void (*Word)(Marker &, rt_word)>
NO_SANITIZE_SCAN void scan_words(Marker &mk, uintptr_t lo, uintptr_t hi) {
  lo = (lo + 7) & ~uintptr_t{7};
  for (uintptr_t a = lo; a + 8 <= hi; a += 8) Word(mk, *reinterpret_cast<const rt_word *>(a));
}
void scan_range(Marker &mk, uintptr_t lo, uintptr_t hi) { scan_words<root_word>(mk, lo, hi); }

Marker &root_marker() { return workers.markers[0]; }

// The boundary a stopped thread published, without the tag of
// stood_idle.
uintptr_t published_sp(const Mutator *m) { return m->sp & ~uintptr_t{1}; }

// Whether a thread that parked at the last collection has run no code
// since (see "Generations"): it has published no boundary since.
bool stood_idle(const Mutator *m) { return !m->snapped && (m->sp & 1); }

template <class F>
NO_SANITIZE_SCAN void each_word(uintptr_t lo, uintptr_t hi, F &f) {
  lo = (lo + 7) & ~uintptr_t{7};
  for (uintptr_t a = lo; a + 8 <= hi; a += 8) f(*reinterpret_cast<const rt_word *>(a));
}

// The roots of a thread stopped at its published boundary: its saved
// registers, its native stack from the boundary and any stack segment it
// evaluates on, its register table (each word to `direct`), and what it
// waits on, if it waits (to `waited`).
template <class D, class W>
void each_root_of(Mutator *m, D &&direct, W &&waited) {
  for (rt_word w : m->saved) direct(w);
  auto range = [&](uintptr_t lo, uintptr_t hi) { each_word(lo, hi, direct); };
  rt_tso *t = m->R ? m->R->tso : nullptr;
  if (t)
    rt::for_each_stack_range(t, published_sp(m), m->stack_hi, range);
  else
    range(published_sp(m), m->stack_hi);
  if (m->R) range(reinterpret_cast<uintptr_t>(m->R), reinterpret_cast<uintptr_t>(m->R + 1));
  if (t) {
    size_t n;
    const rt_word *on = rt::waited_objects(t, &n);
    for (size_t k = 0; k < n; k++) waited(on[k]);
  }
}

// A thread's own roots: its stack and saved registers, conservatively; its
// register table; and what it waits on, if it waits.
void scan_mutator(Marker &mk, Mutator *m) {
  if (m->snapped) {
    // Its whole stack, registers included, as the stop signal found it.
    scan_words<direct_word>(mk, reinterpret_cast<uintptr_t>(m->snap),
                            reinterpret_cast<uintptr_t>(m->snap) + m->snap_bytes);
    if (m->R)
      scan_words<direct_word>(mk, reinterpret_cast<uintptr_t>(m->R), reinterpret_cast<uintptr_t>(m->R + 1));
    return;
  }
  each_root_of(m, [&](rt_word w) { direct_word(mk, w); }, [&](rt_word w) { root_word(mk, w); });
}

// Blocked indefinitely (internal.h): the threads whose stacks wait for
// what they wait on to be found reachable, in this collection.
struct Deferred {
  Mutator *m;
  rt_tso *t;
  rt::DeferredWait wait;
  bool counted;  // released (something it waits on is marked) or found stuck
};
std::vector<Deferred> &deferred = *new std::vector<Deferred>;
struct Stuck {
  rt_tso *t;
  uint64_t seq;
  rt_word exc;
};
std::vector<Stuck> &stuck = *new std::vector<Stuck>;  // to be told after the world restarts
std::vector<Mutator *> &idle = *new std::vector<Mutator *>;  // stood idle: marked last (holding)

// Whether a thread is stuck can only be decided by a full trace: a minor
// collection keeps every old object, so it takes every thread's stack as
// a root and decides nothing about waits.
void scan_roots(Marker &mk) {
  deferred.clear();
  idle.clear();
  for (Mutator *m = mutators; m; m = m->next) {
    rt::DeferredWait d;
    rt_tso *t = m->R ? m->R->tso : nullptr;
    if (cycle == Cycle::major && t && rt::deferrable_wait(t, &d))
      deferred.push_back({m, t, d, false});
    else if (!snapshot_scan && stood_idle(m))
      idle.push_back(m);
    else
      scan_mutator(mk, m);
  }
  // The frames of captured continuations nobody has applied yet.
  rt::for_each_suspended_range(
      [](uintptr_t lo, uintptr_t hi, void *c) { scan_words<direct_word>(*static_cast<Marker *>(c), lo, hi); },
      &mk);
  // Memory the runtime owns.
  root_pieces.clear();
  next_root_piece.store(0, std::memory_order_relaxed);
  for (auto &r : root_ranges) {
    if (r.second <= kRootPiece) {
      scan_range(mk, r.first, r.first + r.second);
      continue;
    }
    for (size_t off = 0; off < r.second; off += kRootPiece)
      root_pieces.emplace_back(r.first + off, r.first + std::min(r.second, off + kRootPiece));
  }
  for (auto &s : root_scanners()) s.fn(s.ctx, [](void *c, rt_word w) { root_word(*static_cast<Marker *>(c), w); }, &mk);
  // Registered slots, the runtime's static tables, claimed constants.
  rt::visit_root_slots([](rt_word *slot, void *c) { root_word(*static_cast<Marker *>(c), *slot); }, &mk);
}

// Clears the mark of o; true if it was set.  Between collections only the
// barrier (rt_remember) takes marks, racing with other barrier calls only.
bool take_mark(rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (in_small(a)) {
    uint8_t *b = &omap[(a - base) / kGranule];
    uint8_t v = __atomic_load_n(b, __ATOMIC_RELAXED);
    while (v & kMarked)
      if (__atomic_compare_exchange_n(b, &v, static_cast<uint8_t>(v & ~kMarked), true, __ATOMIC_RELAXED,
                                      __ATOMIC_RELAXED))
        return true;
    return false;
  }
  std::atomic<uint8_t> &mark = pages[pages[(a - large_base) / kPage].head].mark;
  return mark.load(std::memory_order_relaxed) && mark.exchange(0, std::memory_order_relaxed);
}

// The remembered set of a minor collection, marked before the roots: the
// dirty cards of old arrays, then every log.  A log holds old objects whose
// mark the barrier took (marked and read here) and old arrays the barrier
// asked to have listed (they keep their mark).
void scan_remembered(Marker &mk) {
  for (rt_obj *a : old_arrays) {
    const rt_info *i = reinterpret_cast<const rt_info *>(Scan::load(&a->info)) - 1;
    if (dirty_array_state(i)) scan_array(mk, a, i, false);
  }
  auto mark_log = [&](std::vector<rt_obj *> &log) {
    for (rt_obj *o : log) {
      if (set_mark(o)) {
        // Spilled as visit spills: a log of many thousand objects on one
        // stack would make spreading it quadratic.
        mk.stack.push_back(o);
        if (mk.stack.size() >= kSpill) share(mk);
      } else {
        // An array the barrier asked to have listed (rt_remember): read
        // its dirty cards now, whether it was listed already or not.
        const rt_info *i = rt_info_of(o);
        if (i->kind != RT_ARRAY && i->kind != RT_SMALLARRAY) continue;  // logged twice
        if (dirty_array_state(i)) scan_array(mk, o, i, false);
        mk.arrays.push_back(o);
      }
    }
    log.clear();
  };
  for (Mutator *m = mutators; m; m = m->next) mark_log(m->log);
  mark_log(shared_log);
}

// After the sweep: logs what ends this collection old while the next one
// must read it again (see "Generations"), and lists the old arrays.
void record_promoted() {
  auto log = [](rt_obj *o) {
    if (take_mark(o)) shared_log.push_back(o);
  };
  std::vector<rt_obj *> arrays;
  for (Marker &mk : workers.markers) {
    for (rt_obj *o : mk.relog) log(o);
    mk.relog.clear();
    arrays.insert(arrays.end(), mk.arrays.begin(), mk.arrays.end());
    mk.arrays.clear();
  }
  for (rt_obj *o : direct) {
    // Arrays are written through their cards (array.h), whatever their
    // age; large objects without references, or regions, hold nothing.
    uintptr_t a = reinterpret_cast<uintptr_t>(o);
    if (!in_small(a) && pages[(a - large_base) / kPage].kind != L_OBJECT) continue;
    rt_word info = o->info;
    if (info && !in_heap(info)) {
      uint8_t kind = rt_info_of(o)->kind;
      if (kind == RT_ARRAY || kind == RT_SMALLARRAY || kind == RT_BYTEARRAY) continue;
    }
    log(o);
  }
  direct.clear();
  // old_arrays stays sorted and without repetitions.  A major collection
  // drops the dead; it lists again every array it found that was ever
  // mutable, and keeps those it listed before that still live (frozen
  // clean now, but a write through a reference kept from before their
  // freeze makes them dirty again).
  if (cycle == Cycle::major)
    old_arrays.erase(std::remove_if(old_arrays.begin(), old_arrays.end(), [](rt_obj *a) { return !is_marked(a); }),
                     old_arrays.end());
  if (arrays.empty()) return;
  std::sort(arrays.begin(), arrays.end());
  size_t listed = old_arrays.size();
  old_arrays.insert(old_arrays.end(), arrays.begin(), arrays.end());
  std::inplace_merge(old_arrays.begin(), old_arrays.begin() + static_cast<ptrdiff_t>(listed), old_arrays.end());
  old_arrays.erase(std::unique(old_arrays.begin(), old_arrays.end()), old_arrays.end());
}

// Spreads the collector's root work over the pool so that every marker
// starts with some.
void spread(Marker &mk) {
  while (mk.stack.size() > kChunk) share(mk);
  if (mk.stack.size() > 1) share(mk, mk.stack.size() / 2);
}

// Ephemerons: a value is kept only while its key is.  Repeats until a
// round marks nothing new.
void mark_ephemerons() {
  for (;;) {
    Marker &mk = root_marker();
    for (auto &e : ephemeron_scanners())
      e.fn(e.ctx, [](const void *key) { return is_marked(key); },
           [](void *c, rt_word w) { root_word(*static_cast<Marker *>(c), w); }, &mk);
    if (mk.stack.empty()) return;
    spread(mk);
    mark_all();
  }
}

// Counts the stacks of deferred threads one of whose objects is marked;
// true if it counted any (and marked from them).
bool release_waits() {
  Marker &mk = root_marker();
  bool any = false;
  for (Deferred &d : deferred) {
    if (d.counted) continue;
    bool reached = false;
    for (size_t k = 0; k < d.wait.n && !reached; k++) {
      rt_obj *o = object_at(d.wait.on[k] & ~RT_TAG_MASK, true);
      reached = !o || is_marked(o);  // an object outside the heap never dies
    }
    if (!reached) continue;
    d.counted = true;
    any = true;
    scan_mutator(mk, d.m);
  }
  if (any) {
    spread(mk);
    mark_all();
  }
  return any;
}

// Ephemerons and waits, until neither marks anything new.
void settle() {
  do mark_ephemerons();
  while (release_waits());
}

// The deferred threads still not counted are stuck: they are marked after
// all (their frames stay valid, and what they reach must not be finalized
// under them) and told after the world restarts.
void resurrect_stuck() {
  Marker &mk = root_marker();
  for (Deferred &d : deferred) {
    if (d.counted) continue;
    d.counted = true;
    stuck.push_back({d.t, d.wait.seq, d.wait.exc});
    scan_mutator(mk, d.m);
  }
  if (!mk.stack.empty()) {
    spread(mk);
    mark_all();
    mark_ephemerons();
  }
}

// Finalizers: objects found dead are kept for this collection (with what
// they reach) and their functions run after the world restarts.
void mark_finalizable() {
  std::lock_guard<std::mutex> g(finalizers_lock);
  Marker &mk = root_marker();
  size_t kept = 0;
  for (Finalizer &f : finalizers) {
    if (is_marked(f.obj)) {
      finalizers[kept++] = f;
    } else {
      ready.push_back(f);
      root_word(mk, reinterpret_cast<rt_word>(f.obj));
    }
  }
  finalizers.resize(kept);
  if (!mk.stack.empty()) {
    spread(mk);
    mark_all();
  }
}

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
// The per-block state (sweep_state), moved by compare-and-swap:
//   SETTLED  swept, and listed or taken by a thread (or not pending at all)
//   UNSWEPT  pending; its marks are the last collection's
//   SWEEPING a thread sweeps it now (a RUNNING thread, which never stops
//            for a collection or a fork in between)
//   SWEPT    swept on demand, not yet listed: the cursor lists it
//   UNSWEPT -> SWEEPING -> SETTLED (the cursor, the pause) or SWEPT (on demand)
//   SWEPT -> SETTLED  the cursor, or the pause
// A collection or a fork stops the world only once no thread is RUNNING,
// so it never finds a block SWEEPING.
enum : uint8_t { SETTLED, UNSWEPT, SWEEPING, SWEPT };

std::atomic<size_t> sweep_next{0};
std::atomic<size_t> swept_bytes{0};  // live bytes the sweep found in the blocks it swept
std::atomic<int64_t> live_small_change{0};
std::vector<uint32_t> &sweep_list = *new std::vector<uint32_t>;  // the blocks to sweep
// The pending sweep: sweep_list[0, pending_count) was left by the last
// collection, of the kind sweep_minor says; the cursor hands them out.
size_t pending_count;
bool sweep_minor;
std::atomic<size_t> pending_next{0};
std::atomic<size_t> pending_swept{0};  // of them, swept
size_t live_large_last;  // the live bytes of large objects, from the last sweep of their pages

std::atomic_ref<uint8_t> sweep_of(size_t b) { return std::atomic_ref<uint8_t>(sweep_state[b]); }

// The survivors held for threads that stood idle (see "Generations"),
// gathered at the end of the pause: the sweep leaves them survivors.
std::vector<rt_obj *> &held_survivors = *new std::vector<rt_obj *>;
void collect_held() {
  for (Marker &mk : workers.markers) {
    held_survivors.insert(held_survivors.end(), mk.held.begin(), mk.held.end());
    mk.held.clear();
  }
  std::sort(held_survivors.begin(), held_survivors.end());
}
bool is_held(uintptr_t a) {
  return std::binary_search(held_survivors.begin(), held_survivors.end(), reinterpret_cast<rt_obj *>(a));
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
  uint64_t live[2] = {0, 0};
  size_t bytes = 0;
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
    uint64_t chunk = __atomic_load_n(&words[g / 8], __ATOMIC_RELAXED);
    if (!chunk) continue;
    uint64_t marks = chunk & kMarks;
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
      }
      for (size_t l = first; l <= last; l++) live[l >> 6] |= uint64_t{1} << (l & 63);
    }
    if (kept != chunk) __atomic_store_n(&words[g / 8], kept, __ATOMIC_RELAXED);
    if (surv[g / 8] != surviving) surv[g / 8] = surviving;
    any_survivor |= surviving != 0;
  }
  m.live[0] = live[0];
  m.live[1] = live[1];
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
}

// Sweeps pending block b unless someone has; true when the caller now
// holds it, swept, and must list it or allocate into it.
bool claim_swept(size_t b) {
  uint8_t s = sweep_of(b).load(std::memory_order_acquire);
  for (;;) {
    if (s == UNSWEPT) {
      if (!sweep_of(b).compare_exchange_weak(s, SWEEPING, std::memory_order_acquire)) continue;
      sweep_block(b);
      sweep_of(b).store(SETTLED, std::memory_order_release);
      pending_swept.fetch_add(1, std::memory_order_release);
      return true;
    }
    if (s == SWEPT) {
      if (sweep_of(b).compare_exchange_weak(s, SETTLED, std::memory_order_acquire)) return true;
      continue;
    }
    if (s == SETTLED) return false;
    __builtin_ia32_pause();  // SWEEPING: a running thread, a few microseconds
    s = sweep_of(b).load(std::memory_order_acquire);
  }
}

// Makes the block that holds address a swept, if it is pending: its map
// bytes and marks then say what they will say until the next collection.
void settle_block_slow(size_t b) {
  uint8_t s = sweep_of(b).load(std::memory_order_acquire);
  while (s == UNSWEPT || s == SWEEPING) {
    if (s == UNSWEPT && sweep_of(b).compare_exchange_weak(s, SWEEPING, std::memory_order_acquire)) {
      sweep_block(b);
      sweep_of(b).store(SWEPT, std::memory_order_release);
      pending_swept.fetch_add(1, std::memory_order_release);
      return;
    }
    if (s == SWEEPING) {
      __builtin_ia32_pause();
      s = sweep_of(b).load(std::memory_order_acquire);
    }
  }
}
inline void settle_block(uintptr_t a) {
  if (!in_small(a)) return;
  size_t b = (a - base) / kBlock;
  uint8_t s = sweep_of(b).load(std::memory_order_acquire);
  if (RT_UNLIKELY(s == UNSWEPT || s == SWEEPING)) settle_block_slow(b);
}

// The next pending block with room, swept and held by the caller, or
// SIZE_MAX when none is left.
size_t take_pending() {
  for (;;) {
    size_t k = pending_next.fetch_add(1, std::memory_order_relaxed);
    if (k >= pending_count) return SIZE_MAX;
    size_t b = sweep_list[k];
    if (claim_swept(b) && blocks[b].state != B_FULL) return b;
  }
}

// A swept block that no thread takes goes on the lists.  space_lock held.
void list_swept(size_t b) {
  if (blocks[b].state == B_RECYCLABLE) recyclable.push_back(static_cast<uint32_t>(b));
  else if (blocks[b].state == B_FREE) free_blocks.push_back(static_cast<uint32_t>(b));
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
    if (claim_swept(sweep_list[k])) got.push_back(sweep_list[k]);
  if (!got.empty()) {
    std::lock_guard<std::mutex> g(space_lock);
    for (uint32_t b : got) list_swept(b);
  }
  // A sweeping thread may have lost its processor: yield to it.
  for (unsigned spins = 0; settled && pending_swept.load(std::memory_order_acquire) < pending_count; spins++)
    if (spins < 64) __builtin_ia32_pause();
    else sched_yield();
}

void finish_job(unsigned) {
  for (;;) {
    size_t k = sweep_next.fetch_add(64, std::memory_order_relaxed);
    if (k >= pending_count) return;
    for (size_t j = k; j < std::min(k + 64, pending_count); j++) {
      size_t b = sweep_list[j];
      if (sweep_of(b).load(std::memory_order_relaxed) == UNSWEPT) sweep_block(b);
      sweep_of(b).store(SETTLED, std::memory_order_relaxed);
    }
  }
}

// In the pause, before anything reads marks: sweeps what is left of the
// last collection's sweep (on the helpers when it is much) and lists those
// blocks, then settles what that collection left for after its sweep: its
// live bytes, the blocks holding survivors, the objects it promoted that
// must be logged.  Nothing to do after a pause that only opened marking.
size_t minor_work;  // the live bytes the last minor collection swept: what the next one may mark
bool sweep_due;     // a collection's sweep is under way (leave_pending)
void finish_sweep() {
  if (!sweep_due) return;
  sweep_due = false;
  // The cursor has handed out (and overshot) what lies before it.
  size_t from = std::min(pending_next.load(std::memory_order_relaxed), pending_count);
  sweep_next.store(from);
  run_parallel(markers_for((pending_count - from) * kBlock / 32), finish_job);
  for (size_t k = from; k < pending_count; k++) list_swept(sweep_list[k]);
  live_small_total += static_cast<size_t>(live_small_change.exchange(0));
  survivor_blocks.clear();
  for (size_t k = 0; k < pending_count; k++)
    if (block_flags[sweep_list[k]] & kHasSurvivors) survivor_blocks.push_back(sweep_list[k]);
  if (sweep_minor) minor_work = swept_bytes.load();
  pending_count = 0;
  pending_next.store(0);
  pending_swept.store(0);
  sweep_list.clear();
  held_survivors.clear();
  record_promoted();
  live_bytes_last = live_small_total + live_large_last;
  if (!sweep_minor) live_after_major = live_bytes_last;
}

// The blocks a collection sweeps: all at a major one; at a minor one, those
// allocated into since the last collection and those holding survivors
// (the only ones that can hold objects that are not old).
void choose_sweep() {
  sweep_list.clear();
  if (cycle == Cycle::major) {
    for (size_t b = 0; b < block_hwm; b++)
      if (blocks[b].state != B_UNUSED && blocks[b].state != B_FREE) sweep_list.push_back(static_cast<uint32_t>(b));
  } else {
    auto add = [](uint32_t b) {
      if (block_flags[b] & kQueued) return;
      block_flags[b] |= kQueued;
      sweep_list.push_back(b);
    };
    for (uint32_t b : young_blocks) add(b);
    for (uint32_t b : survivor_blocks) add(b);
  }
  young_blocks.clear();
}

// At the end of the pause: the blocks of sweep_list are pending.
void leave_pending() {
  sweep_due = true;
  pending_count = sweep_list.size();
  sweep_minor = cycle == Cycle::minor;
  pending_next.store(0);
  pending_swept.store(0);
  swept_bytes.store(0);
  for (uint32_t b : sweep_list) sweep_of(b).store(UNSWEPT, std::memory_order_relaxed);
}

// Frees the runs of dead large objects and gathers the free runs again,
// coalesced; returns the live bytes.  Freed pages stay with the process:
// give_back decides what returns to the OS.
size_t sweep_large() {
  size_t live = 0;
  clear_free_runs();
  size_t hwm = page_hwm.load(std::memory_order_relaxed);
  size_t run = SIZE_MAX;  // first page of the free run being gathered
  uint8_t run_released = 0;
  for (size_t p = 0; p < hwm;) {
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
    }
    if (h.used || (run != SIZE_MAX && h.released != run_released)) {
      if (run != SIZE_MAX) add_free_run(run, p - run, run_released);
      run = SIZE_MAX;
    }
    if (!h.used && run == SIZE_MAX) run = p, run_released = h.released;
    p += n;
  }
  if (run != SIZE_MAX) add_free_run(run, hwm - run, run_released);
  return live;
}

// Once the world runs again, with large_lock held (taken in the pause, so
// no thread has taken pages since): frees the dead large objects, and
// gives back to the OS the free pages beyond what the coming cycles are
// expected to take.  Nothing else changes the page table meanwhile: every
// page buffer was returned in the pause, and the next collection waits
// for this one's end.
bool large_pending;  // the pause is over, its large objects not swept yet
size_t pages_taken;  // pages of the large space the cycle before the pause took
void sweep_large_pending() {
  size_t live = sweep_large();
  need_pages = std::max(pages_taken, need_pages - need_pages / 4);
  // With a quarter and a page buffer to spare: kept to the page, a cycle
  // that took one buffer more than the last faulted it in again after the
  // collection had given it back.
  release_large(need_pages + need_pages / 4 + kBufferPages);
  std::lock_guard<std::mutex> s(space_lock);
  live_large_last = live;
  large_pending = false;
}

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
    for (size_t g = 0; g < kGranulesPerBlock; g++)
      if (map[g] & live) each(reinterpret_cast<rt_obj *>(block_addr(b) + g * kGranule));
  }
  for (size_t p = 0; p < page_hwm; p += pages[p].npages ? pages[p].npages : 1)
    if (pages[p].used && (!large_pending || pages[p].mark.load(std::memory_order_relaxed)))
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
  std::vector<rt_obj *> logged(shared_log);
  for (Mutator *m = mutators; m; m = m->next) logged.insert(logged.end(), m->log.begin(), m->log.end());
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

// A major collection starts from no marks at all.  Survivor bits stay:
// its sweep rewrites them, as a minor one's does.
void clear_marks_job(unsigned) {
  constexpr uint64_t kLengths = 0x7F7F7F7F7F7F7F7Fu;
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

void clear_marks() {
  sweep_next.store(0);
  run_parallel(markers_for(sweep_list.size() * kBlock / 32), clear_marks_job);
  for (size_t p = 0; p < page_hwm; p += pages[p].npages ? pages[p].npages : 1)
    pages[p].mark.store(0, std::memory_order_relaxed);
  for (Mutator *m = mutators; m; m = m->next) m->log.clear();
  shared_log.clear();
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
    m->lim = 0;
    m->block = SIZE_MAX;
    return_buffer(m);
  }
  for (size_t b = 0; b < block_hwm; b++)
    if (blocks[b].state == B_TAKEN) blocks[b].state = B_RECYCLABLE;
}

template <class F>
void for_each_record_set(F &&f) {
  for (Mutator *m = mutators; m; m = m->next) f(m->overwritten, m->log, m->black, m->dirtied);
  f(shared_overwritten, shared_log, shared_black, shared_dirtied);
}

// The snapshot's pause: every mark is cleared, the objects the roots name
// are marked and queued on the collecting marker, and so are the contents
// of every dirty mutable variable, whose next writes report nothing.  A
// thread that waits in a way only a full trace decides (scan_roots) is
// left out, as at a stopped major collection: the finish decides whether
// it is stuck; if it is woken before, it records its roots itself before
// it runs on (heap_woken).  The world then runs with the flag on.
void open_stopped() {
  if (verify_after) verify_generations();
  retire_buffers();
  choose_sweep();
  job_markers = markers_for(collections.load() ? live_bytes_last : committed_small + committed_large);
  clear_marks();
  Marker &mk = root_marker();
  {
    std::lock_guard<std::mutex> g(roots_lock);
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

// Objects allocated in [lo, hi): a hole taken while marking was open (its
// objects are marked now), or a large object (marked as it was made).
void mark_allocated(Marker &mk, uintptr_t lo, uintptr_t hi) {
  if (!in_small(lo)) {
    pages[(lo - large_base) / kPage].fresh = 0;
    return allocated_old(mk, reinterpret_cast<rt_obj *>(lo));
  }
  set_fresh(lo, hi, false);
  for (size_t g = (lo - base) / kGranule; g < (hi - base) / kGranule; g++)
    if (uint8_t b = omap[g]) {
      omap[g] = static_cast<uint8_t>(b | kMarked);
      allocated_old(mk, reinterpret_cast<rt_obj *>(base + g * kGranule));
    }
}

// The finish's first step: the flag goes off, and what the program did
// while marking was open joins the marking: the overwritten references,
// the objects the generational barrier logged meanwhile (it took their
// marks: they are read again), and the objects allocated (marked, not
// read: what they hold was reachable at the snapshot or is new).
//
// The markers that ran with the program stored into no object: the
// variables dirtied since the last collection that the marking found are
// clean again here (the finish makes them old; their next write reports
// itself), and an array the barrier logged (thawed, or written after the
// markers read it) is listed among the old ones.
void drain_records(Marker &mk) {
  __atomic_store_n(&nonmoving_write_barrier_enabled, 0, __ATOMIC_RELAXED);
  mark_state.store(Marking::finishing, std::memory_order_relaxed);
  for (Mutator *m = mutators; m; m = m->next) m->unscanned.store(false, std::memory_order_relaxed);
  for_each_record_set([&](std::vector<rt_word> &overwritten, std::vector<rt_obj *> &log,
                          std::vector<std::pair<uintptr_t, uintptr_t>> &black, std::vector<rt_obj *> &dirtied) {
    for (auto &r : black) mark_allocated(mk, r.first, r.second);
    black.clear();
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
    for (rt_obj *v : dirtied)
      if (is_marked(v) && v->info == RT_DESC(rt_MUT_VAR_DIRTY_info)) v->info = RT_DESC(rt_MUT_VAR_CLEAN_info);
  });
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
// marking open, its finish.
void collect_stopped() {
  const bool finishing = mark_state.load(std::memory_order_relaxed) == Marking::marking;
  if (verify_after && !finishing) verify_generations();
  retire_buffers();
  choose_sweep();
  // What the last collection found live predicts what this one marks (a
  // minor one: what the last minor one found in the blocks it swept); the
  // first has only the heap's size to go by.
  if (finishing) {
    drain_records(root_marker());
  } else if (cycle == Cycle::major) {
    job_markers = markers_for(collections.load() ? live_bytes_last : committed_small + committed_large);
    clear_marks();
  } else {
    job_markers = markers_for(minor_work);
  }
  {
    // Held while the markers read the pieces of the root ranges.
    std::lock_guard<std::mutex> g(roots_lock);
    if (cycle == Cycle::minor) scan_remembered(root_marker());
    scan_roots(root_marker());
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
  if (finishing && verify_after) verify_marked();
  holding = false;
  collect_held();
  // No sweep here: the blocks are swept lazily (see "Sweeping"), the
  // large objects' pages once the world runs again (sweep_large_pending).
  // The marks say what lives until then.
  keep_dirtied();
  mark_state.store(Marking::idle, std::memory_order_relaxed);
  leave_pending();
  large_pending = true;
  pages_taken = large_taken.exchange(0, std::memory_order_relaxed);
  if (cycle == Cycle::major) majors++;

  recyclable.clear();
  free_blocks.clear();
  // The least space between collections grows with the threads that
  // allocated since the last one (up to one per processor): each would
  // otherwise bring the next collection that much nearer, and a
  // collection's fixed costs (stopping every thread, sweeping) would be
  // paid that many times as often.
  size_t threads = std::clamp<size_t>(allocating_threads, 1, processors());
  allocating_threads = 0;
  // A collection is minor unless the old generation has grown enough
  // (major_due): what a minor one costs follows what survives, not what
  // lives, so it comes after a fixed amount of allocation.
  trigger_bytes = kMinTrigger * threads;
  large_trigger_bytes = kMinLargeTrigger * threads;
  // Empty blocks beyond what the next cycle will take go back to the OS.
  // Blocks are handed out from the ends of the lists: recyclable ones
  // lowest first, then empty ones still committed, lowest first, and only
  // then released ones, so that a cycle runs on memory that is already
  // there instead of faulting released pages in again while committed
  // blocks sit idle.  The blocks left to sweep are not listed: the cursor
  // hands them out, and those found empty are released at a later
  // collection, if still empty then.
  // The next cycles will take about as many blocks as the last ones did
  // (recyclable blocks hold less than a block of free space each): the
  // most a cycle took, less a quarter at each collection, so that memory
  // goes back over a few cycles once the program needs less, and not
  // whenever its needs waver.
  need_blocks = std::max({trigger_bytes / kBlock, blocks_taken, need_blocks - need_blocks / 4});
  size_t keep = need_blocks;
  blocks_taken = 0;
  std::vector<uint32_t> kept;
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
        release(reinterpret_cast<void *>(block_addr(b)), kBlock);
        m.released = 1;
        committed_small -= kBlock;
        free_blocks.push_back(static_cast<uint32_t>(b));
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

// Stops the world, collects, restarts it.  `seen`: the number of
// collections the caller knew of; if another thread has collected since,
// its collection serves this request too.
// Pause times of the latest collections, and how long each waited for the
// other threads to stop, for the benchmarks.
constexpr size_t kPauses = 4096;
uint64_t pause_ns[kPauses], stop_ns[kPauses];
size_t pause_count;

uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// With collect_lock and mutators_lock held: makes gc_phase odd and waits
// until no other mutator runs, asking those outside for snapshots.
// For a fork (snapshots false) a thread outside needs nothing: it runs no
// runtime code, and entering a call it parks.
void stop_the_world(bool snapshots = true) {
  gc_phase.fetch_add(1, std::memory_order_seq_cst);
  rt::process_barrier();
  // Running code looks at its pending word (one load) at its safe points
  // and in its long loops, not at gc_phase.
  for (Mutator *m = mutators; m; m = m->next) rt::raise_pending(m->R, rt::kPendingCollect);
  for (Mutator *m = mutators; m; m = m->next) {
    Ask a;
    for (unsigned spins = 0;; spins++) {
      uint32_t st = m->state.load(std::memory_order_seq_cst);
      if (st == SAFE || st == PARKED || st == SNAPPED || (!snapshots && st == OUTSIDE)) {
        m->snapped = st == SNAPPED;
        break;
      }
      if (st == OUTSIDE) {
        if (m->state.compare_exchange_strong(st, ASKED, std::memory_order_seq_cst)) ask(m, a);
        continue;
      }
      if (st == ASKED) ask(m, a);
      if (spins < 128) __builtin_ia32_pause();
      else if (spins < 1024) sched_yield();
      else {
        timespec ts = {0, 50000};
        nanosleep(&ts, nullptr);
      }
    }
  }
  std::atomic_thread_fence(std::memory_order_acquire);
}

// Before gc_phase turns even: nothing is due for the collection any more,
// and the threads that answered with a snapshot are outside again, to be
// asked afresh by the next collection.
void restart_the_world_prep() {
  for (Mutator *m = mutators; m; m = m->next) {
    __atomic_fetch_and(&m->R->pending, ~rt::kPendingCollect, __ATOMIC_SEQ_CST);
    uint32_t snapped = SNAPPED;
    m->state.compare_exchange_strong(snapped, OUTSIDE, std::memory_order_seq_cst);
    m->snapped = false;
    // Its next publication clears the tag (stood_idle).
    if (m->state.load(std::memory_order_relaxed) == PARKED) m->sp |= 1;
  }
}


// What a caller asks of a collection: whatever is due (a minor one unless
// the old generation has grown enough), or a kind.
// `open`: a major one that leaves marking open after the snapshot.
// `finish`: the finish of an open marking, if it is still open.
enum class Want { automatic, minor, major, open, finish };

void collect(uint64_t seen, Want want);
// While the markers run with the program, threads allocate on to four
// times the trigger before they wait for them (collection_due).
std::atomic<bool> markers_running{false};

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

void background_main() {
  leads_marking = true;
  std::unique_lock<std::mutex> g(background.m);
  for (;;) {
    background.cv.wait(g, [] { return background.busy && background.held == 0; });
    g.unlock();
    uint64_t start = now_ns();
    mark_all();
    concurrent = false;
    g.lock();
    background.mark_ns = now_ns() - start;
    background.busy = false;
    markers_running.store(false, std::memory_order_relaxed);
    background.cv.notify_all();
    g.unlock();
    collect(collections.load(), Want::finish);
    g.lock();
  }
}

// In the snapshot's pause: the markers go on with the program.
void start_background() {
  concurrent = true;
  std::lock_guard<std::mutex> g(background.m);
  if (!background.started) {
    background.started = true;
    std::thread(background_main).detach();
  }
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

// Majors of a heap this large mark with the program running: below it a
// stopped marking costs less than a second pause.  (The benchmarks turn
// it off to compare.)
constexpr size_t kConcurrentLive = size_t{64} << 20;
std::atomic<bool> concurrent_majors{true};

// The old generation has grown by the growth factor since the last major
// collection (and by the least space between collections at least).
bool major_due() {
  size_t grown = static_cast<size_t>(std::max(0.0, growth - 1.0) * static_cast<double>(live_after_major));
  return live_bytes_last >= live_after_major + std::max(grown, kMinTrigger);
}

void collect(uint64_t seen, Want want = Want::automatic) {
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
      uint64_t start = now_ns();
      stop_the_world();
      stop_ns[pause_count % kPauses] = now_ns() - start;
      // Held past the pause, until the large objects' pages are swept: a
      // thread that needs pages meanwhile waits for them.
      std::unique_lock<std::mutex> l(large_lock);
      {
        std::lock_guard<std::mutex> s(space_lock);
        // The last collection's sweep is complete before this one reads
        // marks, and before the kind is chosen by what it found live.
        finish_sweep();
        open = !finish && (want == Want::open || (want == Want::automatic && major_due() &&
                                                 live_bytes_last >= kConcurrentLive &&
                                                 concurrent_majors.load(std::memory_order_relaxed)));
        cycle = finish || open || want == Want::major || (want == Want::automatic && major_due()) ? Cycle::major
                                                                                                : Cycle::minor;
        if (open) {
          open_stopped();
          start_background();
        } else {
          collect_stopped();
        }
        restart_the_world_prep();
        gc_phase.fetch_add(1, std::memory_order_seq_cst);
        futex_wake_all(&gc_phase);
        pause_ns[pause_count++ % kPauses] = now_ns() - start;
      }
      if (!open) sweep_large_pending();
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
  rt::have_process_barrier = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  for (Mutator *m = mutators; m; m = m->next)
    if (m != me) unclaim_all_of(m);
  rt::threads_after_fork(me ? me->R : nullptr);
  for (Mutator *m = mutators, *next; m; m = next) {
    next = m->next;
    if (m == me) continue;
    if (m->prev) m->prev->next = m->next; else mutators = m->next;
    if (m->next) m->next->prev = m->prev;
    if (m->block != SIZE_MAX && blocks[m->block].state == B_TAKEN) blocks[m->block].state = B_RECYCLABLE;
    return_buffer(m);
    shared_log.insert(shared_log.end(), m->log.begin(), m->log.end());  // read by the next collection
    hand_over_records(m);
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
  fork_restart();
}

// ------------------------------------------------------------ allocation

// Memory is handed out uncleared (see "Invariants" above).  In the stress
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
    if (blocks[b].released) {
      if (committed_small + committed_large + kBlock > heap_limit) {
        free_blocks.push_back(static_cast<uint32_t>(b));
        return SIZE_MAX;
      }
      blocks[b].released = 0;
      committed_small += kBlock;
    }
    return b;
  }
  if (block_hwm == nblocks || committed_small + committed_large + kBlock > heap_limit) return SIZE_MAX;
  size_t b = block_hwm++;
  committed_small += kBlock;
  blocks[b].live[0] = blocks[b].live[1] = 0;
  return b;
}

// Moves m's buffer to the next hole of its block that can hold `bytes`;
// false when the block has none left.
bool next_hole(Mutator *m, size_t bytes) {
  BlockMeta &meta = blocks[m->block];
  size_t l = m->line;
  while (l < kLinesPerBlock) {
    while (l < kLinesPerBlock && line_live(meta, l)) l++;
    size_t start = l;
    while (l < kLinesPerBlock && !line_live(meta, l)) l++;
    if (l == start) break;
    size_t len = (l - start) * kLine;
    if (len < bytes) continue;
    uintptr_t lo = block_addr(m->block) + start * kLine;
    unpoison(reinterpret_cast<void *>(lo), len);
    fill_junk(lo, len);
    m->R->hp = lo;
    m->R->hp_lim = m->lim = lo + len;
    m->line = l;
    allocated_since.fetch_add(len, std::memory_order_relaxed);
    if (RT_UNLIKELY(mark_state.load(std::memory_order_relaxed) != Marking::idle)) {
      set_fresh(lo, lo + len, true);
      m->black.emplace_back(lo, lo + len);
    }
    return true;
  }
  m->line = kLinesPerBlock;
  return false;
}

bool collection_due() {
  const size_t times = markers_running.load(std::memory_order_relaxed) ? 4 : 1;
  return allocated_since.load(std::memory_order_relaxed) >= times * trigger_bytes ||
         large_taken.load(std::memory_order_relaxed) * kPage >= times * large_trigger_bytes;
}

// Large objects.  Objects of more than 127 granules take a run of whole
// pages of their own.  A thread carves objects of up to kCarveMax pages
// out of a page buffer of its own, [lpage, lend), without a lock, as it
// bumps its buffer of small objects; large_lock is taken once per buffer
// (and for each larger object, which costs far more to fill than the
// lock).  Pages freed by a collection stay with the process and are
// reused, the smallest committed run that fits first; give_back returns
// to the OS only what the coming cycles are not expected to take.

// A run of n pages taken from the free runs or from the untouched end of
// the space, or SIZE_MAX when the limit forbids it.  large_lock held.
size_t take_run(size_t n) {
  auto it = runs_by_size.lower_bound(run_key(0, n, 0));
  if (it == runs_by_size.end() || *it >> 62) it = runs_by_size.lower_bound(run_key(0, n, 1));
  size_t p, len = n;
  uint8_t released = 1;  // the untouched end is not committed yet
  if (it != runs_by_size.end()) {
    p = static_cast<uint32_t>(*it);
    len = free_runs[static_cast<uint32_t>(p)];
    released = pages[p].released;
  } else {
    p = page_hwm.load(std::memory_order_relaxed);
    if (p + n > npages) return SIZE_MAX;
  }
  if (released && committed_small + committed_large + n * kPage > heap_limit) return SIZE_MAX;
  if (it != runs_by_size.end()) {
    remove_free_run(p);
    if (len > n) add_free_run(p + n, len - n, released);
  } else {
    page_hwm.store(p + n, std::memory_order_relaxed);
  }
  if (released) committed_large += n * kPage;
  __atomic_store_n(&pages[p].npages, static_cast<uint32_t>(n), __ATOMIC_RELAXED);
  __atomic_store_n(&pages[p].used, 0, __ATOMIC_RELAXED);
  pages[p].released = 0;
  large_taken.fetch_add(n, std::memory_order_relaxed);
  allocated_since.fetch_add(n * kPage, std::memory_order_relaxed);
  return p;
}

// Gives the unused rest of m's page buffer back to the free runs.
// large_lock held, or the world stopped.
void return_buffer(Mutator *m) {
  if (m->lend > m->lpage) {
    add_free_run(m->lpage, m->lend - m->lpage, 0);
    allocated_since.fetch_sub((m->lend - m->lpage) * kPage, std::memory_order_relaxed);
  }
  m->lpage = m->lend = 0;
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
  if (RT_UNLIKELY(black)) m->black.emplace_back(a, a + bytes);
  __atomic_store_n(&h.used, 1, __ATOMIC_RELEASE);
  return a;
}

void safepoint_now(Mutator *m) {
  if (m && (gc_phase.load(std::memory_order_relaxed) & 1)) park(m);
}

rt_obj *alloc_large(rt_regs *R, size_t bytes, LargeKind kind) {
  Mutator *m = static_cast<Mutator *>(R->heap);
  if (never_fits(bytes)) refuse(R);
  size_t n = (bytes + kPage - 1) / kPage;
  for (int attempt = 0;; attempt++) {
    safepoint_now(m);
    if (n <= kCarveMax && m->lend - m->lpage >= n) {
      size_t p = m->lpage;
      m->lpage += n;
      return reinterpret_cast<rt_obj *>(carve(m, p, n, bytes, kind));
    }
    uint64_t seen = collections.load();
    if (!collection_due() || attempt > 0) {
      std::lock_guard<std::mutex> g(large_lock);
      if (n <= kCarveMax) {
        size_t b = take_run(kBufferPages);
        if (b != SIZE_MAX) {
          return_buffer(m);
          m->lpage = b;
          m->lend = b + kBufferPages;
          size_t p = m->lpage;
          m->lpage += n;
          return reinterpret_cast<rt_obj *>(carve(m, p, n, bytes, kind));
        }
      }
      size_t p = take_run(n);
      if (p != SIZE_MAX) return reinterpret_cast<rt_obj *>(carve(m, p, n, bytes, kind));
    }
    if (attempt > 1) exhausted(bytes);
    collect(seen, attempt > 0 ? Want::major : Want::automatic);  // the second time, everything
  }
}

// Returns to the OS the committed free pages of the large space beyond
// `keep`, from the highest address down.  The world is stopped.
void release_large(size_t keep) {
  size_t free_committed = 0;
  for (auto &[first, n] : free_runs)
    if (!pages[first].released) free_committed += n;
  for (auto it = free_runs.end(); free_committed > keep && it != free_runs.begin();) {
    --it;
    size_t first = it->first, n = it->second;
    if (pages[first].released) continue;
    size_t give = std::min(n, free_committed - keep);
    remove_free_run(first);
    if (give < n) add_free_run(first, n - give, 0);
    add_free_run(first + n - give, give, 1);
    release(reinterpret_cast<void *>(page_addr(first + n - give)), give * kPage);
    committed_large -= give * kPage;
    free_committed -= give;
    it = free_runs.find(static_cast<uint32_t>(first));  // a run starts there still
  }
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

// Reserves the range and its tables for spaces of `space` bytes; false
// (nothing kept) when mmap refuses any of them.
bool reserve_heap(size_t space) {
  size_t total = 2 * space;
  void *raw = reserve(total + kBlock);
  void *map = reserve(space / kGranule);
  void *bm = reserve(space / kBlock * sizeof(BlockMeta));
  void *pm = reserve(space / kPage * sizeof(PageMeta));
  void *gen = reserve(generations_bytes(space));
  if (!raw || !map || !bm || !pm || !gen) {
    if (raw) munmap(raw, total + kBlock);
    if (map) munmap(map, space / kGranule);
    if (bm) munmap(bm, space / kBlock * sizeof(BlockMeta));
    if (pm) munmap(pm, space / kPage * sizeof(PageMeta));
    if (gen) munmap(gen, generations_bytes(space));
    return false;
  }
  small_space = large_space = space;
  nblocks = space / kBlock;
  npages = space / kPage;
  // Aligned on a block so that block arithmetic is masking.
  base = (reinterpret_cast<uintptr_t>(raw) + kBlock - 1) & ~(kBlock - 1);
  large_base = base + small_space;
  heap_end = base + total;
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

// Under an address-space limit the heap takes half of what is left; the
// rest is for what the process maps besides: thread stacks (8 MiB each by
// default), the stack segments of deep evaluation, and the C library's
// allocation arenas (64 MiB of address space each, one per contended
// thread up to eight per processor): a dozen threads evaluating deeply
// under a 4 GiB limit need more than a quarter of it.  A range mmap
// refuses is halved until it is granted.
void init_heap() {
  size_t left = address_space_left();
  size_t space = kSpace;
  if (left != SIZE_MAX && footprint(space) > left / 2)
    space = std::max(kLeastSpace, left / 2 / footprint(1 << 20) * (1 << 20));
  while (!reserve_heap(space)) {
    if (space / 2 < kLeastSpace)
      rt::fatal("cannot reserve address space for the heap: even %zu bytes were refused%s", footprint(space),
                left != SIZE_MAX ? " (the address-space limit, ulimit -v, leaves too little)" : "");
    space = space / 2 / kBlock * kBlock;
  }
}

}  // namespace

// ------------------------------------------------------------ interface

namespace rt {

void heap_init() {
  init_heap();
  init_stop_signal();
  pthread_atfork(fork_prepare, fork_parent, fork_child);
}

bool have_process_barrier;

void process_barrier() {
  if (have_process_barrier && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
    rt::fatal("membarrier failed (%s)", strerror(errno));
  if (!have_process_barrier) std::atomic_thread_fence(std::memory_order_seq_cst);
}

// OUTSIDE -> RUNNING, for a call of the C interface; see the state machine.
void heap_inside(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  for (;;) {
    uint32_t st = m->state.load(std::memory_order_relaxed);
    if (st == OUTSIDE) {
      enter_running(m);
      return;
    }
    if (st == ASKED) {
      answer_ask(m);
    } else if (st == SNAPPED) {
      // SNAPPED turns OUTSIDE before the collection ends.  Looks at the
      // state again as soon as gc_phase moves: the next collection may ask
      // the thread before it wakes, and it must answer while it waits (a
      // signal may not reach a thread sleeping in the futex).  The state
      // is read again after the phase: had that collection ended and the
      // next begun in between, the phase read is the next one's, which
      // may be asking this very thread, and waiting for its end would
      // wait for ever.
      uint32_t v = gc_phase.load(std::memory_order_acquire);
      if (m->state.load(std::memory_order_acquire) != SNAPPED) continue;
      if (v & 1) futex_wait(&gc_phase, v);
    } else {
      return;  // RUNNING, SAFE, PARKED: not outside
    }
  }
}

rt_regs *enter_if_attached() { return self_mutator ? rt_enter() : nullptr; }

// A thread that the open marking's snapshot left out (it waited) and that
// runs again before the finish: everything it holds is recorded, as its
// stack would have been scanned, before it can store any of it into an
// object the markers have read.  It is still inside the wait that
// published its boundary, so its roots are those the collector reads.
void heap_woken(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  if (!m || !m->unscanned.exchange(false, std::memory_order_relaxed)) return;
  auto record = [m](rt_word w) {
    if (in_heap(w)) m->overwritten.push_back(w);
  };
  each_root_of(m, record, record);
}

void mark_concurrently(bool on) { concurrent_majors.store(on, std::memory_order_relaxed); }

uint64_t last_marking_ns() {
  std::lock_guard<std::mutex> g(background.m);
  return background.mark_ns;
}

void hold_marking(bool hold) {
  std::lock_guard<std::mutex> g(background.m);
  background.held += hold ? 1 : -1;
  background.cv.notify_all();
}

void heap_exclusive(void (*fn)(void *), void *ctx) {
  std::lock_guard<std::mutex> c(collect_lock);
  fn(ctx);
}

void heap_attach(rt_regs *R, bool holds) {
  auto *m = new Mutator;
  m->R = R;
  m->holds = holds;
  R->heap = m;
  pthread_attr_t attr;
  void *lo = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &lo, &size);
    pthread_attr_destroy(&attr);
  }
  if (!lo) rt::fatal("cannot find the thread's stack");
  m->stack_lo = reinterpret_cast<uintptr_t>(lo);
  m->stack_hi = reinterpret_cast<uintptr_t>(lo) + size;
  m->os = pthread_self();
  // A thread that blocks the stop signal would hold collections up while
  // it is outside the runtime (a program may block every signal before it
  // starts its threads).
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, stop_signal);
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  // Attaching waits for a collection under way, and is not RUNNING until
  // it is listed: the collector never waits for a thread it cannot see.
  rt::heap_enter_safe(R);
  {
    std::lock_guard<std::mutex> g(mutators_lock);
    m->next = mutators;
    if (mutators) mutators->prev = m;
    mutators = m;
  }
  self_mutator = m;
  resume(m);
}

void heap_detach(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  if (!m) return;
  rt::heap_enter_safe(R);
  {
    // No collection runs meanwhile (it holds mutators_lock): what the
    // thread logged goes to the shared log as it leaves the list.
    std::lock_guard<std::mutex> g(mutators_lock);
    {
      std::lock_guard<std::mutex> l(log_lock);
      shared_log.insert(shared_log.end(), m->log.begin(), m->log.end());
      hand_over_records(m);
    }
    if (m->prev) m->prev->next = m->next; else mutators = m->next;
    if (m->next) m->next->prev = m->prev;
  }
  {
    // Its buffer's block goes back to the lists after the next sweep.  A
    // collection that ran since the thread left the list made the block
    // pending: it is swept first (by this thread, or the one sweeping it).
    if (m->block != SIZE_MAX) settle_block(block_addr(m->block));
    std::lock_guard<std::mutex> g(space_lock);
    if (m->block != SIZE_MAX && blocks[m->block].state == B_TAKEN) blocks[m->block].state = B_RECYCLABLE;
  }
  {
    std::lock_guard<std::mutex> g(large_lock);
    return_buffer(m);
  }
  self_mutator = nullptr;
  R->heap = nullptr;
  if (m->snap) munmap(m->snap, m->snap_cap);
  delete m;
}

// A collection began as the thread was about to run again: it is SAFE
// again (its publication still holds) until the collection ends.
void heap_wait_to_run(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  do {
    m->state.store(SAFE, std::memory_order_release);
    wait_for_collection_end();
  } while (heap_run_sees_collection(m->state));
}

rt_regs *heap_running() {
  Mutator *m = self_mutator;
  return m && m->state.load(std::memory_order_relaxed) == RUNNING ? m->R : nullptr;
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

rt_obj *alloc_region_block(rt_regs *R, size_t nwords) {
  return alloc_large(R, nwords * sizeof(rt_word), L_REGION);
}

int create_thread(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg) {
  return pthread_create(t, a, fn, arg);
}

rt_regs *new_regs() {
  auto *R = static_cast<rt_regs *>(calloc(1, sizeof(rt_regs)));
  if (!R) rt::fatal("heap exhausted (register table)");
  return R;
}
void free_regs(rt_regs *R) { free(R); }

void note_dirtied(rt_regs *R, rt_obj *v) { append_record(R, &Mutator::dirtied, shared_dirtied, v); }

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
    "  .hidden rt_heap_safepoint_slow\n"
    COLLECTOR_ENTRY(rt_heap_safepoint_slow, rt_heap_safepoint_from));
#undef COLLECTOR_ENTRY

namespace {

// The thread is inside a collector entry, entered at `entry`.  An entry
// entered again meanwhile (a finalizer that allocates, run by the
// collection this one asked for) scans from its own, deeper entry.
struct Entered {
  Mutator *m;
  uintptr_t outer;
  Entered(Mutator *m, uintptr_t entry) : m(m), outer(m ? m->entry : 0) {
    if (m) m->entry = entry;
  }
  ~Entered() {
    if (m) m->entry = outer;
  }
};

}  // namespace

namespace {

// The latest figures of one of the pause rings.  A collection holds
// collect_lock while it waits for every running thread to stop, so a
// running thread waits for that lock in a safe region.
size_t latest_pauses(const uint64_t *ring, uint64_t *ns, size_t max) {
  rt::SafeRegion safe;
  std::lock_guard<std::mutex> g(collect_lock);
  size_t n = std::min({max, pause_count, kPauses});
  for (size_t k = 0; k < n; k++) ns[k] = ring[(pause_count - n + k) % kPauses];
  return n;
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
  // The stress setting interleaves the two kinds: every fourth of its
  // collections is major and marks with the program running, so that the
  // program runs with the snapshot barrier on while markers read the heap.
  if (stress_every && ++m->stress % stress_every == 0)
    collect(collections.load(), stress_collections++ % 4 == 3 ? Want::open : Want::minor);
  safepoint_now(m);
  R->alloc_bytes += nwords * sizeof(rt_word);
  if (bytes > 127 * kGranule) return alloc_large(R, bytes, L_OBJECT);
  for (int attempt = 0;;) {
    if (m->lim - R->hp >= bytes || (m->block != SIZE_MAX && next_hole(m, bytes))) {
      rt_word p = R->hp;
      R->hp = p + bytes;
      __atomic_store_n(&omap[(p - base) / kGranule], static_cast<uint8_t>(bytes / kGranule), __ATOMIC_RELEASE);
      // In stress mode every allocation comes here, to be counted.
      R->hp_lim = stress_every ? R->hp : m->lim;
      return reinterpret_cast<rt_obj *>(p);
    }
    uint64_t seen = collections.load();
    // The blocks the last collection left to sweep come first: the thread
    // sweeps the next one itself (without the lock), until one has room.
    const bool may_take = !collection_due() || attempt > 0;
    size_t b = may_take ? take_pending() : SIZE_MAX;
    {
      std::lock_guard<std::mutex> g(space_lock);
      if (m->block != SIZE_MAX && blocks[m->block].state == B_TAKEN) blocks[m->block].state = B_FULL;
      m->block = SIZE_MAX;
      if (may_take) {
        if (b == SIZE_MAX) b = take_block();
        else blocks_taken++;
        if (b != SIZE_MAX) {
          if (m->took_in != collections.load(std::memory_order_relaxed)) {
            m->took_in = collections.load(std::memory_order_relaxed);
            allocating_threads++;
          }
          blocks[b].state = B_TAKEN;
          young_blocks.push_back(static_cast<uint32_t>(b));  // swept by the next minor collection
          m->block = b;
          m->line = 0;
          continue;
        }
      }
    }
    if (attempt++ > 1) exhausted(bytes);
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
  if (nwords > 127 * 2) return rt_alloc_large_atomic(R, nbytes);
  return rt_alloc(R, nwords);
}

// The check inline, the stop in the entry (a tail call: no frame between).
void rt_heap_safepoint(rt_regs *R) { rt::heap_safepoint(R); }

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
// snapshot barrier (internal.h).
__attribute__((used, visibility("hidden"))) void rt_heap_open_marking_from(rt_word, rt_word, uintptr_t entry) {
  rt_init();
  Entered in(self_mutator, entry);
  rt::Inside call;
  collect(collections.load(), Want::open);
}

// The snapshot barrier: while marking is open, the reference a store is
// about to overwrite is recorded (any word: one that names no object is
// dropped when the records are drained).
void updateRemembSetPushClosure_(rt_regs *R, rt_word overwritten) {
  if (__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) == 0 || !in_heap(overwritten)) return;
  append_record(R, &Mutator::overwritten, shared_overwritten, overwritten);
}

// The barrier's slow path: o is in the heap and may be old.  A large
// object made while marking is open is marked from the start, so that
// markers never read it while its maker writes it: its mark stays.
static __attribute__((noinline)) void remember_slow(rt_regs *R, rt_obj *o) {
  // A block left to sweep still holds the last collection's marks: a young
  // object it found is marked there, but becomes a survivor (no mark) when
  // swept.  Taking that mark now would have the sweep drop the object.
  settle_block(reinterpret_cast<uintptr_t>(o));
  if (!is_marked(o)) return;  // young, a survivor, logged already
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (!in_small(a) && __atomic_load_n(&pages[(a - large_base) / kPage].fresh, __ATOMIC_RELAXED)) return;
  // Other threads may store the descriptor meanwhile (a variable's dirty
  // mark): read once, atomically.
  const rt_info *i = reinterpret_cast<const rt_info *>(rt::atom(o->info).load(std::memory_order_relaxed)) - 1;
  if (i->kind == RT_ARRAY || i->kind == RT_SMALLARRAY) {
    // An array keeps its mark: it is read by its cards, all dirty now, and
    // listed at the next collection (the log takes it there).
    if (i->kind == RT_ARRAY) memset(rt_array_cards(rt_ref(o, 0)), 1, rt_array_of(rt_ref(o, 0))->card_bytes);
    if (!dirty_array_state(i)) rt::atom(o->info).store(RT_DESC(*settled_array_state(i, true)));
  } else if (!take_mark(o)) {
    return;  // another thread logged it first
  }
  append_record(R, &Mutator::log, shared_log, o);
}

// Most calls find the object young or logged already: that answer costs a
// map byte, without the slow path's frame.
void rt_remember(rt_regs *R, rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (!in_heap(a)) return;  // static
  if (in_small(a) && rt_young_small(o)) return;
  remember_slow(R, o);
}

__attribute__((used, visibility("hidden"))) void rt_heap_safepoint_from(rt_regs *R, rt_word, uintptr_t entry) {
  auto *m = R ? static_cast<Mutator *>(R->heap) : self_mutator;
  if (!m || m->state.load(std::memory_order_relaxed) != RUNNING) return;
  Entered in(m, entry);
  safepoint_now(m);
}

// The calling thread's register table.  The first call attaches the
// thread; the first on a thread of the C interface makes it a mutator for
// good.
rt_regs *rt_self(void) {
  Mutator *m = self_mutator;
  if (RT_LIKELY(m && m->holds)) return m->R;
  if (!m) {
    rt_init();
    rt::attach_thread(nullptr);
    m = self_mutator;
  } else if (m->calls == 0) {
    rt::heap_inside(m->R);
  }
  m->holds = true;
  return m->R;
}

// A thread attached here is running until its outermost call ends.
rt_regs *rt_enter(void) {
  Mutator *m = self_mutator;
  if (RT_LIKELY(m != nullptr)) {
    if (m->holds) return m->R;
    if (m->calls++ == 0) {
      if (RT_LIKELY(m->state.load(std::memory_order_relaxed) == OUTSIDE)) enter_running(m);
      else rt::heap_inside(m->R);
    }
    return m->R;
  }
  rt_init();
  rt::attach_thread(nullptr);
  self_mutator->calls = 1;
  return self_mutator->R;
}

void rt_leave(rt_regs *R) {
  auto *m = static_cast<Mutator *>(R->heap);
  if (!m->holds && --m->calls == 0) m->state.store(OUTSIDE, std::memory_order_release);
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
  if (factor > 0.1) growth = factor;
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
  // swept right after the pause (large_lock is held until then).
  sweep_rest(true);
  { std::lock_guard<std::mutex> l(large_lock); }
  std::lock_guard<std::mutex> g(space_lock);
  s->collections = collections.load();
  s->live_bytes = live_small_total + static_cast<size_t>(live_small_change.load()) + live_large_last;
  s->committed_bytes = committed_small + committed_large;
  s->trigger_bytes = trigger_bytes;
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

