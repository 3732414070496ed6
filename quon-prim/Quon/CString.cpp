// Quon.CString: NUL-terminated byte strings as lazy character lists.
//
// Every producing function reads one sequence at the given address (a byte,
// or a UTF-8 sequence of one to four bytes) and builds one list cell, or one
// fold step, whose rest is a suspended computation holding the address of
// the next sequence.  A caller that walks only a prefix reads only the bytes
// of that prefix, and no decoder reads a byte after the terminating 0.
#include <cstring>

#include "quon/prim.h"
#include "quon/rt/core.h"
#include "Quon/CString.syms.h"

#define HIDDEN __attribute__((visibility("hidden")))

extern "C" {
#define REST_DECL(base)                                                         \
  HIDDEN extern const rt_info base##_rest_info;                                \
  HIDDEN RT_ENTRY(base##_rest_entry)
REST_DECL(unpack);
REST_DECL(append);
REST_DECL(foldr);
REST_DECL(unpack8);
REST_DECL(append8);
REST_DECL(foldr8);
}

namespace {

// ---- decoders: the code point of the sequence at a and its length in
// bytes, or length 0 when a holds the terminating 0 byte.

// One character per byte: bytes 0x80-0xFF are U+0080-U+00FF.
struct Bytewise {
  static size_t decode(const uint8_t *a, rt_word *c) {
    *c = a[0];
    return a[0] != 0;
  }
};

// UTF-8 without validation: the lead byte alone fixes the length, the
// continuation bytes contribute their value minus 0x80 whatever their form,
// and the arithmetic is signed (a stray continuation byte taken as a lead
// gives a negative code point).  A sequence that the terminating 0 byte cuts
// short yields U+FFFD and ends before that byte, which the next sequence
// then reads as the end of the string.
struct Utf8 {
  static constexpr rt_word kCutShort = 0xFFFD;
  static size_t decode(const uint8_t *a, rt_word *c) {
    const uint8_t b0 = a[0];
    if (b0 <= 0x7F) {
      *c = b0;
      return b0 != 0;
    }
    size_t n;
    int64_t v;
    if (b0 <= 0xDF) {
      n = 2, v = int64_t{b0} - 0xC0;
    } else if (b0 <= 0xEF) {
      n = 3, v = int64_t{b0} - 0xE0;
    } else {
      n = 4, v = int64_t{b0} - 0xF0;
    }
    for (size_t k = 1; k < n; k++) {
      const uint8_t b = a[k];
      if (b == 0) {
        *c = kCutShort;
        return k;
      }
      v = v * 64 + (int64_t{b} - 0x80);
    }
    *c = static_cast<rt_word>(v);
    return n;
  }
};

// ---- the objects a step builds.

const uint8_t *bytes(rt_word addr) { return reinterpret_cast<const uint8_t *>(addr); }

// A fresh box of c for each cell and fold step (of the whole word: the
// UTF-8 decoder's arithmetic can give any value).
rt_word box(rt_regs *R, rt_word c) {
  return qp_box(R, &qp_C_con, c);
}

// The free variables of the suspended rests, as CString.c describes them:
// references first, the address of the remaining bytes last.
struct ListRest {
  rt_word address;
};
struct AppendRest {
  rt_word tail, address;  // the list that follows the characters
};
struct FoldrRest {
  rt_word f, z, address;
};

// A suspended rest, unevaluated, with its free variables.
template <class Fv>
rt_word suspend(rt_regs *R, const rt_info &code, const Fv &fv) {
  rt_thunk_obj *o = reinterpret_cast<rt_thunk_obj *>(rt_alloc(R, RT_HDR_WORDS + 1 + sizeof fv / sizeof(rt_word)));
  o->info = RT_DESC(code);
  o->ccs = R->cur_ccs;
  o->state = 0;
  memcpy(o->fv, &fv, sizeof fv);
  return rt_ref(o, 0);
}
// A cell of c, with a fresh box of c for its head and a suspended rest of
// the given code and free variables for its tail: the three objects of a
// demanded character, allocated together where the buffer has room (else
// cell_apart makes them one by one).
template <class Fv>
constexpr size_t kRestWords = RT_HDR_WORDS + 1 + sizeof(Fv) / sizeof(rt_word);
constexpr size_t kBoxWords = RT_HDR_WORDS + 1, kCellWords = RT_HDR_WORDS + 2;
template <class Fv>
[[gnu::always_inline]] inline bool cell_room(rt_regs *R, rt_obj **o) {
  return __builtin_expect(rt_alloc3_fast(R, kBoxWords, kRestWords<Fv>, kCellWords, o), 1);
}
// Fills in what cell_room allocated.
template <class Fv>
[[gnu::always_inline]] inline rt_word fill_cell(rt_regs *R, rt_obj **o, rt_word c, const rt_info &code, const Fv &fv) {
  const rt_word ccs = R->cur_ccs;
  o[0]->info = RT_DESC(qp_C_con);
  o[0]->ccs = ccs;
  o[0]->p[QP_PAYLOAD] = c;
  auto *rest = reinterpret_cast<rt_thunk_obj *>(o[1]);
  rest->info = RT_DESC(code);
  rest->ccs = ccs;
  rest->state = 0;
  memcpy(rest->fv, &fv, sizeof fv);
  o[2]->info = RT_DESC(qp_Cons_con);
  o[2]->ccs = ccs;
  o[2]->p[QP_HEAD] = rt_ref(o[0], QP_BOX);
  o[2]->p[QP_TAIL] = rt_ref(rest, 0);
  return rt_ref(o[2], QP_CONS);
}
template <class Fv>
[[gnu::noinline, gnu::cold]] rt_word cell_apart(rt_regs *R, rt_word c, const rt_info &code, const Fv &fv) {
  return qp_cons(R, box(R, c), suspend(R, code, fv));
}
template <class Fv>
[[gnu::always_inline]] inline rt_word cell(rt_regs *R, rt_word c, const rt_info &code, const Fv &fv) {
  rt_obj *o[3];
  if (!cell_room<Fv>(R, o)) return cell_apart(R, c, code, fv);
  return fill_cell(R, o, c, code, fv);
}

// The free variables of the entered rest self.
template <class Fv>
Fv rest_vars(rt_word self) {
  Fv fv;
  memcpy(&fv, rt_thunk_of(self)->fv, sizeof fv);
  return fv;
}

// ---- one step of each form.  Each has the uniform entry type so that the
// exported functions and the suspended rests can tail-call it.

// a0: the address.  The list of the characters from a0 to the terminator.
template <class D, const rt_info *Rest>
RT_ENTRY(list_step) {
  rt_word c;
  const size_t n = D::decode(bytes(a0), &c);
  if (n == 0) return qp_nil();
  return cell(R, c, *Rest, ListRest{.address = a0 + n});
}

// a0: the address, a1: the list that follows the characters.
template <class D, const rt_info *Rest>
RT_ENTRY(append_step) {
  rt_word c;
  const size_t n = D::decode(bytes(a0), &c);
  if (n == 0) [[clang::musttail]] return rt_ap_0_fast(R, a1, 0, 0, 0, 0);  // the list, evaluated
  return cell(R, c, *Rest, AppendRest{.tail = a1, .address = a0 + n});
}

// a0: the address, a1: f, a2: z.  f decides whether the rest is demanded.
template <class D, const rt_info *Rest>
RT_ENTRY(foldr_step) {
  rt_word c;
  const size_t n = D::decode(bytes(a0), &c);
  if (n == 0) [[clang::musttail]] return rt_ap_0_fast(R, a2, 0, 0, 0, 0);  // z, evaluated
  const rt_word rest = suspend(R, *Rest, FoldrRest{.f = a1, .z = a2, .address = a0 + n});
  [[clang::musttail]] return rt_ap2(R, a1, box(R, c), rest, 0, 0);
}

// A rest of the list or append forms, on its way out of its step: the
// common case, a character whose three objects the buffer has room for,
// publishes the new cell (kDone, or kOld when the rest is old and is to be
// remembered) with nothing that needs a frame; the end of the string, a
// full buffer and marking under way (whose record of the free variables
// is a call) go the general way (kApart) before anything is allocated.
enum Way { kDone, kOld, kApart };
// How far ahead of the new cell the buffer is prefetched for writing: the
// rest's compare-and-swap waits for the cell's stores, which would each
// wait for its line to come from memory; a walk meets these lines some
// twenty characters later, in the cache.
constexpr size_t kWriteAhead = 2048;
template <class D, class Fv>
[[gnu::always_inline]] inline Way rest_step(rt_regs *R, rt_word self, const rt_info &code, rt_word *v) {
  Fv fv = rest_vars<Fv>(self);
  rt_word c;
  const size_t n = D::decode(bytes(fv.address), &c);
  rt_obj *o[3];
  if (n == 0 || __atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0 ||
      !cell_room<Fv>(R, o))
    return kApart;
  fv.address += n;
  __builtin_prefetch(reinterpret_cast<const char *>(o[0]) + kWriteAhead, 1);
  const rt_word cell = fill_cell(R, o, c, code, fv);
  if (!rt_store_repeatable(self, cell, v)) return kDone;  // the winner's
  *v = cell;
  return rt_young_small(rt_obj_of(self)) ? kDone : kOld;
}

// The last step of kOld: the rest remembered, then its value (a0).
[[gnu::noinline]] RT_ENTRY(remembered) {
  rt_remember(R, rt_obj_of(self));
  return a0;
}

}  // namespace

// The exported functions and the rests of one decoder.  The rests of the
// list and append forms are repeatable computations (CString.c): each
// publishes what its step returns as its own value.  Each lies in the
// small-object space (cell).  A rest of form `form` (free variables Fv)
// takes its common case in rest_step and goes the general way, its step
// called with `args` (of fv), apart.
#define REPEATABLE_REST(form, Fv, D, ...)                                       \
  [[gnu::noinline]] static RT_ENTRY(form##_rest_apart) {                       \
    const Fv fv = rest_vars<Fv>(self);                                         \
    return rt_update_repeatable(R, self, form##_step_of(R, self, __VA_ARGS__), 1); \
  }                                                                            \
  extern "C" RT_ENTRY(form##_rest_entry) {                                     \
    rt_word v;                                                                 \
    switch (rest_step<D, Fv>(R, self, form##_rest_info, &v)) {                 \
      case kDone: return v;                                                    \
      case kOld: [[clang::musttail]] return remembered(R, self, v, 0, 0, 0);  \
      default: [[clang::musttail]] return form##_rest_apart(R, self, 0, 0, 0, 0); \
    }                                                                          \
  }
#define FORMS(list, append, foldr, D)                                           \
  extern "C" RT_ENTRY(list##_fn) {                                             \
    [[clang::musttail]] return list_step<D, &list##_rest_info>(R, self, a0, a1, a2, a3); \
  }                                                                            \
  static rt_word list##_step_of(rt_regs *R, rt_word self, rt_word address) {          \
    return list_step<D, &list##_rest_info>(R, self, address, 0, 0, 0);         \
  }                                                                            \
  REPEATABLE_REST(list, ListRest, D, fv.address)                               \
  extern "C" RT_ENTRY(append##_fn) {                                           \
    [[clang::musttail]] return append_step<D, &append##_rest_info>(R, self, a0, a1, a2, a3); \
  }                                                                            \
  static rt_word append##_step_of(rt_regs *R, rt_word self, rt_word address, rt_word tail) { \
    return append_step<D, &append##_rest_info>(R, self, address, tail, 0, 0);  \
  }                                                                            \
  REPEATABLE_REST(append, AppendRest, D, fv.address, fv.tail)                  \
  extern "C" RT_ENTRY(foldr##_fn) {                                            \
    [[clang::musttail]] return foldr_step<D, &foldr##_rest_info>(R, self, a0, a1, a2, a3); \
  }                                                                            \
  extern "C" RT_ENTRY(foldr##_rest_entry) {                                    \
    const FoldrRest fv = rest_vars<FoldrRest>(self);                           \
    [[clang::musttail]] return foldr_step<D, &foldr##_rest_info>(R, self, fv.address, fv.f, \
                                                                 fv.z, a3);    \
  }

FORMS(unpack, append, foldr, Bytewise)
FORMS(unpack8, append8, foldr8, Utf8)

// unpackNBytes#: a0 the address, a1 the count.  Built completely, from the
// last byte to the first; 0 bytes are ordinary characters.
extern "C" RT_ENTRY(nbytes_fn) {
  const uint8_t *a = bytes(a0);
  const int64_t n = static_cast<int64_t>(a1);
  rt_word list = qp_nil();
  if (n <= 0) return list;
  for (int64_t i = n - 1; i >= 0; i--) list = qp_cons(R, box(R, a[i]), list);
  return list;
}

extern "C" RT_ENTRY(cstrlen_fn) {
  return strlen(reinterpret_cast<const char *>(a0));
}

extern "C" RT_ENTRY(length_fn) {
  [[clang::musttail]] return cstrlen_fn(R, self, a0, a1, a2, a3);
}
