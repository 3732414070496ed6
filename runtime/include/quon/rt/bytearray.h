/*
 * quon/rt/bytearray.h -- byte arrays (ByteArray#, MutableByteArray#).
 */
#ifndef QUON_RT_BYTEARRAY_H
#define QUON_RT_BYTEARRAY_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/heap.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

QN_FLEXIBLE_BEGIN
typedef struct rt_bytearray_obj {
  rt_word info, ccs;
  rt_word size;  /* in bytes */
  rt_word data[];/* the bytes, rounded up to whole words */
} rt_bytearray_obj;
QN_FLEXIBLE_END

static inline rt_bytearray_obj *rt_bytearray_of(rt_word r) { return (rt_bytearray_obj *)(r & ~RT_TAG_MASK); }

extern const rt_info rt_bytearray_info;
RT_ENTRY_HASH(rt_newByteArray); /* self: size */
/* ------------------------------------------------------------ byte arrays */

static inline size_t rt_bytearray_size(rt_word ba) { return rt_bytearray_of(ba)->size; }
static inline uint8_t *rt_bytearray_data(rt_word ba) { return (uint8_t *)rt_bytearray_of(ba)->data; }

/* The collector never moves an object, so every byte array is pinned:
 * newPinnedByteArray# is newByteArray#, and the aligned form only adds the
 * alignment of the payload. */
RT_ENTRY_HASH(rt_newPinnedByteArray);             /* size */
RT_ENTRY_HASH(rt_newAlignedPinnedByteArray);      /* size, alignment */
RT_ENTRY_HASH(rt_isMutableByteArrayPinned);
RT_ENTRY_HASH(rt_isByteArrayPinned);
RT_ENTRY_HASH(rt_isByteArrayWeaklyPinned);
RT_ENTRY_HASH(rt_isMutableByteArrayWeaklyPinned);
RT_ENTRY_HASH(rt_shrinkMutableByteArray);         /* array, size */
RT_ENTRY_HASH(rt_resizeMutableByteArray);         /* array, size */

/* memcpy, memmove, memset and memcmp over memory of any length (byte
 * arrays, arrays of references, the program's own memory), done in pieces
 * of RT_BYTES_PIECE bytes with a safe point for the collector between two
 * pieces, so that a long one holds up no collection for more than the
 * time of one piece (tens of microseconds).  The safe point only stops:
 * it raises no exception, so the operation always completes.  Addresses
 * into a byte array keep it alive meanwhile (the collector resolves
 * interior addresses and never moves an object). */
#define RT_BYTES_PIECE ((size_t)256 << 10)
static inline void rt_piecewise_memcpy(rt_regs *R, void *dst, const void *src, size_t n) {
  uint8_t *d = (uint8_t *)dst;
  const uint8_t *s = (const uint8_t *)src;
  for (; n > RT_BYTES_PIECE; d += RT_BYTES_PIECE, s += RT_BYTES_PIECE, n -= RT_BYTES_PIECE) {
    memcpy(d, s, RT_BYTES_PIECE);
    rt_heap_safepoint(R);
  }
  memcpy(d, s, n);
}
/* Overlapping ranges: the pieces go in the order that reads every byte
 * before it is overwritten (up when the destination lies below). */
static inline void rt_piecewise_memmove(rt_regs *R, void *dst, const void *src, size_t n) {
  uint8_t *d = (uint8_t *)dst;
  const uint8_t *s = (const uint8_t *)src;
  if (d <= s) {
    for (; n > RT_BYTES_PIECE; d += RT_BYTES_PIECE, s += RT_BYTES_PIECE, n -= RT_BYTES_PIECE) {
      memmove(d, s, RT_BYTES_PIECE);
      rt_heap_safepoint(R);
    }
    memmove(d, s, n);
  } else {
    for (; n > RT_BYTES_PIECE; n -= RT_BYTES_PIECE) {
      memmove(d + n - RT_BYTES_PIECE, s + n - RT_BYTES_PIECE, RT_BYTES_PIECE);
      rt_heap_safepoint(R);
    }
    memmove(d, s, n);
  }
}
static inline void rt_piecewise_memset(rt_regs *R, void *dst, int c, size_t n) {
  uint8_t *d = (uint8_t *)dst;
  for (; n > RT_BYTES_PIECE; d += RT_BYTES_PIECE, n -= RT_BYTES_PIECE) {
    memset(d, c, RT_BYTES_PIECE);
    rt_heap_safepoint(R);
  }
  memset(d, c, n);
}
static inline int rt_piecewise_memcmp(rt_regs *R, const void *a, const void *b, size_t n) {
  const uint8_t *x = (const uint8_t *)a, *y = (const uint8_t *)b;
  for (; n > RT_BYTES_PIECE; x += RT_BYTES_PIECE, y += RT_BYTES_PIECE, n -= RT_BYTES_PIECE) {
    int r = memcmp(x, y, RT_BYTES_PIECE);
    if (r) return r;
    rt_heap_safepoint(R);
  }
  return memcmp(x, y, n);
}

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
