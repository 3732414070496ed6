// What the collector's files share: collector.cpp (the handshake and the
// collection), allocation.cpp, marking.cpp, sweeping.cpp and barriers.cpp.
// The layout of the address space, the tables that describe it, the state
// one collection hands to the next and the mutators' records are declared
// here, once; each file keeps its own helpers to itself.
//
// The runtime's own heap: thread-local bump allocation into the free lines
// of blocks, a large-object space of whole pages, and a parallel
// mark-region collector that stops the world by handshake.
// docs/architecture.md ("Heap") is the map; the invariants the code keeps
// are written beside it here.
//
// Address space.  The heap is one range, laid out at start-up, so "is
// this word in the heap?" is one compare:
//
//   base                          base + small_space             end
//   | small space: 32 KiB blocks  | large space: 4 KiB pages       |
//   |   of 128 lines of 256 bytes |   one run of pages per object  |
//
// Each space is 32 GiB, reserved whole, unless the process's address-space
// limit (RLIMIT_AS) calls for less: then each space is as large as what
// the limit leaves, and each maps its part of the range a piece at a time
// as it grows (small_mapped, large_mapped; allocation.cpp, "address
// space"), so that either may take what the other does not use.  The
// tables that describe the range are reserved whole at start-up.
//
// The object map.  One byte per 16-byte granule of the small space:
//   0             no object starts here
//   1..127        an object starts here and is that many granules long
//   | 0x80        ... and the running collection has marked it
// The allocation fast path (rt_alloc in quon/rt/core.h) writes the byte.  The
// map is at once the oracle that turns an ambiguous word into an object
// (any word pointing into an object, tagged or not, finds its start by
// looking back at most kSmallGranules), the mark bits, and the source of the
// line marks: a line is live when a marked object covers part of it.
// Objects larger than kSmallGranules (2032 bytes) live in the large space,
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
//     unswept (see sweeping.cpp): each is swept once, by a sweeper ahead
//     or by whoever needs it first, and every one is swept before the next
//     collection marks.

#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <signal.h>
#include <pthread.h>
#include <sched.h>
#include <sys/auxv.h>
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

#include "base.h"
#include "blocking.h"
#include "evaluation.h"
#include "internal.h"
#include "layout.h"
#include "policy.h"
#include "roots.h"
#include "stack.h"
#include "thread.h"
#include "quon/rt/core.h"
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

namespace gc {

struct Mutator;  // mutators.h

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
// The largest object of the small space (RT_SMALL_WORDS, quon/rt/core.h),
// in granules and bytes: its map byte's length bits hold it.
constexpr size_t kSmallGranules = RT_SMALL_WORDS * sizeof(rt_word) / kGranule;
constexpr size_t kSmallBytes = kSmallGranules * kGranule;
static_assert(kSmallBytes == RT_SMALL_WORDS * sizeof(rt_word) && kSmallGranules < kMarked);
// Eight map bytes read as one word: the lengths, without the marks.
constexpr uint64_t kLengths = 0x7F7F7F7F7F7F7F7Fu;
// A thread's page buffer of large objects, and the largest it serves.
constexpr size_t kBufferPages = 64;  // 256 KiB
constexpr size_t kCarveMax = 16;     // 64 KiB

[[noreturn]] inline void exhausted(size_t bytes) { rt::fatal("heap exhausted (allocating %zu bytes)", bytes); }

inline size_t heap_limit = SIZE_MAX;  // bytes the heap may take from the OS; none by default
inline size_t small_space, large_space;  // bytes of each space, fixed at start-up (init_heap)

// A single request that no collection could ever make room for: larger
// than the large-object space, or than the heap's limit.  It raises the
// heap-overflow exception, which a program can catch; running out of room
// for requests that could fit ends the process (exhausted).
[[noreturn]] inline void refuse(rt_regs *R) { rt::raise(R, RT_EXC(rt_exc_heap_overflow), false); }
inline bool never_fits(size_t bytes) { return bytes > large_space || bytes > __atomic_load_n(&heap_limit, __ATOMIC_RELAXED); }

// Address space taken from the OS up front; pages are committed as they
// are first touched.  Null when mmap refuses.
inline void *reserve(size_t bytes) {
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// Under an address-space limit the heap's range is claimed as it grows
// (allocation.cpp, "address space"): set at start-up.  space_short: the
// limit refused a space room at its last claim, so an allocation that
// finds no room collects once more before it gives up (what one space
// freed, the other then claims).
inline bool claiming;
inline std::atomic<bool> space_short{false};

// Gives pages back to the OS; they read as zeros when touched again.
// Under an address-space limit they are unmapped, and claimed again
// before they are handed out.
inline void release(void *p, size_t bytes) {
  if (claiming) munmap(p, bytes);
  else madvise(p, bytes, MADV_DONTNEED);
}

inline void poison(void *p, size_t bytes) {
#if HEAP_ASAN
  ASAN_POISON_MEMORY_REGION(p, bytes);
#else
  (void)p, (void)bytes;
#endif
}
inline void unpoison(void *p, size_t bytes) {
#if HEAP_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
  (void)p, (void)bytes;
#endif
}

// The time of a clock (monotonic by default; the thread's processor time
// for the sweepers' account) in nanoseconds.
inline uint64_t clock_ns(clockid_t clock = CLOCK_MONOTONIC) {
  timespec t;
  clock_gettime(clock, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// A wait for another thread to move on: a spin, then yields, then short
// sleeps (on a loaded machine the thread waited for may have no processor).
inline void backoff(unsigned spins) {
  if (spins < 128) {
    __builtin_ia32_pause();
  } else if (spins < 1024) {
    sched_yield();
  } else {
    timespec ts = {0, 50000};
    nanosleep(&ts, nullptr);
  }
}

inline void futex_wait(std::atomic<uint32_t> *a, uint32_t v) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
}
inline void futex_wake_all(std::atomic<uint32_t> *a) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// ------------------------------------------------------------ the spaces

// Fixed at start-up (init_heap).
inline size_t nblocks, npages;  // blocks of the small space, pages of the large one
inline uintptr_t base, large_base, heap_end;
inline uint8_t *omap;  // one byte per granule of the small space

// Bytes of each space mapped, from its start: the whole of it unless an
// address-space limit has it claimed as it grows (written under
// space_lock and large_lock respectively).
inline size_t small_mapped, large_mapped;

inline bool in_heap(uintptr_t a) { return a - base < small_space + large_space; }
inline bool in_small(uintptr_t a) { return a - base < small_space; }

enum BlockState : uint8_t { B_UNUSED, B_FREE, B_RECYCLABLE, B_FULL, B_TAKEN };

struct BlockMeta {
  uint64_t live[2];   // line marks of the last collection
  // Lines handed out while marking is open ("fresh"): their objects count
  // as marked, and markers never read them (see fresh_object).  Set before
  // the hole is handed out, cleared by the block's sweep after the finish
  // (see fresh_pending).
  uint64_t fresh[2];
  // The marking (clear_epoch) whose snapshot cleared this block's marks;
  // kClearing while a thread clears them (see clear_block).
  uint32_t cleared;
  BlockState state;
  uint8_t released;   // given back to the OS while free
};
inline BlockMeta *blocks;

inline uintptr_t block_addr(size_t b) { return base + b * kBlock; }
inline bool line_live(const BlockMeta &m, size_t l) { return (m.live[l >> 6] >> (l & 63)) & 1; }

// Large space: one entry per page.  [0, page_hwm) is cut into runs:
// objects, free runs and the threads' page buffers (see "Large objects"
// in allocation.cpp).  The first page of a run holds the run's length; the first page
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
inline PageMeta *pages;
inline uintptr_t page_addr(size_t p) { return large_base + p * kPage; }

// Large-object kinds: ordinary objects, objects never scanned, and the
// blocks of compact regions (only their private header is scanned).
enum LargeKind : uint8_t { L_OBJECT = 1, L_ATOMIC, L_REGION };

// Global state, guarded by space_lock: the block lists.
inline std::mutex space_lock;
// Process-lifetime tables are never destroyed: threads may still run
// while the process exits.
inline std::vector<uint32_t> &recyclable = *new std::vector<uint32_t>, &free_blocks = *new std::vector<uint32_t>;
inline size_t block_hwm;                      // blocks ever handed out

// The free runs of the large space, guarded by large_lock: by first page
// (coalesced with their neighbours as the sweep frees pages) and by a key
// that orders them committed ones first, then by length, then by address,
// so that the smallest committed run that fits comes first, and a run
// given back to the OS is taken only when no committed one fits.  A run's
// pages are all committed or all given back (its first page says which);
// free_committed counts the committed ones.
inline std::mutex large_lock;
inline std::map<uint32_t, uint32_t> &free_runs = *new std::map<uint32_t, uint32_t>;
inline std::set<uint64_t> &runs_by_size = *new std::set<uint64_t>;
inline size_t free_committed;
inline std::atomic<size_t> page_hwm{0};  // pages ever handed out (written under large_lock)
// The runs handed out since the large space's last sweep (first page,
// pages), guarded by large_lock: at a minor collection every other large
// object is old, so its sweep reads these runs' pages alone.
inline std::vector<std::pair<uint32_t, uint32_t>> &young_runs = *new std::vector<std::pair<uint32_t, uint32_t>>;

inline uint64_t run_key(size_t first, size_t n, uint8_t released) {
  return uint64_t{released} << 62 | uint64_t{n} << 32 | first;
}
inline void add_free_run(size_t first, size_t n, uint8_t released) {
  PageMeta &h = pages[first];
  __atomic_store_n(&h.npages, static_cast<uint32_t>(n), __ATOMIC_RELAXED);
  __atomic_store_n(&h.used, 0, __ATOMIC_RELAXED);
  h.released = released;
  free_runs[static_cast<uint32_t>(first)] = static_cast<uint32_t>(n);
  runs_by_size.insert(run_key(first, n, released));
  if (!released) free_committed += n;
}
inline void remove_free_run(size_t first) {
  auto it = free_runs.find(static_cast<uint32_t>(first));
  runs_by_size.erase(run_key(first, it->second, pages[first].released));
  if (!pages[first].released) free_committed -= it->second;
  free_runs.erase(it);
}
inline void clear_free_runs() {
  free_runs.clear();
  runs_by_size.clear();
  free_committed = 0;
}
// Bytes taken from the OS (written under space_lock and large_lock
// respectively; the limit's check adds both).
inline std::atomic<size_t> committed_small{0}, committed_large{0};

// What the policy (policy.h) is told of each cycle: the bytes handed out
// since the last collection, the threads that took a block and the blocks
// they took, and the pages of the large space handed out.
inline std::atomic<size_t> allocated_since{0};
inline size_t allocating_threads;  // threads that took a block since the last collection
inline size_t blocks_taken;        // blocks handed out since the last collection
inline std::atomic<size_t> large_taken{0};  // pages of the large space handed out since the last collection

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
inline uint8_t *survivors;       // one bit per granule of the small space, at object starts
inline uint32_t *block_bytes;    // per block: the live bytes its last sweep found
inline uint8_t *block_flags;     // per block: kHasSurvivors, kQueued
constexpr uint8_t kHasSurvivors = 1, kQueued = 2;
inline uint8_t *sweep_state;     // per block: where it stands in the pending sweep (see sweeping.cpp)
enum class Cycle { minor, major };
inline Cycle cycle = Cycle::major;  // of the running collection
inline size_t live_small_total;     // the sum of block_bytes
inline uint64_t majors;             // major collections so far
inline uint64_t last_major_at;      // the collection count when the last major one ended
inline std::vector<uint32_t> &young_blocks = *new std::vector<uint32_t>;  // taken since the last collection
inline std::vector<uint32_t> &survivor_blocks = *new std::vector<uint32_t>;  // left holding survivors
inline std::vector<rt_obj *> &old_arrays = *new std::vector<rt_obj *>;   // old arrays that were ever mutable

// ---------------------------------------- marking while the program runs
//
// A major collection may leave marking open between two pauses: the
// first takes the snapshot (every mark cleared, the roots' objects marked
// and queued), the program runs on while the markers drain the queue (see
// Background in collector.cpp), the second finishes (what the program
// recorded meanwhile, then everything a major collection does after its
// first marking).  A minor collection may too (open_stopped says how it
// differs: its marks stay, and its snapshot queues the remembered set);
// its finish is a minor collection's.  The protocol's states:
//
//   idle       no marking open; nonmoving_write_barrier_enabled is 0
//   marking    the snapshot is taken; the flag is 1: every overwrite of a
//              reference first records the reference it overwrites
//              (updateRemembSetPushClosure_), the lines of every hole a
//              thread takes are fresh, and its objects count as marked, as
//              does every new large object (listed)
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
inline std::atomic<Marking> mark_state{Marking::idle};
inline bool snapshot_scan = false;  // scan_roots reads the stacks of idle threads too (the snapshot)

// Whether an object of the small space is young: it starts in a line that
// was free when its block was last swept.  Valid from one sweep of the
// block to the next (the sweep itself reads the line marks it replaces).
inline bool young(uintptr_t a) {
  if (!in_small(a)) return false;
  size_t off = a - base;
  return !line_live(blocks[off / kBlock], (off % kBlock) / kLine);
}

inline std::mutex collect_lock;            // one collection at a time

inline std::atomic<uint64_t> collections{0};
inline std::atomic<uint64_t> stress_every{0};  // 0: off
inline std::atomic<bool> verify_after{false};

#ifdef QUON_HEAP_STRESS
inline const bool stress_init = [] {
  stress_every = QUON_HEAP_STRESS;
  verify_after = true;
  return true;
}();
#endif

// -------------------------------------------------------------- roots

// Ranges of memory that the runtime owns outside the heap and that hold
// references: scanned word by word, each word taken as a possible
// reference.  Keyed by start address.
inline std::mutex roots_lock;
inline std::map<uintptr_t, size_t> &root_ranges = *new std::map<uintptr_t, size_t>;
// Hooks, filled by other parts of the runtime while they load: one list
// of each kind, made on first use (before any static constructor of the
// collector's files might have run).
template <class Hook>
inline std::vector<Hook> &hooks() {
  static auto *v = new std::vector<Hook>;
  return *v;
}
template <class Hook>
inline void add_hook(const Hook &h) {
  std::lock_guard<std::mutex> g(roots_lock);
  hooks<Hook>().push_back(h);
}
inline auto &root_scanners = hooks<rt::RootScanner>;
inline auto &finalize_scanners = hooks<rt::FinalizeScanner>;
inline auto &weak_sweepers = hooks<rt::WeakSweeper>;
inline auto &ephemeron_scanners = hooks<rt::EphemeronScanner>;

struct Finalizer {
  rt_obj *obj;
  void (*fn)(void *obj, void *data);
  void *data;
};
inline std::mutex finalizers_lock;
inline std::vector<Finalizer> &finalizers = *new std::vector<Finalizer>;  // registered, object not yet found dead
inline std::vector<Finalizer> &ready = *new std::vector<Finalizer>;  // object found dead: run after the collection

// ---------------------------------------------------------- markers
// (marking.cpp)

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
  size_t scanned = 0;  // bytes of the objects it read in this collection (for the policy)
};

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
inline Workers &workers = *new Workers;
inline unsigned wanted_markers = 0;  // 0: as many as the work can use, one per processor at most

// Runs job(0..n-1) on the collector (0) and n-1 helpers, or fewer where
// the system refuses helpers; gather_markers starts them, and says how
// many of n can run.
void run_parallel(unsigned n, void (*job)(unsigned));
unsigned gather_markers(unsigned n);
// Helpers pay for themselves only on enough work (marking.cpp).
unsigned markers_for(size_t bytes);
// Objects promoted that must be logged, once the sweep is over.
void record_promoted();

// ------------------------------------------------------------ sweeping
// (sweeping.cpp)

// The per-block state (sweep_state), moved by compare-and-swap:
//   SETTLED  swept, and listed or taken by a thread (or not pending at all)
//   UNSWEPT  pending; its marks are the last collection's
//   SWEEPING a thread sweeps it now: a RUNNING thread, which never stops
//            for a collection or a fork in between, or a sweeper of the
//            collector's own with the block in hand (sweeping_ahead)
//   SWEPT    swept on demand, not yet listed: the cursor lists it
//   UNSWEPT -> SWEEPING -> SETTLED (the cursor, the pause) or SWEPT (on demand)
//   SWEPT -> SETTLED  the cursor, or the pause
// A collection or a fork stops the world only once no thread is RUNNING
// and no sweeper holds a block (wait_for_sweepers), so it never finds a
// block SWEEPING.
enum : uint8_t { SETTLED, UNSWEPT, SWEEPING, SWEPT };

// Sweeping ahead.  Right after a collection restarts the world, threads
// of the collector's own (at a low priority) sweep the blocks it left and
// list them, ahead of the allocating threads, which then find swept
// blocks on the lists, and of the next collection, which then finds
// nothing left to sweep.  Their handshake with collections and forks is
// a count of the sweepers holding blocks, against gc_phase: a sweeper
// adds itself, then loads gc_phase, and backs off while it is odd; the
// collector makes gc_phase odd, then waits until the count is 0 (both
// sequentially consistent: one of the two sees the other).  A sweeper
// holds its blocks from the cursor's hand-out to their listing, so a
// pause never finds a block half swept or swept but not listed.  No
// sweeper runs while marking is open: the snapshot's pause completes the
// last sweep and leaves nothing pending until the finish.
inline std::atomic<uint32_t> sweeping_ahead{0};
// A sweeper's hold on the blocks it takes: true once counted while
// gc_phase is even; false, once the collection or fork under way has
// ended, when it was odd (then try again).  A thread that is not RUNNING
// (one detaching) sweeps under the same hold.
bool take_hand();
void drop_hand();
// The blocks with room that the sweepers swept since the last pause
// (space_lock; their number readable without it): the allocating threads
// take them before the cursor's, and the pause lists what is left of them
// with the rest (a block on it is SETTLED).
inline std::vector<uint32_t> &swept_ahead = *new std::vector<uint32_t>;
inline std::atomic<size_t> ahead_listed{0};
size_t take_ahead();  // space_lock held: one of them, or SIZE_MAX
void wait_for_sweepers();  // in a pause or a fork, gc_phase odd
void start_sweepers();     // once the world runs again, blocks pending
void sweepers_after_fork();  // the child has none

// Who swept a pending block, counted for the benchmarks (rt::sweep_counts).
enum SweptBy : uint8_t { BY_ALLOCATION, BY_DEMAND, BY_ASKING, BY_PAUSE, BY_AHEAD, kSweptBy };
inline std::atomic<uint64_t> swept_blocks[kSweptBy];

inline std::atomic<size_t> sweep_next{0};
inline std::atomic<size_t> swept_bytes{0};  // live bytes the sweep found in the blocks it swept
inline std::atomic<int64_t> live_small_change{0};
inline std::vector<uint32_t> &sweep_list = *new std::vector<uint32_t>;  // the blocks to sweep
// The pending sweep: sweep_list[0, pending_count) was left by the last
// collection, of the kind sweep_minor says; the cursor hands them out.
inline size_t pending_count;
inline bool sweep_minor;
inline std::atomic<size_t> pending_next{0};
inline std::atomic<size_t> pending_swept{0};  // of them, swept
inline size_t live_large_last;  // the live bytes of large objects, from the last sweep of their pages

inline std::atomic_ref<uint8_t> sweep_of(size_t b) { return std::atomic_ref<uint8_t>(sweep_state[b]); }

// Sweeps block b now if its sweep is pending (settle_block).
void settle_block_slow(size_t b);

// Whoever must read the marks or map of the block holding a as they
// will be sweeps it first.
inline void settle_block(uintptr_t a) {
  if (!in_small(a)) return;
  size_t b = (a - base) / kBlock;
  uint8_t s = sweep_of(b).load(std::memory_order_acquire);
  if (RT_UNLIKELY(s == UNSWEPT || s == SWEEPING)) settle_block_slow(b);
}

void collect_held();
void sweep_rest(bool settled);
void choose_sweep(bool more);
size_t take_pending();
void sweep_large_pending();
void leave_pending();
void finish_sweep();

inline size_t minor_work;  // the live bytes the last minor collection swept: what the next one may mark
inline size_t pages_taken;  // pages of the large space the cycle before the pause took

// The pause is over, its large objects not swept yet: the sweep runs once
// the world runs again, holding large_lock from the pause until it is done
// (sweep_large_pending), and reads a large object's mark as its liveness.
// Whoever takes a large object's mark outside a pause (the barrier, which
// logs an old object by taking its mark) waits for that sweep first, or
// the sweep would free the object it just logged.
inline std::atomic<bool> large_pending{false};
inline void settle_large() {
  if (RT_UNLIKELY(large_pending.load(std::memory_order_acquire))) std::lock_guard<std::mutex> g(large_lock);
}

// -------------------------------- the object map and marks (marking.cpp)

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
inline Pool &pool = *new Pool;
// The object holding address a, or null: a must point at or into an
// object the map knows.
inline rt_obj *object_at(uintptr_t a, bool interior) {
  if (!in_heap(a)) return nullptr;
  if (in_small(a)) {
    size_t g = (a - base) / kGranule;
    size_t first = g - (g % kGranulesPerBlock);
    if (!interior) {
      uint8_t b = __atomic_load_n(&omap[g], __ATOMIC_RELAXED);
      return b ? reinterpret_cast<rt_obj *>(base + g * kGranule) : nullptr;
    }
    size_t lo = g >= first + kSmallGranules ? g - kSmallGranules : first;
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
// The marks of a marking that runs with the program are cleared block by
// block after its snapshot's pause, not in it: each marking opened has an
// epoch of its own (clear_epoch, never reused), and a block whose
// `cleared` is not that epoch still holds the last collection's marks
// (which say "old").  While `clearing`, from the snapshot until the
// markers' leader has cleared every block (clear_blocks), whoever sets,
// reads or takes a mark in a block clears that block first: the pause's
// roots (visit, marking.cpp, with `concurrent` set from the start of the
// snapshot), and the generational barrier's slow path (rt_remember).  The
// barrier's inline test may read a mark left from before, and then takes
// the slow path, which clears the block and finds the object unmarked.
// No other reader of marks runs meanwhile: sweeping is complete before the
// snapshot, and the markers start once clear_blocks is done.
inline uint32_t clear_epoch;
inline std::atomic<bool> clearing{false};
constexpr uint32_t kClearing = UINT32_MAX;
void clear_block_slow(size_t b);
inline void clear_block(uintptr_t a) {
  if (!RT_UNLIKELY(clearing.load(std::memory_order_acquire)) || !in_small(a)) return;
  size_t b = (a - base) / kBlock;
  if (std::atomic_ref<uint32_t>(blocks[b].cleared).load(std::memory_order_acquire) != clear_epoch) clear_block_slow(b);
}

// True while the markers run with the program (between the snapshot's
// pause and the finish's): they then read no object of a fresh line and
// store into no object (an array's cards and descriptor, a variable's
// dirty mark are left to the finish and the next collection); and in the
// snapshot's pause from the start of its marking, whose roots' blocks are
// cleared as they are marked (clear_block).  Written before the markers
// start and after they end (the workers' lock orders it).
inline bool concurrent;
// Sets the mark of o; true if this call set it.
// Looks before it writes: an object that many others refer to (a shared
// constant, a common tail) is found marked by a plain read, without every
// marker taking its map line exclusively in turn.  The mark is a plain
// store, not a locked read-modify-write (which costs more than the rest of
// visiting an object): while markers run nothing else writes a map byte,
// so two markers racing on one object both store the same value, and the
// worst outcome is that both scan it, which marks nothing twice.
//
// While the markers run with the program the barrier (rt_remember) takes
// marks, and the mark is a locked read-modify-write instead, for two
// reasons.  A plain store could put back a mark that a barrier took since
// the look, and the finish would not read that logged object again.  And
// it orders the mark before the marker's reads of the object's fields,
// as the barrier's fence orders a mutator's store before its look at the
// mark (barriers.cpp): of a store racing with the marking of its object,
// either the marker reads the stored reference or the barrier finds the
// mark and logs the object.  Both plain, each side's store could wait in
// its processor's store buffer while its load went ahead, and an old
// object would end the finish holding a young one unlogged.
inline bool set_mark(rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (in_small(a)) {
    uint8_t *b = &omap[(a - base) / kGranule];
    uint8_t v = __atomic_load_n(b, __ATOMIC_RELAXED);
    if (v & kMarked) return false;
    if (RT_UNLIKELY(concurrent)) return !(__atomic_fetch_or(b, kMarked, __ATOMIC_SEQ_CST) & kMarked);
    __atomic_store_n(b, static_cast<uint8_t>(v | kMarked), __ATOMIC_RELAXED);
    return true;
  }
  std::atomic<uint8_t> &mark = pages[(a - large_base) / kPage].mark;
  if (mark.load(std::memory_order_relaxed)) return false;
  return mark.exchange(1, std::memory_order_relaxed) == 0;
}
// Clears the mark of o; true if it was set.  Between collections only the
// barrier (rt_remember) takes marks, racing with other barrier calls and,
// while marking runs with the program, with the markers' locked marks.
inline bool take_mark(rt_obj *o) {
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

// Whether o (of the small space) starts in a line handed out since the
// snapshot: an object being written by its maker, which counts as marked.
// The map byte that made o visible was stored after its line's fresh bit
// (the allocation's release store, core.h; the slow path set the bit
// before): the fence orders the load of the bit after it.
inline bool fresh_object(const rt_obj *o) {
  std::atomic_thread_fence(std::memory_order_acquire);
  uintptr_t a = reinterpret_cast<uintptr_t>(o) - base;
  size_t l = a % kBlock / kLine;
  return (__atomic_load_n(&blocks[a / kBlock].fresh[l >> 6], __ATOMIC_RELAXED) >> (l & 63)) & 1;
}
// From an open marking's finish until the blocks it left are swept, the
// objects of the lines handed out while it was open (their fresh bits
// stay set until the sweep) count as marked, without a mark in the map:
// the finish does not mark them one by one.  Readers of marks meanwhile
// (is_marked, visit, the sweep, the heap check) read those bits too.
// Set by the finish, cleared by the pause that completes the sweep; no
// marking runs meanwhile, so a fresh bit then means only this.
inline bool fresh_pending = false;

// Whether the allocation holding p is marked: p is an object's start,
// which is the allocation's own except for an aligned byte array placed
// after padding (bytearrays.cpp).
inline bool is_marked(const void *p) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (in_small(a)) {
    uint8_t b = __atomic_load_n(&omap[(a - base) / kGranule], __ATOMIC_RELAXED);
    if (!b) {
      rt_obj *o = object_at(a, true);
      if (!o) return false;
      a = reinterpret_cast<uintptr_t>(o);
      b = __atomic_load_n(&omap[(a - base) / kGranule], __ATOMIC_RELAXED);
    }
    return (b & kMarked) || (RT_UNLIKELY(fresh_pending) && fresh_object(reinterpret_cast<const rt_obj *>(a)));
  }
  return pages[__atomic_load_n(&pages[(a - large_base) / kPage].head, __ATOMIC_RELAXED)].mark.load(
             std::memory_order_relaxed) != 0;
}
// The words of o (header included) that the collector may read.
inline size_t extent_words(const rt_obj *o) {
  uintptr_t a = reinterpret_cast<uintptr_t>(o);
  if (in_small(a))
    return (__atomic_load_n(&omap[(a - base) / kGranule], __ATOMIC_RELAXED) & ~kMarked) *
           (kGranule / sizeof(rt_word));
  return pages[(a - large_base) / kPage].bytes / sizeof(rt_word);
}
// The object of the allocation `start` that holds address a: the
// allocation's own, or the aligned byte array that follows padding
// (bytearrays.cpp) when a lies at or after it.
inline rt_obj *object_in(rt_obj *start, uintptr_t a) {
  // Atomic: the descriptor of a live object may be stored meanwhile (a
  // variable dirtied).
  if (rt::atom(start->info).load(std::memory_order_relaxed) != RT_DESC(rt_padding_info)) return start;
  auto *next = reinterpret_cast<rt_obj *>(reinterpret_cast<rt_word *>(start) + rt::object_words(start));
  return a >= reinterpret_cast<uintptr_t>(next) ? next : start;
}
// Sets (or clears) the fresh bits of the lines of [lo, hi), a hole of one
// block.
inline void set_fresh(uintptr_t lo, uintptr_t hi, bool on) {
  BlockMeta &meta = blocks[(lo - base) / kBlock];
  for (size_t l = (lo - base) % kBlock / kLine, e = l + (hi - lo) / kLine; l < e; l++) {
    uint64_t bit = uint64_t{1} << (l & 63);
    if (on)
      __atomic_fetch_or(&meta.fresh[l >> 6], bit, __ATOMIC_RELAXED);
    else
      __atomic_fetch_and(&meta.fresh[l >> 6], ~bit, __ATOMIC_RELAXED);
  }
}

// ----------------------------------- roots and generations (marking.cpp)

// Marking from the roots of threads that stood idle (see "Generations").
inline bool holding = false;
inline bool survivor(uintptr_t a) {
  if (!in_small(a)) return false;
  size_t g = (a - base) / kGranule;
  return (survivors[g / 8] >> (g % 8)) & 1;
}

// Whether an object the running collection has marked ends it old: all
// but the young objects of the small space, which become survivors, and
// the survivors held for idle threads, which stay survivors.
inline bool ends_old(const rt_obj *o) {
  auto a = reinterpret_cast<uintptr_t>(o);
  return !young(a) && !(holding && survivor(a));
}
inline bool dirty_array_state(const rt_info *i) {
  return i == &rt_MUT_ARR_PTRS_DIRTY_info || i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info ||
         i == &rt_SMALL_MUT_ARR_PTRS_DIRTY_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info;
}
// The state an array that ends a collection old is left in: clean, unless
// some of its elements are young (then dirty, frozen or not as it was).
inline const rt_info *settled_array_state(const rt_info *i, bool dirty) {
  if (i->kind == RT_ARRAY) {
    bool frozen = i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info || i == &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
    if (frozen) return dirty ? &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info : &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
    return dirty ? &rt_MUT_ARR_PTRS_DIRTY_info : &rt_MUT_ARR_PTRS_CLEAN_info;
  }
  bool frozen = i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
  if (frozen) return dirty ? &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info : &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
  return dirty ? &rt_SMALL_MUT_ARR_PTRS_DIRTY_info : &rt_SMALL_MUT_ARR_PTRS_CLEAN_info;
}
inline unsigned job_markers;  // markers taking part in the current job
// Helpers pay for themselves only on enough work: waking one, and waiting
// for it to end, costs about as much as marking a few MiB.  So a small heap
// is marked and swept by the collector alone, a large one by all markers.
constexpr size_t kBytesPerMarker = size_t{4} << 20;
// Large root ranges (a program's own tables of references, which may
// hold millions of words) are cut into pieces that every marker takes
// from, instead of being read by the collector alone before marking
// starts.  Filled while roots_lock is held, and read under it.
constexpr size_t kRootPiece = 64 << 10;  // bytes
inline std::vector<std::pair<uintptr_t, uintptr_t>> &root_pieces = *new std::vector<std::pair<uintptr_t, uintptr_t>>;
inline std::atomic<size_t> next_root_piece{0};
// The objects the threads' stacks, saved registers and register tables
// point at directly (see "Generations": those that end the collection old
// are logged).  Filled by the collecting thread alone.
inline std::vector<rt_obj *> &direct = *new std::vector<rt_obj *>;
inline Marker &root_marker() { return workers.markers[0]; }
// Blocked indefinitely (internal.h): the threads whose stacks wait for
// what they wait on to be found reachable, in this collection.
struct Deferred {
  Mutator *m;
  rt_tso *t;
  rt::DeferredWait wait;
  bool counted;  // released (something it waits on is marked) or found stuck
};
inline std::vector<Deferred> &deferred = *new std::vector<Deferred>;
struct Stuck {
  rt_tso *t;
  uint64_t seq;
  rt_word exc;
};
inline std::vector<Stuck> &stuck = *new std::vector<Stuck>;  // to be told after the world restarts
inline std::vector<Mutator *> &idle = *new std::vector<Mutator *>;  // stood idle: marked last (holding)

// Marking's steps that a collection runs (marking.cpp, which says what
// each does).
void mark_all();
void settle();
void scan_roots(Marker &mk);
void scan_range(Marker &mk, uintptr_t lo, uintptr_t hi);
void resurrect_stuck();
void mark_finalizable();
void spread(Marker &mk);
void share(Marker &mk, size_t n = kChunk);
void *worker_main(void *index);
unsigned marker_count();
unsigned processors();
void root_word(Marker &mk, rt_word w);
void scan_remembered(Marker &mk);
void settle_card_arrays();
void scan_mutator(Marker &mk, Mutator *m);

// ---------------------------------------------------------- collection

void collect(uint64_t seen, Want want = Want::automatic);
// While the markers run with the program, threads allocate on past the
// trigger (collection_due, policy.h).
inline std::atomic<bool> markers_running{false};

}  // namespace gc
