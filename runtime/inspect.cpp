// Looking into an object as it stands, without evaluating it: its size in
// words and its payload (the words after its two header words), split by
// the one layout walker (layout.h) into references and other words.  A
// slot that may be either (an ambiguous word) is handed out as a word: a
// program may follow what it finds among the references.
#include "internal.h"
#include "quon/rt/object.h"
#include "layout.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/services.h"

namespace {

// Calls visit(word, is_reference) for each payload word of o in order.
template <class Visit>
void payload(const rt_obj *o, Visit visit) {
  struct Split : rt::Walk {
    const rt_obj *o;
    Visit &visit;
    Split(const rt_obj *o_, Visit &v) : o(o_), visit(v) {}
    void run(const rt_word *slot, size_t n, bool ref) {
      for (size_t k = 0; k < n; k++)
        if (slot + k >= o->p) visit(slot[k], ref);  // the header's second word is not payload
    }
    void refs(rt_word *slot, size_t n) { run(slot, n, true); }
    void ambiguous(rt_word *slot, size_t n) { run(slot, n, false); }
    void words(rt_word *slot, size_t n) { run(slot, n, false); }
  } split(o, visit);
  rt::walk(const_cast<rt_obj *>(o), split);
}

}  // namespace

extern "C" {

// self: the value.  Its size in words, header included.
RT_ENTRY(rt_closureSize) {
  return rt::object_words(rt_obj_of(self));
}

// self: the value.  Results: its descriptor word, a ByteArray# of its
// non-reference payload words in order, and an Array# (frozen) of its
// references in order.
RT_ENTRY(rt_unpackClosure) {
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
