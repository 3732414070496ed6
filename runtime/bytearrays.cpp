// Byte arrays beyond the plain newByteArray# (heap.cpp): the pinned and
// aligned forms, the pinnedness tests, shrinking and resizing.
//
// The collector never moves an object: every byte array keeps its address
// for its whole life, so every one is pinned, and the tests answer 1 for
// all of them.  An alignment is honoured by placing the object inside a
// larger allocation so that its payload starts on the boundary; padding (a
// byte array of rt_padding_info) fills the allocation in front of it, so
// the allocation still starts with a descriptor, and the references to the
// array point at the array itself (object starts after padding are
// recognised: collector.h, object_in).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "base.h"
#include "blocking.h"
#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/exception.h"
#include "quon/rt/bytearray.h"

extern "C" const rt_info rt_padding_info = {nullptr, "quon-rt:Rt.Padding", nullptr, 0, 0, RT_BYTEARRAY, 0, 0, 0, 0};

namespace {

constexpr size_t kHeaderBytes = sizeof(rt_bytearray_obj);
// Sizes and alignments beyond this (negative ones included) can never be
// allocated: they raise the heap-overflow exception before the size
// computation could wrap around.
constexpr rt_word kMaxBytes = rt_word{1} << 56;

[[noreturn]] void overflow(rt_regs *R) { rt::raise(R, RT_EXC(rt_exc_heap_overflow), false); }

// A byte array of `size` bytes whose payload address is a multiple of
// `align` (any value; 0 counts as 1).
rt_word alloc_aligned(rt_regs *R, rt_word size, rt_word align) {
  if (static_cast<int64_t>(align) < 0) {
    char msg[120];
    snprintf(msg, sizeof msg, "newAlignedPinnedByteArray#: alignment %ld cannot be honoured",
             static_cast<long>(align));
    rt_raise_error(R, msg);
  }
  if (size > kMaxBytes || align > kMaxBytes) overflow(R);
  // The header is word-aligned, and so is the payload after it: the payload
  // goes on a multiple of both the alignment and the word.  Right after the
  // header when that is one; else where the padding in front fits its own
  // header (at least kHeaderBytes), within 2 * step bytes.
  const size_t step = std::lcm(std::max<rt_word>(align, 1), sizeof(rt_word));
  const size_t room = step == sizeof(rt_word) ? 0 : 2 * step;
  auto *block = reinterpret_cast<uint8_t *>(rt_alloc_atomic(R, kHeaderBytes + room + (size + 7) / 8 * 8));
  uintptr_t first = reinterpret_cast<uintptr_t>(block) + kHeaderBytes;
  uintptr_t payload = (first + step - 1) / step * step;
  if (payload != first && payload - first < kHeaderBytes) payload += step;
  auto *o = reinterpret_cast<rt_bytearray_obj *>(payload - kHeaderBytes);
  if (payload != first) {
    auto *pad = reinterpret_cast<rt_bytearray_obj *>(block);
    pad->info = RT_DESC(rt_padding_info);
    pad->ccs = rt::ccs(R);
    pad->size = payload - first - kHeaderBytes;
  }
  o->info = RT_DESC(rt_bytearray_info);
  o->ccs = rt::ccs(R);
  o->size = size;
  return rt_ref(o, 0);
}

}  // namespace

extern "C" {

RT_ENTRY(rt_newPinnedByteArray) {
  return alloc_aligned(R, self, sizeof(rt_word));
}

RT_ENTRY(rt_newAlignedPinnedByteArray) {
  return alloc_aligned(R, self, a0);
}

// Every byte array is pinned.
#define PINNED(entry) \
  RT_ENTRY(entry) {   \
    return 1;         \
  }
PINNED(rt_isMutableByteArrayPinned)
PINNED(rt_isByteArrayPinned)
PINNED(rt_isByteArrayWeaklyPinned)
PINNED(rt_isMutableByteArrayWeaklyPinned)

// The size drops in place; the bytes given up stay in the object's block.
// A size above the present one would make the object claim bytes beyond
// its allocation, which the collector and region copies read by the size:
// it is refused.
RT_ENTRY(rt_shrinkMutableByteArray) {
  rt_word old = rt_bytearray_size(self);
  if (a0 > old) rt::refuse_shrink(R, "shrinkMutableByteArray#", "size", a0, old, "bytes");
  rt::atom(rt_bytearray_of(self)->size).store(a0);
  return 0;
}

// Shrinking (or keeping the size) happens in place and returns the array
// itself; growing returns a new array holding the old bytes, the rest
// undefined.  The old array must not be used afterwards.
RT_ENTRY(rt_resizeMutableByteArray) {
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
