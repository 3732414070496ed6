// Looking into an object as it stands, without evaluating it: its size in
// words and its fields, split into references and other words by the
// layouts drawn in rt.h.  Kinds without a layout of their own there follow
// the ordinary one: the descriptor's ptrs references, then its nptrs words.
// The split is the collector's (runtime/layout.h), except that a
// suspended computation's state word counts as a word here.
#include "internal.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/services.h"

namespace {

// Calls visit(word, is_reference) for each payload word of o in order, and
// returns the number of payload words.
template <class Visit>
size_t payload(const rt_obj *o, Visit visit) {
  const rt_info *i = rt_info_of(o);
  const rt_word *p = o->p;
  size_t n = 0;
  auto each = [&](size_t count, bool ref) {
    for (size_t k = 0; k < count; k++, n++) visit(p[n], ref);
  };
  switch (i->kind) {
    case RT_THUNK:
    case RT_CAF:
      each(1, false);  // the state word
      if (i == &rt_ap_info) {
        auto *ap = reinterpret_cast<const rt_ap_obj *>(o);
        each(1, true);   // the function
        each(2, false);  // the count and the argument kinds
        for (size_t k = 0; k < ap->nargs; k++) each(1, k >= 64 || !(ap->words >> k & 1));
      } else {
        each(i->ptrs, true);
        each(i->nptrs, false);
      }
      break;
    case RT_PAP: {
      each(1, true);
      const size_t held = p[1];
      each(1, false);
      const char *kinds = rt_info_ref(p[0])->args;
      for (size_t k = 0; k < held; k++) each(1, kinds && kinds[k] == 'p');
      break;
    }
    case RT_IND:
    case RT_RAISING:
      each(1, true);
      break;
    case RT_BYTEARRAY:
      each(1 + (p[0] + 7) / 8, false);
      break;
    case RT_ARRAY: {
      const size_t count = p[0], cards = p[1];
      each(2, false);
      each(count, true);
      each((cards + 7) / 8, false);
      break;
    }
    case RT_SMALLARRAY: {
      const size_t count = p[0];
      each(1, false);
      each(count, true);
      break;
    }
    default:
      each(i->ptrs, true);
      each(i->nptrs, false);
  }
  return n;
}

}  // namespace

extern "C" {

// self: the value.  Its size in words, header included.
RT_ENTRY(rt_closureSize) {
  RT_UNUSED_ARGS;
  return RT_HDR_WORDS + payload(rt_obj_of(self), [](rt_word, bool) {});
}

// self: the value.  Results: its descriptor word, a ByteArray# of its
// non-reference payload words in order, and an Array# (frozen) of its
// references in order.
RT_ENTRY(rt_unpackClosure) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  const rt_obj *o = rt_obj_of(self);
  size_t nrefs = 0, nwords = 0;
  payload(o, [&](rt_word, bool ref) { (ref ? nrefs : nwords)++; });
  rt_word words = rt_newByteArray(R, nwords * sizeof(rt_word), 0, 0, 0, 0);
  rt_word refs = rt_newArray(R, nrefs, 0, 0, 0, 0);
  auto *w = reinterpret_cast<rt_word *>(rt_bytearray_data(words));
  rt_word *r = rt_array_elems(refs);
  payload(o, [&](rt_word v, bool ref) { *(ref ? r++ : w++) = v; });
  rt_obj_of(refs)->info = RT_DESC(rt_MUT_ARR_PTRS_FROZEN_CLEAN_info);
  R->ret[1] = words;
  R->ret[2] = refs;
  return o->info;
}

}  // extern "C"
