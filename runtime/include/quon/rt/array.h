/*
 * quon/rt/array.h -- arrays of references (Array#, SmallArray# and their
 * mutable forms).
 */
#ifndef QUON_RT_ARRAY_H
#define QUON_RT_ARRAY_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/barrier.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

QN_FLEXIBLE_BEGIN
typedef struct rt_array_obj {
  rt_word info, ccs;
  rt_word count;      /* elements */
  rt_word card_bytes; /* size of the card table that follows the elements */
  rt_word elem[];
} rt_array_obj;

typedef struct rt_smallarray_obj {
  rt_word info, ccs;
  rt_word count;
  rt_word elem[];
} rt_smallarray_obj;
QN_FLEXIBLE_END

static inline rt_array_obj *rt_array_of(rt_word r) { return (rt_array_obj *)(r & ~RT_TAG_MASK); }
static inline rt_smallarray_obj *rt_smallarray_of(rt_word r) { return (rt_smallarray_obj *)(r & ~RT_TAG_MASK); }

/* ------------------------------------------------- arrays of references */

/* The card table of a MutableArray#: card byte c stands for the
 * RT_CARD_ELEMS elements from c << MUT_ARR_PTRS_CARD_BITS on, and the table
 * of an array of n elements has rt_array_card_count(n) bytes. */
#define MUT_ARR_PTRS_CARD_BITS 7
#define RT_CARD_ELEMS ((rt_word)1 << MUT_ARR_PTRS_CARD_BITS)
static inline rt_word rt_array_card_count(rt_word n) {
  return (n >> MUT_ARR_PTRS_CARD_BITS) + ((n & (RT_CARD_ELEMS - 1)) != 0);
}

/* The states of an array: a write makes it dirty, an unsafe freeze frozen
 * and dirty; new arrays and the runtime's copies start clean. */
extern const rt_info rt_MUT_ARR_PTRS_CLEAN_info, rt_MUT_ARR_PTRS_DIRTY_info,
    rt_MUT_ARR_PTRS_FROZEN_DIRTY_info, rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
extern const rt_info rt_SMALL_MUT_ARR_PTRS_CLEAN_info, rt_SMALL_MUT_ARR_PTRS_DIRTY_info,
    rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info, rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;

/* Element count of either kind of array. */
static inline rt_word rt_array_count(rt_word a) { return rt_array_of(a)->count; }
static inline rt_word *rt_array_elems(rt_word a) { return rt_array_of(a)->elem; }
static inline uint8_t *rt_array_cards(rt_word a) {
  return (uint8_t *)(rt_array_elems(a) + rt_array_count(a));
}
static inline rt_word *rt_smallarray_elems(rt_word a) { return rt_smallarray_of(a)->elem; }

/* The write barrier that every store of a reference into an array takes:
 * while the flag is nonzero, the reference about to be overwritten is
 * handed to updateRemembSetPushClosure_ first.  The flag is nonzero while
 * the collector marks with the program running (docs/architecture.md,
 * "Marking while the program runs"); it changes only while every thread
 * is stopped, so a plain load at each write reads it. */
void updateRemembSetPushClosure_(rt_regs *R, rt_word overwritten);

/* The write protocol of arrays, the wrappers' writeArray# and
 * writeSmallArray#: the barrier above, the element, the dirty descriptor
 * and (MutableArray#) the element's card, by plain stores in that order.
 * The generational collector reads the dirty cards of old arrays (an array
 * may be old as soon as anything was allocated since it was made, a large
 * one after one collection), so every store of a reference into an array
 * goes this way, a program's filling of an array it has just made
 * included; rt_remember does not apply to arrays.  The signal fences keep
 * the compiler from reordering the stores and cost no instruction. */
static inline void rt_array_put_(rt_word *w, rt_word v) {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  __atomic_store_n(w, v, __ATOMIC_RELAXED);
}
static inline void rt_array_write_(rt_regs *R, rt_word a, rt_word *slot, rt_word x, const rt_info *dirty) {
  if (__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0)
    updateRemembSetPushClosure_(R, *slot);
  rt_array_put_(slot, x);
  rt_array_put_(&rt_obj_of(a)->info, RT_DESC(*dirty));
}
static inline void rt_array_store(rt_regs *R, rt_word a, rt_word i, rt_word x) {
  rt_array_write_(R, a, rt_array_elems(a) + (ptrdiff_t)i, x, &rt_MUT_ARR_PTRS_DIRTY_info);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  rt_array_cards(a)[i >> MUT_ARR_PTRS_CARD_BITS] = 1;
}
static inline void rt_smallarray_store(rt_regs *R, rt_word a, rt_word i, rt_word x) {
  rt_array_write_(R, a, rt_smallarray_elems(a) + (ptrdiff_t)i, x, &rt_SMALL_MUT_ARR_PTRS_DIRTY_info);
}

/* Array entries; the first operand in self, the rest in a0..a3. */
RT_ENTRY_HASH(rt_newArray);                /* count, element */
RT_ENTRY_HASH(rt_unsafeThawArray);
RT_ENTRY_HASH(rt_copyArray);               /* src, off, dst, off, n */
RT_ENTRY_HASH(rt_copyMutableArray);
RT_ENTRY_HASH(rt_cloneArray);              /* array, off, n */
RT_ENTRY_HASH(rt_cloneMutableArray);
RT_ENTRY_HASH(rt_freezeArray);
RT_ENTRY_HASH(rt_thawArray);
RT_ENTRY_HASH(rt_casArray);                /* array, i, expected, new */
RT_ENTRY_HASH(rt_newSmallArray);
RT_ENTRY_HASH(rt_shrinkSmallMutableArray);
RT_ENTRY_HASH(rt_unsafeThawSmallArray);
RT_ENTRY_HASH(rt_copySmallArray);
RT_ENTRY_HASH(rt_copySmallMutableArray);
RT_ENTRY_HASH(rt_cloneSmallArray);
RT_ENTRY_HASH(rt_cloneSmallMutableArray);
RT_ENTRY_HASH(rt_freezeSmallArray);
RT_ENTRY_HASH(rt_thawSmallArray);
RT_ENTRY_HASH(rt_casSmallArray);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
