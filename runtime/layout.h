// The one description of object layout: for every kind drawn in
// quon/rt/object.h and its subject headers, which words of an object are
// references, which are plain words, and which may be either.  Everything
// that walks objects reads them through walk() below or the helpers built
// on it (object_words, for_each_ref): the collector's marking and its heap
// check, the verifier (verify.h), compact regions (copy, export, import and
// fix-up), closure inspection, the root table.  A new kind is added here and
// to the table in quon/rt/object.h together.
//
// walk(o, v) reports every word of o after its descriptor word, in order,
// as runs of one class each:
//
//   v.refs(slot, n)       each slot holds 0 or a reference (tagged or not)
//                         to a heap, region or static object.  Collectors
//                         mark through them, the verifier checks them, a
//                         region's fix-up relocates them.
//   v.ambiguous(slot, n)  each slot may hold a reference or a plain word;
//                         nothing says which.  The collector keeps what such
//                         a word points at (as it does with a stack word);
//                         nothing else takes it for a reference: the
//                         verifier does not check it, inspection hands it
//                         out as a word, and a region never holds one.
//   v.words(slot, n)      never a reference: counts, sizes, bytes, the
//                         cost-centre word, what the runtime keeps for
//                         itself.
//
// The runs cover the object exactly, so object_words is their sum (plus
// the descriptor word).  An array's elements are one run of references,
// whatever their number, so a scan of part of an array (a card) takes a
// slice of that run.  The ambiguous runs are the named cases in which the
// collector reads conservatively:
//   - a suspended computation's word free variables (and a suspended
//     application's word arguments): the collector's margin for the code
//     that builds computations, which nothing checks against a descriptor
//     before they run; a word that happens to look like a reference keeps
//     an object only until the computation is updated (its free variables
//     become dead words);
//   - a partial application's arguments whose kind its function does not
//     list (a function descriptor without argument kinds, or an argument
//     past the end of the kinds): such an argument may be a reference, and
//     dropping a reference frees a live object, while keeping a word that
//     looks like one only retains an object.
// The collector has one more, outside any layout: an allocation whose
// first word is not a descriptor yet (being built) is read word by word
// over the extent the heap recorded for it.
//
// The runtime's own objects (mailboxes, threads, transactional variables,
// ...) are described exactly by their descriptors: ptrs references after
// the header, then nptrs words of their own (locks, counters, addresses of
// runtime memory outside the heap), none of which ever names a heap object.
// A weak pointer has no reference slot: its key, value and finalizer are
// kept by the weak-pointer registry's hooks, not through the object.  A
// compact region's block has a one-word header; its links are references,
// and its exported part (the region's copies) is words to a walk of the
// block: the copies refer only to their own region, and a fix-up walks them
// one by one.
//
// Nothing here allocates, takes a lock or touches anything but the object,
// its descriptor and, for a partial application, its function's
// descriptor.  Counts read from an object (array and byte-array sizes,
// argument counts) are trusted: a caller that reads an untrusted object (a
// fix-up) bounds them first.
#pragma once

#include <cstddef>

#include "base.h"
#include "quon/rt/object.h"
#include "quon/rt/eval.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"

namespace rt {

// Whole words holding `bytes` bytes, without overflow for any size.
constexpr size_t words_of_bytes(size_t bytes) {
  return bytes / sizeof(rt_word) + (bytes % sizeof(rt_word) != 0);
}

constexpr size_t kWords(size_t bytes) { return bytes / sizeof(rt_word); }

// Every kind of the one list (RT_KINDS, quon/rt/object.h), in its order.  The
// kinds are numbered 1 .. kKindCount without a gap (checked here), so a
// descriptor's kind byte names a kind exactly when is_kind says so.
#define RT_KIND_ITEM_(kind, number, name) kind,
inline constexpr rt_kind kKinds[] = {RT_KINDS(RT_KIND_ITEM_)};
#undef RT_KIND_ITEM_
constexpr unsigned kKindCount = sizeof kKinds / sizeof kKinds[0];
constexpr bool kinds_numbered_in_order() {
  for (unsigned k = 0; k < kKindCount; k++)
    if (kKinds[k] != k + 1) return false;
  return true;
}
static_assert(kinds_numbered_in_order(), "RT_KINDS numbers its kinds 1, 2, 3, ... in its order");
constexpr bool is_kind(unsigned k) { return k >= 1 && k <= kKindCount; }
// What messages call kind k; "?" for a byte that is no kind.
inline const char *kind_name(unsigned k) {
#define RT_KIND_NAME_(kind, number, name) name,
  static constexpr const char *names[] = {"?", RT_KINDS(RT_KIND_NAME_)};
#undef RT_KIND_NAME_
  return is_kind(k) ? names[k] : names[0];
}

// A visitor that ignores everything: visitors derive from it and define
// the runs they want.
struct Walk {
  void refs(rt_word *, size_t) {}
  void ambiguous(rt_word *, size_t) {}
  void words(rt_word *, size_t) {}
};

// The words of o after its descriptor word, by the layout of descriptor i
// (o's own, or for a fix-up the descriptor its old one translates to).
template <class V>
inline void walk(rt_obj *o, const rt_info *i, V &v) {
  rt_word *w = reinterpret_cast<rt_word *>(o);
  // Constructors and functions first: most objects are, and every reader
  // gets their layout without a dispatch.
  if (__builtin_expect(i->kind == RT_CON || i->kind == RT_FUN, 1)) {
    v.words(&o->ccs, 1);
    v.refs(o->p, i->ptrs);
    v.words(o->p + i->ptrs, i->nptrs);
    return;
  }
  if (i->kind == RT_COMPACT_BLOCK) {
    auto *b = reinterpret_cast<rt_compact_block *>(o);
    v.refs(w + 1, 2);  // next block, owner
    v.words(&b->capacity, 1);
    v.words(&b->self, kWords(b->capacity));
    return;
  }
  v.words(&o->ccs, 1);
  switch (i->kind) {
    case RT_PAP: {
      auto *pap = reinterpret_cast<rt_pap_obj *>(o);
      v.refs(&pap->fun, 1);
      v.words(&pap->nargs, 1);
      // Argument k is a reference for kind 'p', a word for any other kind
      // ('w', 'f', 'd', 'v'), and ambiguous when the function lists no kind
      // for it (no kinds at all, or fewer than k + 1).
      const char *kinds = rt_info_ref(pap->fun)->args;
      if (!kinds) kinds = "";
      size_t k = 0;
      for (; k < pap->nargs && kinds[k]; k++) {
        if (kinds[k] == 'p') v.refs(&pap->arg[k], 1);
        else v.words(&pap->arg[k], 1);
      }
      v.ambiguous(pap->arg + k, pap->nargs - k);
      return;
    }
    case RT_THUNK:
      if (i == &rt_ap_info || i == &rt_ap_once_info) {
        // Bit k of `words` is set when argument k is not a reference, as
        // far as the function showed when the application was made; from
        // the 65th argument on every argument is a reference.
        auto *ap = reinterpret_cast<rt_ap_obj *>(o);
        v.refs(&ap->state, 1);
        v.refs(&ap->fun, 1);
        v.words(&ap->nargs, 2);  // nargs, words
        for (size_t k = 0; k < ap->nargs; k++) {
          if (k < 64 && (ap->words >> k & 1)) v.ambiguous(&ap->arg[k], 1);
          else v.refs(&ap->arg[k], 1);
        }
        return;
      }
      [[fallthrough]];
    case RT_CAF: {
      // The state word is a reference in every state: 0, the claiming
      // thread's object, or (until the descriptor changes) the value.
      auto *t = reinterpret_cast<rt_thunk_obj *>(o);
      v.refs(&t->state, 1);
      v.refs(t->fv, i->ptrs);
      v.ambiguous(t->fv + i->ptrs, i->nptrs);
      return;
    }
    case RT_IND:
    case RT_RAISING:
      // An updated computation keeps the allocation it had; the words after
      // `value` are dead and belong to no object.
      v.refs(&reinterpret_cast<rt_ind_obj *>(o)->value, 1);
      return;
    case RT_BYTEARRAY: {
      auto *b = reinterpret_cast<rt_bytearray_obj *>(o);
      v.words(&b->size, 1);
      v.words(b->data, words_of_bytes(b->size));
      return;
    }
    case RT_ARRAY: {
      auto *a = reinterpret_cast<rt_array_obj *>(o);
      v.words(&a->count, 2);  // count, card_bytes
      v.refs(a->elem, a->count);
      v.words(a->elem + a->count, words_of_bytes(a->card_bytes));
      return;
    }
    case RT_SMALLARRAY: {
      auto *a = reinterpret_cast<rt_smallarray_obj *>(o);
      v.words(&a->count, 1);
      v.refs(a->elem, a->count);
      return;
    }
    default:  // the runtime's own kinds, described by their descriptors
      v.refs(o->p, i->ptrs);
      v.words(o->p + i->ptrs, i->nptrs);
      return;
  }
}

template <class V>
inline void walk(rt_obj *o, V &&v) {
  walk(o, rt_info_of(o), v);
}

// The whole object's size in words, descriptor word included, by
// descriptor i.  An updated computation reports the three words of its
// indirection; a shrunk array its present count.
inline size_t object_words(const rt_obj *o, const rt_info *i) {
  struct Count : Walk {
    size_t n = 1;
    void refs(rt_word *, size_t k) { n += k; }
    void ambiguous(rt_word *, size_t k) { n += k; }
    void words(rt_word *, size_t k) { n += k; }
  } c;
  walk(const_cast<rt_obj *>(o), i, c);
  return c.n;
}
inline size_t object_words(const rt_obj *o) { return object_words(o, rt_info_of(o)); }

// object_words for an object whose counts nobody vouches for (an image
// being imported): 0 when its layout passes `limit` words, whatever its
// counts say, without overflow.
inline size_t object_words_within(const rt_obj *o, const rt_info *i, size_t limit) {
  struct Count : Walk {
    size_t n = 1, limit;
    explicit Count(size_t l) : limit(l) {}
    void add(size_t k) { n = n > limit || k > limit - n ? limit + 1 : n + k; }
    void refs(rt_word *, size_t k) { add(k); }
    void ambiguous(rt_word *, size_t k) { add(k); }
    void words(rt_word *, size_t k) { add(k); }
  } c(limit);
  if (limit == 0) return 0;
  walk(const_cast<rt_obj *>(o), i, c);
  return c.n > limit ? 0 : c.n;
}

// Calls f(rt_word *slot) for every reference slot of o: what a verifier
// checks and a relocation moves.  Ambiguous words are not among them.
template <class F>
inline void for_each_ref(rt_obj *o, F &&f) {
  struct Refs : Walk {
    F &f;
    explicit Refs(F &f_) : f(f_) {}
    void refs(rt_word *slot, size_t n) {
      for (size_t k = 0; k < n; k++) f(slot + k);
    }
  } r(f);
  walk(o, r);
}

// The tag bits a reference to o may carry besides 0: a constructor's own,
// a function value's or partial application's min(arity left, 7), and
// none for everything else (suspended computations, indirections and every
// unlifted runtime object).
inline unsigned tag_bits_of(const rt_obj *o) {
  const rt_info *i = rt_info_of(o);
  switch (i->kind) {
    case RT_CON:
    case RT_FUN:
      return i->ptag;
    case RT_PAP: {
      auto *pap = reinterpret_cast<const rt_pap_obj *>(o);
      return RT_FUN_PTAG(rt_info_ref(pap->fun)->arity - pap->nargs);
    }
    default:
      return 0;
  }
}

}  // namespace rt
