// The spaces and allocation (allocation.cpp): the address space reserved
// at start-up, the lists of blocks and the free runs of the large space,
// what each thread allocates into, what the spaces hold of the OS's memory,
// and what each cycle took (which the policy is told).  The rest of the
// collector reaches them through the functions below; the lists, the free
// runs, the counters and the limit are allocation.cpp's alone.
#pragma once

#include "collector.h"

namespace gc {

struct Mutator;

// A thread's page buffer of large objects, and the largest it serves.
constexpr size_t kBufferPages = 64;  // 256 KiB
constexpr size_t kCarveMax = 16;     // 64 KiB

// A thread's allocation buffers, in its record (Mutator::buffer): a hole
// of free lines of the block it allocates into, [R->hp, lim), and a run of
// pages of the large space, [lpage, lend), that it carves large objects
// from.  Written by the thread itself in allocation.cpp, and with the
// world stopped by a collection (retire_buffers) and a fork.
struct Buffer {
  rt_word lim = 0;      // end of the hole (R->hp_lim is cut short in stress mode)
  size_t block = SIZE_MAX;  // block being allocated into
  size_t line = 0;      // next line of that block to look at
  size_t lpage = 0, lend = 0;  // its page buffer in the large space: [lpage, lend)
  uint64_t stress = 0;  // allocations since the last stress collection
  uint64_t took_in = UINT64_MAX;  // the collection count when it last took a block
  // The large objects made while marking is open (see "Marking while the
  // program runs", concurrent.h): they count as marked.  (The holes taken
  // meanwhile are told by their lines' fresh bits.)
  std::vector<std::pair<uintptr_t, uintptr_t>> black;
};
// The black ranges of threads gone (detached, or not copied by a fork):
// written with mutators_lock held or the world stopped.
inline std::vector<std::pair<uintptr_t, uintptr_t>> &shared_black = *new std::vector<std::pair<uintptr_t, uintptr_t>>;

// The block lists' lock (space_lock), and the large space's (large_lock,
// held by a collection from its pause until the large objects' pages are
// swept: see settle_large).  Neither is held by a thread across a stop.
inline std::mutex space_lock;
inline std::mutex large_lock;
// Blocks ever handed out (written under space_lock, and in the pauses).
inline size_t block_hwm;

// The settings of the heap's stress mode and of its check (rt_heap_set_
// stress, or a build with QUON_HEAP_STRESS): a collection every
// stress_every allocations of each thread (0: off), and the heap checked
// around each collection (verify.cpp).  Memory is handed out filled with
// junk under either (fill_junk, allocation.cpp).
inline std::atomic<uint64_t> stress_every{0};
inline std::atomic<bool> verify_after{false};

// Start-up: the address space and its tables (init_heap).
void init_heap();
// A large object of `kind` (the allocation entries, compact regions).
rt_obj *alloc_large(rt_regs *R, size_t bytes, LargeKind kind);
// The heap's limit on what it takes from the OS (rt_heap_set_limit; 0:
// none), and what it holds now.
void set_limit(size_t bytes);
size_t committed_bytes();

// A thread leaves the mutators (mutators_lock held): the ranges it made
// black go to shared_black.  Then, once it is off the list, its buffers go
// back to the spaces (leave_buffers).
void hand_over_black(Mutator *m);
void leave_buffers(Mutator *m);
// In a forked child, for each thread the fork did not copy.
void drop_buffers(Mutator *m);

// ------------------------------------------------ in a collection's pause

// Every thread's buffers are retired: what is left of them is free again
// after the sweep.
void retire_buffers();
// What the cycle since the last collection took, told to the policy; the
// counts start again for the next cycle.
struct CycleTaken {
  size_t allocating_threads;  // threads that took a block
  size_t blocks;              // blocks handed out
  size_t pages;               // pages of the large space handed out
  size_t allocated;           // bytes handed out
};
CycleTaken end_cycle();
// The bytes handed out since the last collection, so far.
size_t allocated_bytes();
// The blocks taken since the last collection (a minor one sweeps them):
// space_lock held, or the world stopped.
std::vector<uint32_t> &young_blocks();
// Lists again the swept blocks (the pending ones are handed out by the
// sweep's cursor), keeping `keep` empty blocks committed; those beyond it
// are given back to the OS once the world runs again (release_blocks).
void relist_blocks(size_t keep);
void release_blocks();
// A swept block that no thread takes goes on the lists (space_lock held).
void list_block(size_t b);
// A sweeper's block found empty, held by it and on no list (space_lock
// held): true when the heap keeps it committed, counted with the empty
// blocks it keeps (the sweeper lists it); false when the keep is reached:
// then it is given back to the OS by the sweeper, outside the lock
// (give_back_blocks, which lists it as released).
bool keep_empty_block(size_t b);
void give_back_blocks(const uint32_t *bs, size_t n);
// The large space's free runs, gathered by its sweep (large_lock held): a
// major collection's gathers them again from scratch (clear_free_runs,
// then free_pages for each stretch of free pages); a minor one's reads
// only the runs handed out since the last sweep (young_runs), takes the
// free runs among them out (take_free_run: false when none starts there)
// and frees them again with the pages it frees.  free_pages joins the
// pages, all committed or all given back (`released`), with the free runs
// of the same kind around them.  Free pages beyond `keep` go back to the
// OS: chosen under large_lock (release_large), given back once it is
// dropped (release_pages).
void clear_free_runs();
void free_pages(size_t first, size_t n, uint8_t released);
bool take_free_run(size_t first);
std::vector<std::pair<uint32_t, uint32_t>> &young_runs();
void release_large(size_t keep);
void release_pages();

}  // namespace gc
