/*
 * quon/rt/barrier.h -- the write barriers of stores into objects.
 *
 * Owns the generational barrier (rt_remember and the inline tests before
 * it, rt_young_small and rt_remember_small) and the flag of the snapshot
 * barrier (nonmoving_write_barrier_enabled).  Arrays have their own
 * protocol (quon/rt/array.h), mutable variables theirs
 * (quon/rt/mutvar.h); docs/architecture.md ("Generations and barriers")
 * says why.
 */
#ifndef QUON_RT_BARRIER_H
#define QUON_RT_BARRIER_H

#include <stdint.h>

#include "quon/rt/alloc.h"
#include "quon/rt/object.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* The write barrier.  The collector is generational: objects that have
 * survived collections are old, and a minor collection reads only young
 * objects and what old objects were made to point at since.  So a store of
 * a reference into an object that may be old (anything but an object this
 * code allocated and still holds in a local variable) is followed by
 * rt_remember(R, obj) (no safe point between the two), which records obj
 * if it is old; it costs a load and a test when obj is young or recorded
 * already.  Arrays of references have their own protocol, the card marking
 * of quon/rt/array.h (rt_array_store); mutable variables report a write
 * that finds them clean through dirty_MUT_VAR (quon/rt/mutvar.h).  Objects
 * outside the heap (static data) need nothing. */
void rt_remember(rt_regs *R, rt_obj *obj);
/* The snapshot barrier's flag: nonzero while the collector marks with the
 * program running (quon/rt/array.h). */
extern rt_word nonmoving_write_barrier_enabled;
/* Whether obj, an object of the small-object space (rt_alloc's of at most
 * RT_SMALL_WORDS words, from its fast path or not), is young: rt_remember
 * then records nothing.  Its byte in the object map (as the allocation fast path writes
 * it) holds its length, with bit 0x80 set while it is old and not logged.
 * Code that knows where its object lies calls rt_remember only when this
 * says no: rt_remember_small. */
static inline int rt_young_small(const rt_obj *obj) {
  return (int8_t)__atomic_load_n((const uint8_t *)(rt_heap_omap_bias + ((rt_word)obj >> 4)),
                                 __ATOMIC_RELAXED) > 0;
}
/* While marking is open the map byte says nothing of age (the marks were
 * cleared), and rt_remember orders the store before it reads it;
 * rt_remember_small_closed is for code that has found marking closed
 * (nonmoving_write_barrier_enabled 0) itself, with no safe point since. */
static inline void rt_remember_small_closed(rt_regs *R, rt_obj *obj) {
  if (__builtin_expect(!rt_young_small(obj), 0)) rt_remember(R, obj);
}
static inline void rt_remember_small(rt_regs *R, rt_obj *obj) {
  if (__builtin_expect(__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0, 0))
    rt_remember(R, obj);
  else
    rt_remember_small_closed(R, obj);
}

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
