// Arrays of references (MutableArray#/Array# with a card table, and the
// small arrays without one): creation, copying, cloning, freezing, thawing,
// compare-and-swap and shrinking.  Reads, writes, sizes and the unsafe
// freeze are done in place by the wrappers; the layouts are drawn in quon/rt/array.h.
//
// States: new arrays and the copies made by clone, freeze and thaw start
// clean (MUT_ARR_PTRS_CLEAN, or FROZEN_CLEAN for frozen copies) with every
// card 0, unless they were filled in more than one piece (below).  Every
// store of a reference here follows the wrappers' write protocol: the
// barrier while the flag is on, the store, the dirty descriptor, and for
// MutableArray# the card of each element written.  The collector reads
// the dirty cards of old arrays at each minor collection and returns them
// to a clean state (docs/architecture.md, "Generations").
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base.h"
#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/barrier.h"
#include "quon/rt/exception.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"

namespace {

// No array may hold more elements than this; larger counts (negative ones
// included) can never be allocated and raise the heap-overflow exception
// before the size computation could wrap around.
constexpr rt_word kMaxElems = rt_word{1} << 56;

struct Family {
  bool cards;  // MutableArray# has a card table, the small arrays none
  const rt_info *clean, *dirty, *frozen_clean, *frozen_dirty;
};
constexpr Family kArray = {true, &rt_MUT_ARR_PTRS_CLEAN_info, &rt_MUT_ARR_PTRS_DIRTY_info,
                           &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info, &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info};
constexpr Family kSmall = {false, &rt_SMALL_MUT_ARR_PTRS_CLEAN_info,
                           &rt_SMALL_MUT_ARR_PTRS_DIRTY_info,
                           &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info,
                           &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info};

rt_word *elems(const Family &f, rt_word a) {
  return f.cards ? rt_array_elems(a) : rt_smallarray_elems(a);
}


void barrier(rt_regs *R, const rt_word *slot) {
  if (__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0)
    updateRemembSetPushClosure_(R, *slot);
}

// Marks elements [from, from + n) of a written array: a dirty descriptor
// (`dirty`: the mutable one, or the frozen one for a frozen copy) and, with
// a card table, their cards.
void mark_written(const Family &f, rt_word a, rt_word from, rt_word n, const rt_info *dirty) {
  if (n == 0) return;
  rt::atom(rt_obj_of(a)->info).store(RT_DESC(*dirty), std::memory_order_relaxed);
  if (!f.cards) return;
  uint8_t *cards = rt_array_cards(a);
  for (rt_word c = from >> MUT_ARR_PTRS_CARD_BITS; c <= (from + n - 1) >> MUT_ARR_PTRS_CARD_BITS;
       c++)
    __atomic_store_n(&cards[c], 1, __ATOMIC_RELAXED);  // writers of one array race here
}

// Long loops over elements stop for collections every kPiece elements (a
// few tens of microseconds).
constexpr rt_word kPiece = RT_BYTES_PIECE / sizeof(rt_word);

// A fresh array of n elements in state `info`, its elements written by
// fill(elements, first, count) in pieces of kPiece with a safe point
// between two.  The memory comes uncleared (quon/rt/alloc.h): until the
// last piece the count says how many elements are written, so a
// collection in between reads only those.  Such a collection may make the
// array old (a large array is promoted at its first collection) before
// later pieces store young references into it, so before each safe point
// the elements written so far are marked as written by the wrappers
// (`dirty`, and every card of them dirty, the cards lying right after
// them, where the next piece goes) and the array is remembered; an array
// built in more than one piece ends so too, every card dirty.
template <class Fill>
rt_word build(rt_regs *R, const Family &f, rt_word n, const rt_info *info, const rt_info *dirty, Fill fill) {
  if (n > kMaxElems) rt::raise(R, RT_EXC(rt_exc_heap_overflow), false);
  rt_word a;
  rt_word *count;
  if (f.cards) {
    auto *o = reinterpret_cast<rt_array_obj *>(
        rt_alloc(R, sizeof(rt_array_obj) / sizeof(rt_word) + n + (rt_array_card_count(n) + 7) / 8));
    o->card_bytes = 0;
    count = &o->count;
    a = rt_ref(o, 0);
  } else {
    auto *o = reinterpret_cast<rt_smallarray_obj *>(rt_alloc(R, sizeof(rt_smallarray_obj) / sizeof(rt_word) + n));
    count = &o->count;
    a = rt_ref(o, 0);
  }
  rt_obj_of(a)->info = RT_DESC(*info);
  rt_obj_of(a)->ccs = rt::ccs(R);
  *count = 0;
  rt_word *e = elems(f, a);
  for (rt_word i = 0;;) {
    rt_word k = std::min(kPiece, n - i);
    fill(e + i, i, k);
    if ((i += k) == n) break;
    *count = i;
    if (f.cards) {
      rt_array_of(a)->card_bytes = rt_array_card_count(i);
      memset(rt_array_cards(a), 1, rt_array_card_count(i));
    }
    rt::atom(rt_obj_of(a)->info).store(RT_DESC(*dirty), std::memory_order_relaxed);
    rt_remember(R, rt_obj_of(a));
    rt_heap_safepoint(R);
  }
  *count = n;
  if (f.cards) {
    rt_array_of(a)->card_bytes = rt_array_card_count(n);
    memset(rt_array_cards(a), 0, (rt_array_card_count(n) + 7) / 8 * 8);
  }
  if (n > kPiece) {
    mark_written(f, a, 0, n, dirty);
    rt_remember(R, rt_obj_of(a));
  }
  return a;
}

// Copies into an existing array go in pieces too: one half copied holds
// what it held before or the new elements, which the collector reads as
// they are.  A collection in between may find the array old, so the pieces
// written before it are marked as written, cards and descriptor (`dirty`),
// as a wrapper's write marks them.  fill(at, count) writes elements
// [at, at + count) of [first, first + n); the pieces go up, or down for a
// copy onto a range above its source.
template <class Fill>
void in_pieces(rt_regs *R, const Family &f, rt_word a, rt_word first, rt_word n, bool down,
               const rt_info *dirty, Fill fill) {
  if (n <= kPiece) return fill(first, n);  // no safe point
  for (rt_word done = 0; done < n;) {
    rt_word count = std::min(kPiece, n - done);
    rt_word at = down ? first + n - done - count : first + done;
    fill(at, count);
    mark_written(f, a, at, count, dirty);
    done += count;
    if (done < n) rt_heap_safepoint(R);
  }
}

rt_word make(rt_regs *R, const Family &f, rt_word n, rt_word x) {
  return build(R, f, n, f.clean, f.dirty, [x](rt_word *e, rt_word, rt_word k) {
    for (rt_word i = 0; i < k; i++) e[i] = x;
  });
}

// A new array in state `info` holding elements [off, off + n) of src.
rt_word clone(rt_regs *R, const Family &f, rt_word src, rt_word off, rt_word n,
              const rt_info *info) {
  const rt_info *dirty = info == f.frozen_clean ? f.frozen_dirty : f.dirty;
  return build(R, f, n, info, dirty, [&](rt_word *e, rt_word first, rt_word k) {
    memcpy(e, elems(f, src) + off + first, k * sizeof(rt_word));
  });
}

void copy(rt_regs *R, const Family &f, rt_word src, rt_word so, rt_word dst, rt_word d0,
          rt_word n) {
  rt_word *to = elems(f, dst) + d0;
  // One object may be both source and destination (through its frozen
  // form, too): the ranges may overlap, and the pieces go in the order
  // that reads every element before it is overwritten.  The barrier goes
  // piece by piece: marking may open at the safe point between two.
  const rt_word *from = elems(f, src) + so;
  in_pieces(R, f, dst, d0, n, to > from, f.dirty, [&](rt_word at, rt_word count) {
    rt::overwrite_barrier(R, elems(f, dst) + at, count);
    memmove(elems(f, dst) + at, from + (at - d0), count * sizeof(rt_word));
  });
  mark_written(f, dst, d0, n, f.dirty);
}

// Results: 0 and the new element when the slot held `expected` and now
// holds `desired`; 1 and the element found otherwise.
rt_word cas(rt_regs *R, const Family &f, rt_word a, rt_word i, rt_word expected, rt_word desired) {
  rt_word *slot = elems(f, a) + i;
  barrier(R, slot);
  rt_word found = expected;
  if (__atomic_compare_exchange_n(slot, &found, desired, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST)) {
    mark_written(f, a, i, 1, f.dirty);
    R->ret[1] = desired;
    return 0;
  }
  R->ret[1] = found;
  return 1;
}

}  // namespace

void rt::refuse_shrink(rt_regs *R, const char *op, const char *what, rt_word n, rt_word held, const char *unit) {
  char msg[160];
  snprintf(msg, sizeof msg, "%s: %s %ld is not within the array's %lu %s", op, what, static_cast<long>(n),
           static_cast<unsigned long>(held), unit);
  rt_raise_error(R, msg);
}

extern "C" {

// Each operation once, as the entry of both families.
#define BOTH_FAMILIES(entry, small_entry, ...) \
  RT_ENTRY(entry) {                            \
    const Family &f = kArray;                  \
    __VA_ARGS__                                \
  }                                            \
  RT_ENTRY(small_entry) {                      \
    const Family &f = kSmall;                  \
    __VA_ARGS__                                \
  }

BOTH_FAMILIES(rt_newArray, rt_newSmallArray, return make(R, f, self, a0);)

// The object becomes mutable again in place, dirty: it may have been
// written before it was frozen.
// An old array thawed may never have been mutable: the barrier lists it.
BOTH_FAMILIES(rt_unsafeThawArray, rt_unsafeThawSmallArray,
              rt::atom(rt_obj_of(self)->info).store(RT_DESC(*f.dirty));
              rt_remember(R, rt_obj_of(self));
              return self;)

BOTH_FAMILIES(rt_copyArray, rt_copySmallArray, copy(R, f, self, a0, a1, a2, a3); return 0;)
BOTH_FAMILIES(rt_copyMutableArray, rt_copySmallMutableArray, copy(R, f, self, a0, a1, a2, a3);
              return 0;)

// Cloning an Array# and freezing give frozen copies; cloning a
// MutableArray# and thawing give mutable ones.
BOTH_FAMILIES(rt_cloneArray, rt_cloneSmallArray, return clone(R, f, self, a0, a1, f.frozen_clean);)
BOTH_FAMILIES(rt_freezeArray, rt_freezeSmallArray,
              return clone(R, f, self, a0, a1, f.frozen_clean);)
BOTH_FAMILIES(rt_cloneMutableArray, rt_cloneSmallMutableArray,
              return clone(R, f, self, a0, a1, f.clean);)
BOTH_FAMILIES(rt_thawArray, rt_thawSmallArray, return clone(R, f, self, a0, a1, f.clean);)

BOTH_FAMILIES(rt_casArray, rt_casSmallArray, return cas(R, f, self, a0, a1, a2);)

// The count drops to n in place; the slots given up are cleared so that
// they keep nothing alive.  A count above the present one would make the
// object claim slots beyond its allocation, which the collector reads as
// references: it is refused.
RT_ENTRY(rt_shrinkSmallMutableArray) {
  rt_word *e = rt_smallarray_elems(self);
  rt_word old = rt_array_count(self);
  if (a0 > old) rt::refuse_shrink(R, "shrinkSmallMutableArray#", "count", a0, old, "elements");
  rt::overwrite_barrier(R, e + a0, old - a0);
  rt::atom(rt_smallarray_of(self)->count).store(a0);
  for (rt_word i = a0; i < old; i++) e[i] = 0;
  return 0;
}

}  // extern "C"
