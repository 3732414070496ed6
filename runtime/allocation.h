// The spaces and allocation (allocation.cpp): what each thread allocates
// into, and what the rest of the collector asks of the spaces.
#pragma once

#include "collector.h"

namespace gc {

struct Mutator;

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
  // program runs"): they count as marked.  (The holes taken meanwhile are
  // told by their lines' fresh bits.)
  std::vector<std::pair<uintptr_t, uintptr_t>> black;
};
// The black ranges of threads gone (detached, or not copied by a fork):
// written with mutators_lock held or the world stopped.
inline std::vector<std::pair<uintptr_t, uintptr_t>> &shared_black = *new std::vector<std::pair<uintptr_t, uintptr_t>>;

// Large objects: a thread's page buffer goes back to the free runs when a
// collection retires every buffer; after the sweep, free pages beyond what
// the coming cycles need go back to the OS.
void return_buffer(Mutator *m);
void release_large(size_t keep);
// The heap's address space and tables, set up once (init_heap); a large
// object of `kind`.
void init_heap();
rt_obj *alloc_large(rt_regs *R, size_t bytes, LargeKind kind);
// A thread leaves the mutators (mutators_lock held): the ranges it made
// black go to shared_black.  Then, once it is off the list, its buffers go
// back to the spaces (leave_buffers).
void hand_over_black(Mutator *m);
void leave_buffers(Mutator *m);
// In a forked child, for each thread the fork did not copy.
void drop_buffers(Mutator *m);

}  // namespace gc
