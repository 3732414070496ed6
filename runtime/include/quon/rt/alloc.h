/*
 * quon/rt/alloc.h -- allocation in the collected heap.
 *
 * Owns the allocation of objects (rt_alloc, its inline fast path and the
 * object map it writes, the small-object limit RT_SMALL_WORDS, what a
 * maker writes before anything can stop the thread) and the building of
 * the language's values (rt_con, rt_thunk, rt_ap_thunk).  The barriers a
 * store into an existing object takes are quon/rt/barrier.h.
 */
#ifndef QUON_RT_ALLOC_H
#define QUON_RT_ALLOC_H

#include <stddef.h>
#include <stdint.h>

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates an object of n words (header included) in the collected heap.
 * The memory is not cleared: it holds whatever dead objects left there.
 * Before anything that may allocate or stop the thread (a call into the
 * runtime, an evaluation, a safe point), write the descriptor word, the
 * counts that give the object's size, and every word the collector may
 * take for a reference: each reference field, a suspended computation's
 * state word (0: unevaluated) and its word free variables.  A field whose
 * value needs an allocation is computed before the object is allocated,
 * or the object is cleared first.  Plain words (a byte array's payload)
 * are the maker's to write when it likes.  Exhaustion ends the
 * process with a message; a request that no heap could ever serve (more
 * than its 32 GiB of large objects, or than its limit) raises the
 * heap-overflow exception.  The slow path (at least once per block) is a
 * safe point: it may stop for a collection, raise a waiting asynchronous
 * exception (unmasked) or run the current transaction again, before it
 * allocates anything. */
/* The largest object of the small-object space, in words: its length in
 * 16-byte granules (127) fills the seven bits of a byte of the object map
 * that hold it.  Larger objects go to the large-object space. */
#define RT_SMALL_WORDS 254
/* The fast path bumps the thread's buffer and records the object's length
 * in the object map (one byte per 16-byte granule: length in granules) for
 * objects of at most RT_SMALL_WORDS words.  The
 * map byte is stored atomically (a plain store on x86-64): markers that
 * run with the program read the map. */
extern rt_word rt_heap_omap_bias;
rt_obj *rt_alloc_slow(rt_regs *R, size_t nwords);
/* Called with what rt_alloc_slow returned: notes where the thread's buffer
 * now begins (made_lo), and returns o.  Not inside rt_alloc_slow's call: a
 * frame of its own there would lie in the stack the collector reads. */
rt_obj *rt_note_buffer(rt_regs *R, rt_obj *o);
/* rt_alloc_fast is that fast path alone: NULL where rt_alloc would take
 * the slow path, for code that then goes another way without a frame. */
static inline rt_word rt_alloc_room(size_t nwords) {
  return (nwords * sizeof(rt_word) + 15) & ~(rt_word)15;
}
/* The map byte of the granule at p, and its record of an object of the
 * given length starting there. */
static inline uint8_t *rt_alloc_map(rt_word p) { return (uint8_t *)(rt_heap_omap_bias + (p >> 4)); }
static inline void rt_alloc_mark(uint8_t *map, rt_word bytes) {
  __atomic_store_n(map, (uint8_t)(bytes >> 4), __ATOMIC_RELEASE);
}
static inline void rt_alloc_note(rt_word p, rt_word bytes) { rt_alloc_mark(rt_alloc_map(p), bytes); }
static inline rt_obj *rt_alloc_fast(rt_regs *R, size_t nwords) {
  rt_word bytes = rt_alloc_room(nwords);
  rt_word p = R->hp;
  if (__builtin_expect(nwords <= RT_SMALL_WORDS && bytes <= R->hp_lim - p, 1)) {
    R->hp = p + bytes;
    R->alloc_bytes += nwords * sizeof(rt_word);
    rt_alloc_note(p, bytes);
    return (rt_obj *)p;
  }
  return (rt_obj *)0;
}
/* The fast path for three objects made together (of n0, n1 and n2 words,
 * each at most RT_SMALL_WORDS): one test of the buffer and one bump, the
 * three laid out one after the other, each recorded in the map as
 * rt_alloc_fast records one.  Fills o[0..2] and returns nonzero; returns 0 where the
 * buffer has no room, and the maker then allocates them one by one. */
static inline int rt_alloc3_fast(rt_regs *R, size_t n0, size_t n1, size_t n2, rt_obj **o) {
  const rt_word b0 = rt_alloc_room(n0), b1 = rt_alloc_room(n1), b2 = rt_alloc_room(n2);
  const rt_word p = R->hp;
  if (__builtin_expect(n0 <= RT_SMALL_WORDS && n1 <= RT_SMALL_WORDS && n2 <= RT_SMALL_WORDS &&
                           b0 + b1 + b2 <= R->hp_lim - p,
                       1)) {
    R->hp = p + b0 + b1 + b2;
    R->alloc_bytes += (n0 + n1 + n2) * sizeof(rt_word);
    /* The map's address read once: a byte store may alias the bias. */
    uint8_t *const map = rt_alloc_map(p);
    rt_alloc_mark(map, b0);
    rt_alloc_mark(map + (b0 >> 4), b1);
    rt_alloc_mark(map + ((b0 + b1) >> 4), b2);
    o[0] = (rt_obj *)p;
    o[1] = (rt_obj *)(p + b0);
    o[2] = (rt_obj *)(p + b0 + b1);
    return 1;
  }
  return 0;
}
static inline rt_obj *rt_alloc(rt_regs *R, size_t nwords) {
  rt_obj *o = rt_alloc_fast(R, nwords);
  return __builtin_expect(o != 0, 1) ? o : rt_note_buffer(R, rt_alloc_slow(R, nwords));
}
/* The same, in bytes, for objects that hold no references (byte arrays:
 * their layout says so). */
rt_obj *rt_alloc_atomic(rt_regs *R, size_t nbytes);

/* The arrays that rt_con, rt_thunk, rt_ap_thunk and rt_apply read are read
 * after they allocate (and may collect): references in them must also lie
 * where the collector looks (the stack, the heap, rt_root_alloc memory), not
 * only in memory of the C or C++ heap. */
/* Builds a constructor object with the given reference fields and words. */
rt_word rt_con(rt_regs *R, const rt_info *con, const rt_word *fields, size_t n);
/* Builds a thunk with the given code descriptor and free variables.  Inline
 * (the exported entry rt_thunk makes the same object). */
rt_word rt_thunk_entry(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n) __asm__("rt_thunk");
static inline rt_word rt_thunk(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n)
    __asm__("rt_thunk.inline");
static inline rt_word rt_thunk(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n) {
  rt_thunk_obj *o = (rt_thunk_obj *)rt_alloc(R, RT_HDR_WORDS + 1 + n);
  size_t k;
  o->info = (rt_word)(code + 1);
  o->ccs = R->cur_ccs;
  o->state = 0;
  for (k = 0; k < n; k++) o->fv[k] = fv[k];
  return rt_ref(o, 0);
}
/* A suspended application of f to n argument slots, as rt_apply takes
 * them.  Unless f is an evaluated function value or partial application,
 * the arguments must be references (the collector cannot tell otherwise). */
rt_word rt_ap_thunk(rt_regs *R, rt_word f, const rt_word *args, size_t n);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
