// Byte arrays beyond the plain newByteArray# (heap.cpp): the pinned and
// aligned forms, the pinnedness tests, shrinking and resizing.
//
// The collector never moves an object: every byte array keeps its address
// for its whole life, so every one is pinned, and the tests answer 1 for
// all of them.  An alignment is honoured by placing the object inside a
// larger block so that its payload starts on the boundary; the block stays
// alive through the reference, which points into it (interior pointers are
// recognised).
#include <algorithm>
#include <cstring>
#include <numeric>

#include "internal.h"
#include "quon/rt/bytearray.h"

namespace {

constexpr size_t kHeaderBytes = sizeof(rt_bytearray_obj);
// Sizes and alignments beyond this (negative ones included) cannot be
// allocated; they end the process as heap exhaustion instead of wrapping
// around in the size computation.
constexpr rt_word kMaxBytes = rt_word{1} << 56;

// A byte array of `size` bytes whose payload address is a multiple of
// `align` (any value; 0 counts as 1).
rt_word alloc_aligned(rt_regs *R, rt_word size, rt_word align) {
  if (size > kMaxBytes || align > kMaxBytes)
    rt::fatal("heap exhausted (byte array of %ld bytes)", static_cast<long>(size));
  // The header is word-aligned, and so is the payload after it: the payload
  // goes on a multiple of both the alignment and the word, somewhere in the
  // first `step` bytes after room for the header (the block is word-aligned).
  const size_t step = std::lcm(std::max<rt_word>(align, 1), sizeof(rt_word));
  auto *block = reinterpret_cast<uint8_t *>(
      rt_alloc_atomic(R, kHeaderBytes + (step - sizeof(rt_word)) + (size + 7) / 8 * 8));
  uintptr_t first = reinterpret_cast<uintptr_t>(block) + kHeaderBytes;
  uintptr_t payload = (first + step - 1) / step * step;
  auto *o = reinterpret_cast<rt_obj *>(payload - kHeaderBytes);
  o->info = RT_DESC(rt_bytearray_info);
  o->ccs = rt::ccs(R);
  reinterpret_cast<rt_bytearray_obj *>(o)->size = size;
  return rt_ref(o, 0);
}

}  // namespace

extern "C" {

RT_ENTRY(rt_newPinnedByteArray) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return alloc_aligned(R, self, sizeof(rt_word));
}

RT_ENTRY(rt_newAlignedPinnedByteArray) {
  (void)a1, (void)a2, (void)a3;
  return alloc_aligned(R, self, a0);
}

// Every byte array is pinned.
#define PINNED(entry) \
  RT_ENTRY(entry) {   \
    RT_UNUSED_ARGS;   \
    return 1;         \
  }
PINNED(rt_isMutableByteArrayPinned)
PINNED(rt_isByteArrayPinned)
PINNED(rt_isByteArrayWeaklyPinned)
PINNED(rt_isMutableByteArrayWeaklyPinned)

// The size drops in place; the bytes given up stay in the object's block.
RT_ENTRY(rt_shrinkMutableByteArray) {
  (void)R, (void)a1, (void)a2, (void)a3;
  rt::atom(rt_bytearray_of(self)->size).store(a0);
  return 0;
}

// Shrinking (or keeping the size) happens in place and returns the array
// itself; growing returns a new array holding the old bytes, the rest
// undefined.  The old array must not be used afterwards.
RT_ENTRY(rt_resizeMutableByteArray) {
  (void)a1, (void)a2, (void)a3;
  rt_word old = rt_bytearray_size(self);
  if (a0 <= old) {
    rt::atom(rt_bytearray_of(self)->size).store(a0);
    return self;
  }
  rt_word grown = alloc_aligned(R, a0, sizeof(rt_word));
  rt_piecewise_memcpy(R, rt_bytearray_data(grown), rt_bytearray_data(self), old);
  return grown;
}

}  // extern "C"
