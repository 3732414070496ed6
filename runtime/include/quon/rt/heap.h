/*
 * quon/rt/heap.h -- the collector's settings, statistics, finalizers and roots
 * (runtime/collector.h and the collector's files it names, runtime/roots.cpp).
 */
#ifndef QUON_RT_HEAP_H
#define QUON_RT_HEAP_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* The collector.  It is generational (docs/architecture.md, "Generations"):
 * most collections are minor, reading only what was allocated since the
 * last one and what the write barrier recorded (rt_remember in
 * quon/rt/barrier.h); a major one reads everything.
 *   rt_collect           a full (major) collection now
 *   rt_heap_set_limit    bytes the heap may take from the OS (0: no limit,
 *                        the default); beyond it allocation collects, then
 *                        ends the process with "heap exhausted"; a single
 *                        request larger than the limit (or than the heap's
 *                        32 GiB of large objects) raises heap overflow
 *   rt_heap_set_growth   the heap's target, as a factor of what the last
 *                        major collection found live (2): a collection is
 *                        major when the heap would reach it before the
 *                        next one; the others are minor, one per 2 to 32
 *                        MiB allocated by each allocating thread (as fast
 *                        as it allocates)
 *   rt_heap_set_markers  marking threads (0: one per processor)
 *   rt_heap_set_stress   collect every n allocations (0: off); verify: check
 *                        every reference of the heap after each collection
 *   rt_heap_stats, rt_heap_pauses, rt_heap_stop_waits   what the collector did
 *   rt_heap_finalizer    fn(obj, data) runs after a collection that found
 *                        obj unreachable (obj is kept for that collection),
 *                        on the collecting thread (for a marking that ran
 *                        with the program, the next thread that asks for a
 *                        collection), where no safe point raises: fn may
 *                        allocate, and cannot unwind
 *   rt_root_alloc        zeroed memory outside the heap whose words the
 *                        collector takes as references until rt_root_free */
/* live_bytes: what the latest collection kept (after a minor one, the old
 * generation holds garbage that only a major one finds); major_collections:
 * how many of the collections were major. */
typedef struct rt_heap_stats_t {
  uint64_t collections, live_bytes, committed_bytes, trigger_bytes, major_collections;
} rt_heap_stats_t;
void rt_collect(void);
/* Stops here for a collection that another thread has asked for.  Code
 * that runs long without allocating or using the runtime (a spin-wait, a
 * long loop of its own) calls it now and then, or it holds up every other
 * thread at their next collection. */
void rt_heap_safepoint(rt_regs *R);
void rt_heap_set_limit(size_t bytes);
void rt_heap_set_growth(double factor);
void rt_heap_set_markers(unsigned n);
void rt_heap_set_stress(uint64_t every, int verify);
void rt_heap_stats(rt_heap_stats_t *s);
/* The start of the heap allocation holding address p and its size in
 * bytes (NULL and 0 for an address outside the heap). */
void *rt_heap_object_start(const void *p);
size_t rt_heap_object_size(const void *p);
/* The pause times (ns) of up to max latest collections, oldest first. */
size_t rt_heap_pauses(uint64_t *ns, size_t max);
/* The time (ns) each of them waited, within its pause, for every other
 * thread to stop (the longest time to a safe point), oldest first. */
size_t rt_heap_stop_waits(uint64_t *ns, size_t max);
void rt_heap_finalizer(rt_obj *obj, void (*fn)(void *obj, void *data), void *data);
void *rt_root_alloc(size_t bytes);
void rt_root_free(void *p);

/* Roots.  The collector does not scan data segments: a word outside the
 * heap (static data, memory of the embedding program) that holds a
 * reference the program still needs must be registered while it does.  The
 * slot holds 0 or a reference and may change at any time; a slot registered
 * n times is a root until removed n times.  A constant computed on first use
 * (RT_CAF) needs no registration. */
void rt_add_root(rt_word *slot);
void rt_remove_root(rt_word *slot);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
