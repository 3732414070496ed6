// What every file of the collector shares: the map of the address space,
// the object map (and the marks in it), and the tables that describe each
// block and page, with the invariants they keep.  Each part of the
// collector's state is owned by the file that changes it, declared in that
// file's header, and reached by the others through the functions there:
//
//   policy.h        when to collect, which kind, how much memory to keep
//   mutators.h      each thread's record, the stop-the-world handshake,
//                   attaching threads, fork (fork.cpp)
//   allocation.h    the spaces' lists and free runs, each thread's buffers
//   barriers.h      the barriers' records (logs, overwritten references)
//   marking.h       the markers and their pool, the roots, finalizers
//   concurrent.h    marking while the program runs
//   sweeping.h      the pending sweep and the sweepers
//   collection.h    a collection's steps, the entries into the collector
//   verify.h        the heap check
//   roots.h         the roots outside the heap, the collector's hooks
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

#include <errno.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base.h"
#include "blocking.h"
#include "evaluation.h"
#include "internal.h"
#include "layout.h"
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
constexpr uint8_t kMarked = 0x80;
// The largest object of the small space (RT_SMALL_WORDS, quon/rt/core.h),
// in granules and bytes: its map byte's length bits hold it.
constexpr size_t kSmallGranules = RT_SMALL_WORDS * sizeof(rt_word) / kGranule;
constexpr size_t kSmallBytes = kSmallGranules * kGranule;
static_assert(kSmallBytes == RT_SMALL_WORDS * sizeof(rt_word) && kSmallGranules < kMarked);
// Eight map bytes read as one word: the lengths, without the marks.
constexpr uint64_t kLengths = 0x7F7F7F7F7F7F7F7Fu;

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

// The processors, read once: the C library reads a file of the system
// for them at each call, which frequent collections of a small heap felt.
inline unsigned processors() {
  static const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  return n;
}

// ------------------------------------------------------------ the spaces

// Fixed at start-up (init_heap).
inline size_t small_space, large_space;  // bytes of each space
inline size_t nblocks, npages;  // blocks of the small space, pages of the large one
inline uintptr_t base, large_base, heap_end;
inline uint8_t *omap;  // one byte per granule of the small space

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
// Pages ever handed out: [0, page_hwm) is cut into runs (written by
// allocation.cpp under large_lock; object lookups read it).
inline std::atomic<size_t> page_hwm{0};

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
inline uint8_t *sweep_state;     // per block: where it stands in the pending sweep (see sweeping.h)
// Whether an object of the small space is young: it starts in a line that
// was free when its block was last swept.  Valid from one sweep of the
// block to the next (the sweep itself reads the line marks it replaces).
inline bool young(uintptr_t a) {
  if (!in_small(a)) return false;
  size_t off = a - base;
  return !line_live(blocks[off / kBlock], (off % kBlock) / kLine);
}

// Whether an object of the small space is a survivor (its bit is set at
// its start).
inline bool survivor(uintptr_t a) {
  if (!in_small(a)) return false;
  size_t g = (a - base) / kGranule;
  return (survivors[g / 8] >> (g % 8)) & 1;
}

// ------------------------------------------------------------ the object map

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
}  // namespace gc
