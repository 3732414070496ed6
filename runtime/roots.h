// The precise roots outside the heap and outside threads' stacks, the
// runtime's own memory that holds references, and the collector's hooks.
//
// Data segments are never scanned.  A word outside the heap that holds a
// reference the program still needs is a root only if it is named here:
//
//   registered slots   rt_add_root/rt_remove_root (quon/rt/heap.h): libraries and
//                      embedding programs, for their own static or malloc'd
//                      words;
//   static ranges      the runtime's own static tables (RootRange below),
//                      registered when the library is loaded;
//   claimed constants  every constant computed on first use (RT_CAF) that
//                      was ever claimed: newCAF lists it, so an evaluated
//                      constant keeps its value without a scan of the data
//                      segment that holds it.  Constants never claimed hold
//                      nothing.  A constant claimed again after an abandoned
//                      evaluation is listed again; visiting it twice is
//                      harmless.
//
// for_each_root_slot visits all three.  Each slot visited holds 0 or a
// reference (tagged or not) to a heap or static object.
//
// Memory the runtime manages itself, which the collector scans precisely
// and which is not visited here (each item: where it lives, what it holds):
//
//   register tables       rt_regs, one per attached thread, uncollectable
//                         (threads.cpp attach_thread): cur_thread, in_flight,
//                         args[], ret[] hold references; tso is the thread
//                         object; trec points at the Trec below.  The
//                         argument and result areas hold plain words as well
//                         (Int#, Double#), so they are scanned like a stack:
//                         a word that is not an object start is ignored.
//   thread objects        reached through live_head (a static range) and
//                         from each register table's tso.
//   transaction records   Trec, one per thread (stm.cpp thread_trec,
//                         uncollectable), and its sets (stm.cpp Set,
//                         uncollectable storage): the read and write entries
//                         name TVar objects and hold references (values,
//                         undo log), cleared by wipe() when a record is
//                         reused and before its thread sleeps in a retry.
//   retry wait lists      TVar waiters (stm.cpp WaitNode, malloc): Waiter
//                         pointers only, no heap references.
//   waiters               rt::Waiter records on the waiting threads' stacks
//                         (value: a reference handed over), found by the
//                         stack scan; the stripes of eval.cpp and the
//                         mailboxes' queues only link them.  `on` names
//                         what the wait is for (the mailbox, or a retry's
//                         variables in a std::vector of the waiting frame):
//                         scanned with the waiting thread, through its
//                         rt_tso's `waiting`; a forked thread's stack waits
//                         for one of them to be marked (internal.h).
//   thrown exceptions     rt::Throw records on the throwers' stacks (w.value
//                         the exception), linked from the target's rt_tso.
//   stable pointers       ptr_table (stable.cpp, uncollectable): each entry 0
//                         or a reference, kept alive until freed.
//   stable names          names (stable.cpp): NameEntry (uncollectable) holds
//                         the key hidden from the collector (a weak link,
//                         cleared when the key dies) and the name (strong).
//   compact regions       blocks are heap objects; their exported part is
//                         never scanned (layout.h).
//   thread-local storage  tls_regs (heap.cpp) and thread_trec (stm.cpp):
//                         pointers to the uncollectable records above only.
//
// Outside the runtime:
//   finalizers            platform/unix System/Posix/Semaphore.c registers a
//                         finalizer with the conservative collector directly
//                         (closing the semaphore of a dead handle); it moves
//                         to the runtime's finalizer hook when there is one.
//   traced test memory    tests/support probes.cpp traced_alloc (probe::Refs
//                         and the containers on TracedAllocator): scanned,
//                         never freed by the collector; every word is 0 or
//                         a reference, or a plain word of a container.
//
// Objects that do not start their allocation: an aligned byte array
// (bytearrays.cpp alloc_aligned) lies at an offset inside a larger atomic
// allocation, behind padding that starts the allocation; references point
// at the byte array, not at the allocation.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "internal.h"
#include "layout.h"
#include "quon/rt/object.h"

namespace rt {

// A static range of reference slots of the runtime, registered by its
// constructor at load time.  Objects of this type must have static storage
// duration; they form a list that needs no allocation and no lock.
struct RootRange {
  rt_word *first;
  size_t count;
  RootRange *next;
  RootRange(rt_word *f, size_t n);
};

// Calls fn(slot, ctx) for every root slot (see above), under the root
// table's lock.
QN_TEST_EXPORT void visit_root_slots(void (*fn)(rt_word *slot, void *ctx), void *ctx);

template <class F>
void for_each_root_slot(F &&f) {
  visit_root_slots([](rt_word *slot, void *ctx) { (*static_cast<F *>(ctx))(slot); },
                   const_cast<void *>(static_cast<const void *>(&f)));
}

// Lists a claimed constant (newCAF).  Lock-free.
void note_claimed_caf(rt_obj *caf);
// Calls fn(caf, ctx) for every constant ever claimed.
void for_each_claimed_caf(void (*fn)(rt_obj *caf, void *ctx), void *ctx);

// What the collector reads besides (marking.cpp), under roots_lock: the
// memory the runtime owns outside the heap whose words may be references
// (root_alloc, internal.h), by start address, scanned word by word, each
// word taken as a possible reference; and the hooks other parts of the
// runtime register while they load (internal.h), one list of each kind,
// made on first use (before any static constructor of the collector's
// files might have run).
extern std::mutex roots_lock;
const std::map<uintptr_t, size_t> &root_ranges();
const std::vector<RootScanner> &root_scanners();
const std::vector<FinalizeScanner> &finalize_scanners();
const std::vector<WeakSweeper> &weak_sweepers();
const std::vector<EphemeronScanner> &ephemeron_scanners();

}  // namespace rt
