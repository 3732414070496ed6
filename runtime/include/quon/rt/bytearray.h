/*
 * quon/rt/bytearray.h -- byte arrays (ByteArray#, MutableByteArray#).
 */
#ifndef QUON_RT_BYTEARRAY_H
#define QUON_RT_BYTEARRAY_H

#include "quon/rt/core.h"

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
RT_ENTRY(rt_newByteArray) __asm__("rt_newByteArray#");   /* self: size */
/* ------------------------------------------------------------ byte arrays */

static inline size_t rt_bytearray_size(rt_word ba) { return rt_bytearray_of(ba)->size; }
static inline uint8_t *rt_bytearray_data(rt_word ba) { return (uint8_t *)rt_bytearray_of(ba)->data; }

/* The collector never moves an object, so every byte array is pinned:
 * newPinnedByteArray# is newByteArray#, and the aligned form only adds the
 * alignment of the payload. */
RT_ENTRY(rt_newPinnedByteArray) __asm__("rt_newPinnedByteArray#");         /* size */
RT_ENTRY(rt_newAlignedPinnedByteArray) __asm__("rt_newAlignedPinnedByteArray#"); /* size, alignment */
RT_ENTRY(rt_isMutableByteArrayPinned) __asm__("rt_isMutableByteArrayPinned#");
RT_ENTRY(rt_isByteArrayPinned) __asm__("rt_isByteArrayPinned#");
RT_ENTRY(rt_isByteArrayWeaklyPinned) __asm__("rt_isByteArrayWeaklyPinned#");
RT_ENTRY(rt_isMutableByteArrayWeaklyPinned) __asm__("rt_isMutableByteArrayWeaklyPinned#");
RT_ENTRY(rt_shrinkMutableByteArray) __asm__("rt_shrinkMutableByteArray#");   /* array, size */
RT_ENTRY(rt_resizeMutableByteArray) __asm__("rt_resizeMutableByteArray#");   /* array, size */

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
