// What the collector knows about an object: its extent and the slots that
// may hold references, for every kind drawn in quon/rt/core.h and its subject headers.  These two
// functions are the only place where layouts are interpreted for scanning;
// a new kind is added here and to the table in rt.h together.
//
// A reported slot holds 0 or a reference (tagged or not) to a heap or
// static object; a slot that may hold a plain word is never reported.  The
// cost-centre word is not reported: profiling is not modelled and it only
// ever names the static CCS_DONT_CARE, which is not an object.
//
// Neither function allocates, takes a lock or touches anything but the
// object, its descriptor and, for a partial application, its function's
// descriptor.
#pragma once

#include <cstddef>

#include "quon/rt/core.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"

namespace rt {

inline size_t words_of_bytes(size_t bytes) { return (bytes + sizeof(rt_word) - 1) / sizeof(rt_word); }

constexpr size_t kWords(size_t bytes) { return bytes / sizeof(rt_word); }

// The whole object's size in words, header included.  An updated
// computation reports the three words of its indirection; the rest of its
// allocation is dead (see rt.h).
inline size_t object_words(const rt_obj *o) {
  const rt_info *i = rt_info_of(o);
  switch (i->kind) {
    case RT_PAP:
      return kWords(sizeof(rt_pap_obj)) + reinterpret_cast<const rt_pap_obj *>(o)->nargs;
    case RT_THUNK:
      if (i == &rt_ap_info) return kWords(sizeof(rt_ap_obj)) + reinterpret_cast<const rt_ap_obj *>(o)->nargs;
      [[fallthrough]];
    case RT_CAF:
      return kWords(sizeof(rt_thunk_obj)) + i->ptrs + i->nptrs;
    case RT_IND:
    case RT_RAISING:
      return kWords(sizeof(rt_ind_obj));
    case RT_BYTEARRAY:
      return kWords(sizeof(rt_bytearray_obj)) + words_of_bytes(reinterpret_cast<const rt_bytearray_obj *>(o)->size);
    case RT_ARRAY: {
      auto *a = reinterpret_cast<const rt_array_obj *>(o);
      return kWords(sizeof(rt_array_obj)) + a->count + words_of_bytes(a->card_bytes);
    }
    case RT_SMALLARRAY:
      return kWords(sizeof(rt_smallarray_obj)) + reinterpret_cast<const rt_smallarray_obj *>(o)->count;
    case RT_COMPACT_BLOCK:
      return kWords(offsetof(rt_compact_block, self)) +
             kWords(reinterpret_cast<const rt_compact_block *>(o)->capacity);
    default:  // constructors, functions and the fixed-size runtime kinds
      return RT_HDR_WORDS + i->ptrs + i->nptrs;
  }
}

// Calls f(rt_word *slot) for every slot of o that may hold a reference.
template <class F>
void for_each_ref(rt_obj *o, F &&f) {
  const rt_info *i = rt_info_of(o);
  auto run = [&](rt_word *slot, size_t n) {
    for (size_t k = 0; k < n; k++) f(slot + k);
  };
  switch (i->kind) {
    case RT_PAP: {
      auto *pap = reinterpret_cast<rt_pap_obj *>(o);
      f(&pap->fun);
      // Argument kinds come from the function; a function whose descriptor
      // lists none takes references only.
      const char *kinds = rt_info_ref(pap->fun)->args;
      for (size_t k = 0; k < pap->nargs; k++)
        if (!kinds || kinds[k] == 'p') f(&pap->arg[k]);
      return;
    }
    case RT_THUNK:
      if (i == &rt_ap_info) {
        auto *ap = reinterpret_cast<rt_ap_obj *>(o);
        f(&ap->state);
        f(&ap->fun);
        for (size_t k = 0; k < ap->nargs; k++)
          if (k >= 64 || !(ap->words >> k & 1)) f(&ap->arg[k]);
        return;
      }
      [[fallthrough]];
    case RT_CAF: {
      auto *t = reinterpret_cast<rt_thunk_obj *>(o);
      f(&t->state);  // 0, the claiming thread object, or briefly a value
      run(t->fv, i->ptrs);
      return;
    }
    case RT_IND:
    case RT_RAISING:
      f(&reinterpret_cast<rt_ind_obj *>(o)->value);
      return;
    case RT_BYTEARRAY:
      return;
    case RT_ARRAY: {
      auto *a = reinterpret_cast<rt_array_obj *>(o);
      run(a->elem, a->count);
      return;
    }
    case RT_SMALLARRAY: {
      auto *a = reinterpret_cast<rt_smallarray_obj *>(o);
      run(a->elem, a->count);
      return;
    }
    case RT_COMPACT_BLOCK: {
      // Never inside: the exported part holds the region's own objects,
      // and, while an import is being written, bytes that are not yet
      // references at all.
      auto *b = reinterpret_cast<rt_compact_block *>(o);
      f(reinterpret_cast<rt_word *>(&b->next));
      f(&b->owner);
      return;
    }
    default:  // constructors, functions and the fixed-size runtime kinds
      run(reinterpret_cast<rt_con_obj *>(o)->field, i->ptrs);
      return;
  }
}

}  // namespace rt
