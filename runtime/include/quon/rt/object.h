/*
 * quon/rt/object.h -- the object model.
 *
 * Owns references and their tag bits, descriptors (rt_info) and their
 * flags, the kinds of object (RT_KINDS, the one list of them), the object
 * header, the static-data helpers, and the layouts of the language's own
 * values (constructors, functions, partial applications, suspended
 * computations, indirections) with their views.  The runtime's own kinds
 * are laid out in their subjects' headers; what a suspended computation's
 * state word holds is drawn in quon/rt/eval.h.
 *
 * Glossary
 *   word        a 64-bit machine word (rt_word).
 *   reference   a word holding an 8-byte-aligned object address in its high
 *               bits and a 3-bit tag in its low bits.
 *   tag bits    0: nothing is known, ask the descriptor.  1..7: the object is
 *               evaluated; for a constructor of a type with at most seven
 *               constructors the bits are tag+1, for a larger type 1..6 for
 *               the first six constructors and 7 for the rest; for a function
 *               value min(arity, 7).  References to unlifted objects (arrays,
 *               byte arrays, mutable variables, threads, ...) carry 0.
 *   object      header (two words) followed by the payload.
 *   descriptor  the static record (rt_info) shared by all objects of one
 *               constructor, function, or runtime kind.
 *
 * Object layout (every heap and static object):
 *
 *      word 0   +-----------------------------+
 *               | descriptor word             |---> one past the rt_info:
 *      word 1   +-----------------------------+     the tag is the 32-bit
 *               | cost-centre stack           |     value just below it
 *      word 2.. +-----------------------------+
 *               | reference fields ...        |
 *               | non-reference words ...     |   (sub-word fields written
 *               +-----------------------------+    at their own width)
 *
 * Kinds of object and their payload (p[i] is payload word i):
 *   RT_CON        constructor: ptrs reference fields, then nptrs words.
 *   RT_FUN        function value: free variables (ptrs, then nptrs words);
 *                 static function values have none.  info->entry is the code.
 *   RT_PAP        partial application: p[0] function value, p[1] number of
 *                 argument slots held (a state token holds an unused slot),
 *                 p[2..] the arguments.
 *   RT_THUNK      suspended computation: p[0] the state word, p[1..] free
 *                 variables (ptrs references then nptrs words).
 *   RT_CAF        constant computed on first use: a static RT_THUNK-shaped
 *                 object, claimed through newCAF.
 *   RT_IND        indirection left behind by an update: p[0] the value.
 *   RT_RAISING    a suspended computation whose evaluation raised: p[0] the
 *                 exception, raised again on every evaluation.
 *   RT_BYTEARRAY  p[0] size in bytes, payload bytes from p[1].  Not scanned.
 *   RT_ARRAY      MutableArray#/Array#: p[0] element count n, p[1] size of
 *                 the card table in bytes, p[2..n+1] the elements, then the
 *                 card table: byte c is 1 once one of the RT_CARD_ELEMS
 *                 elements of card c was written (quon/rt/array.h).  The
 *                 descriptor is one of the four rt_MUT_ARR_PTRS_*_info
 *                 states.
 *   RT_SMALLARRAY SmallMutableArray#/SmallArray#: p[0] element count, the
 *                 elements from p[1]; no card table.  Descriptor: one of the
 *                 four rt_SMALL_MUT_ARR_PTRS_*_info states.
 *   RT_MUTVAR, RT_TVAR, RT_MVAR, RT_IOPORT, RT_TSO, ...   runtime objects,
 *                 laid out by the runtime; references to them carry tag 0.
 *
 */
#ifndef QUON_RT_OBJECT_H
#define QUON_RT_OBJECT_H

#include "quon/compiler.h"
#include "quon/rt/call.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- kinds */

/*
 * The kinds of object: one row each, X(kind, number, what messages call
 * it).  The number is the kind byte of a descriptor (rt_info.kind), which
 * the libraries' static descriptors hold: a new kind takes the next number
 * at the end, and no number ever changes.  From this list come the enum
 * below and the names the heap verifier reports (runtime/verify.cpp);
 * against it, at build time, are checked what compact regions hold of each
 * kind (runtime/compact.h) and the heap-layout test's object of each kind
 * (tests/heap-layout/kinds.h): a kind either of them does not answer for
 * fails the build.  Its layout is drawn below and walked in
 * runtime/layout.h.
 */
#define RT_KINDS(X)                                                            \
  X(RT_CON, 1, "constructor")                                                  \
  X(RT_FUN, 2, "function")                                                     \
  X(RT_PAP, 3, "partial application")                                          \
  X(RT_THUNK, 4, "suspended computation")                                      \
  X(RT_CAF, 5, "constant")                                                     \
  X(RT_IND, 6, "indirection")                                                  \
  X(RT_RAISING, 7, "raising computation")                                      \
  X(RT_BYTEARRAY, 8, "byte array")                                             \
  X(RT_ARRAY, 9, "array")                                                      \
  X(RT_SMALLARRAY, 10, "small array")                                          \
  X(RT_MUTVAR, 11, "mutable variable")                                         \
  X(RT_TVAR, 12, "transactional variable")                                     \
  X(RT_MVAR, 13, "mailbox")                                                    \
  X(RT_IOPORT, 14, "I/O port")                                                 \
  X(RT_TSO, 15, "thread")                                                      \
  X(RT_WEAK, 16, "weak pointer")                                               \
  X(RT_STABLENAME, 17, "stable name")                                          \
  X(RT_PROMPTTAG, 18, "prompt tag")                                            \
  X(RT_COMPACT, 19, "compact region")                                          \
  X(RT_OTHER, 20, "other object")                                              \
  X(RT_BCO, 21, "byte-code object")                                            \
  X(RT_COMPACT_BLOCK, 22, "compact block")

#define RT_KIND_ENUMERATOR_(kind, number, name) kind = number,
enum rt_kind { RT_KINDS(RT_KIND_ENUMERATOR_) };
#undef RT_KIND_ENUMERATOR_

/* Descriptor flags. */
#define RT_F_TOKEN 1u      /* a function with a state-token argument */
#define RT_F_REPEATABLE 2u /* a suspended computation that is never claimed
                              (quon/rt/eval.h) */
#define RT_F_ONCE 4u       /* a suspended computation whose code must never
                              run twice (it has effects): claimed on entry,
                              whoever allocated it */

/*
 * A descriptor.  The descriptor word of an object holds the address one
 * past the end of this record, so the 32-bit constructor tag ends exactly
 * at that address and code that only knows the header reads it at
 * ((uint32_t *)descriptor_word)[-1].
 */
typedef struct rt_info {
  rt_fn entry;        /* thunk/CAF: computes the value; function: its code */
  const char *name;   /* NUL-terminated "package:Module.Constructor" */
  const char *args;   /* function argument kinds, one char each:
                         'p' reference, 'w' word, 'f' Float#, 'd' Double#,
                         'v' state token or other zero-width argument
                         (the evidence of an equality); NULL for other
                         kinds */
  uint32_t ptrs;      /* reference fields (free variables of code) */
  uint32_t nptrs;     /* non-reference words */
  uint8_t kind;       /* enum rt_kind */
  uint8_t ptag;       /* tag bits of an evaluated reference to the object */
  uint8_t arity;      /* functions: arguments, state tokens included */
  uint8_t flags;      /* RT_F_* */
  uint32_t tag;       /* constructor tag: ends at the descriptor address */
} rt_info;

QN_FLEXIBLE_BEGIN
typedef struct rt_obj {
  rt_word info; /* descriptor word */
  rt_word ccs;  /* cost-centre stack */
  rt_word p[];  /* payload */
} rt_obj;
QN_FLEXIBLE_END

#define RT_HDR_WORDS 2
#define RT_TAG_MASK ((rt_word)7)

/* The descriptor word for a descriptor: usable in static initialisers (C). */
#define RT_DESC(info) ((rt_word) & (info) + sizeof(rt_info))
/* The tag bits for constructor tag t of a type with n constructors. */
#define RT_PTAG(t, n) ((n) <= 7 ? (t) + 1 : ((t) < 6 ? (t) + 1 : 7))
#define RT_FUN_PTAG(arity) ((arity) < 7 ? (arity) : 7)

/* The cost-centre stack of static objects; profiling is not modelled. */
extern rt_obj CCS_DONT_CARE;
#define RT_CCS_DONT_CARE ((rt_word) & CCS_DONT_CARE)

/* Static data helpers (C static initialisers). */
#define RT_CON_INFO(sym, name, tag, ntags, ptrs, nptrs)                         \
  const rt_info sym = {0, name, 0, ptrs, nptrs, RT_CON, RT_PTAG(tag, ntags), 0, 0, tag}
#define RT_FUN_INFO(sym, code, name, kinds, arity, flags)                       \
  const rt_info sym = {code, name, kinds, 0, 0, RT_FUN, RT_FUN_PTAG(arity), arity, flags, 0}
#define RT_CAF_INFO(sym, code, name)                                             \
  const rt_info sym = {code, name, 0, 0, 0, RT_CAF, 0, 0, 0, 0}
/* A static object without payload (nullary constructor, function value). */
#define RT_STATIC0(sym, info) rt_obj sym = {RT_DESC(info), RT_CCS_DONT_CARE}
/* A constant computed on first use: p[0] is its state word. */
#define RT_STATIC_CAF(sym, info) rt_obj sym = {RT_DESC(info), RT_CCS_DONT_CARE, {0}}
/* A tagged reference to a static object, for static initialisers. */
#define RT_SREF(obj, tagbits) ((rt_word) & (obj) + (tagbits))

static inline rt_obj *rt_obj_of(rt_word r) { return (rt_obj *)(r & ~RT_TAG_MASK); }
static inline unsigned rt_tag_bits(rt_word r) { return (unsigned)(r & RT_TAG_MASK); }
static inline rt_word rt_ref(const void *o, unsigned tag) { return (rt_word)o | tag; }
static inline const rt_info *rt_info_of(const rt_obj *o) {
  return (const rt_info *)o->info - 1;
}
static inline const rt_info *rt_info_ref(rt_word r) { return rt_info_of(rt_obj_of(r)); }
static inline uint32_t rt_con_tag(rt_word r) { return rt_info_ref(r)->tag; }
static inline rt_word rt_field(rt_word r, unsigned i) { return rt_obj_of(r)->p[i]; }

/* --------------------------------------------------- one struct per kind */

/*
 * Every kind's layout as a struct, so that code names fields instead of
 * counting payload words.  Each struct begins with the two header words;
 * the view functions turn a reference (any tag) into it.  A reference field
 * holds 0 or a reference (tagged or not) to a heap or static object; a word
 * field never holds a reference to a collected object.  Everything that
 * reads objects (the collector, the heap check, compact regions, closure
 * inspection) reads exactly these layouts, through the one description in
 * runtime/layout.h, so a heap reference stored in a word field is invisible
 * to all of them; except that the collector keeps what the words marked
 * "(either)" below may point at, since they may hold a reference.
 *
 *   kind           struct             references           words
 *   RT_CON         rt_con_obj         field[0..ptrs)       field[ptrs..+nptrs)
 *   RT_FUN         rt_con_obj         free variables, as a constructor's fields
 *   RT_PAP         rt_pap_obj         fun; arg[k] whose kind in fun's
 *                                     descriptor is 'p'    nargs, args of other
 *                                                          kinds; args whose
 *                                                          kind fun does not
 *                                                          list (either)
 *   RT_THUNK       rt_thunk_obj       state, fv[0..ptrs)   fv[ptrs..+nptrs)
 *                                                          (either)
 *     (rt_ap_info) rt_ap_obj          state, fun, arg[k]   nargs, words, arg[k]
 *                                     (bit k of words 0)   (bit k set: either)
 *   RT_CAF         rt_thunk_obj       state                -
 *   RT_IND         rt_ind_obj         value                -
 *   RT_RAISING     rt_ind_obj         value (the exception)
 *   RT_BYTEARRAY   rt_bytearray_obj   -                    size, the bytes
 *   RT_ARRAY       rt_array_obj       elem[0..count)       count, card_bytes,
 *                                                          the card table
 *   RT_SMALLARRAY  rt_smallarray_obj  elem[0..count)       count
 *   RT_MUTVAR      rt_mutvar_obj      value                -
 *   RT_TVAR        rt_tvar_obj        value                version, waiters, pad
 *   RT_MVAR        rt_mvar_obj        value                head, tail, lock
 *   RT_IOPORT      rt_mvar_obj        (as RT_MVAR)
 *   RT_TSO         rt_tso (internal)  label, action, forced, prev, next,
 *                                     awaits; the rest is the runtime's own
 *   RT_BCO         rt_bco_obj         instrs, literals,    arity
 *                                     ptrs, bitmap
 *   RT_STABLENAME  rt_stablename_obj  -                    number
 *   RT_COMPACT     rt_compact_obj     first, last          block_size, bytes
 *   RT_COMPACT_BLOCK rt_compact_block next, owner          capacity, and the
 *                                     exported part, never scanned: objects
 *                                     inside refer only to their own region
 *
 * The runtime kinds of fixed size (RT_MUTVAR .. RT_COMPACT) are described
 * exactly by their descriptors as well: ptrs references after the header,
 * then nptrs words (their own: locks, counters, addresses of runtime
 * memory, never a heap object; a weak pointer has no reference at all, its
 * registry keeps what it holds).  An updated computation (RT_IND,
 * RT_RAISING) keeps the allocation of the computation it was, the words
 * after `value` left as they were (quon/rt/eval.h); a shrunk array
 * keeps its allocation too.  Those trailing words are dead and belong to
 * no object.  An aligned byte array lies inside its
 * allocation behind padding, a byte array of descriptor Rt.Padding.
 *
 * The structs of the runtime's own kinds, byte arrays and arrays lie in
 * the header of their subject beside this one (quon/rt/bytearray.h,
 * quon/rt/array.h, quon/rt/mutvar.h, quon/rt/stm.h, quon/rt/mvar.h,
 * quon/rt/stable.h, quon/rt/bco.h, quon/rt/compact.h).
 */

QN_FLEXIBLE_BEGIN
typedef struct rt_con_obj {
  rt_word info, ccs;
  rt_word field[]; /* ptrs references, then nptrs words */
} rt_con_obj;

typedef struct rt_pap_obj {
  rt_word info, ccs;
  rt_word fun;   /* an evaluated function value (RT_FUN) */
  rt_word nargs; /* argument slots held; a state token holds an unused one */
  rt_word arg[]; /* kinds from fun's descriptor: 'p' slots are references,
                    other kinds words; a slot fun lists no kind for (no
                    kinds at all, or fewer than nargs) may be either */
} rt_pap_obj;

typedef struct rt_thunk_obj {
  rt_word info, ccs;
  rt_word state; /* 0, a claiming rt_tso, a value: quon/rt/eval.h */
  rt_word fv[];  /* ptrs references, then nptrs words */
} rt_thunk_obj;

/* A suspended application (descriptor rt_ap_info, kind RT_THUNK).  The
 * argument kinds come from the function when it was already evaluated at
 * creation: bit k of `words` is set when arg[k] is not a reference (a
 * word, a float, a state token).  Of a function not evaluated yet, and
 * from the 65th argument on, every argument must be a reference. */
typedef struct rt_ap_obj {
  rt_word info, ccs;
  rt_word state;
  rt_word fun;
  rt_word nargs;
  rt_word words; /* arguments that are not references, one bit each */
  rt_word arg[];
} rt_ap_obj;
QN_FLEXIBLE_END

typedef struct rt_ind_obj {
  rt_word info, ccs;
  rt_word value; /* RT_IND: the value; RT_RAISING: the exception */
} rt_ind_obj;

static inline rt_con_obj *rt_con_of(rt_word r) { return (rt_con_obj *)(r & ~RT_TAG_MASK); }
static inline rt_pap_obj *rt_pap_of(rt_word r) { return (rt_pap_obj *)(r & ~RT_TAG_MASK); }
static inline rt_thunk_obj *rt_thunk_of(rt_word r) { return (rt_thunk_obj *)(r & ~RT_TAG_MASK); }
static inline rt_ap_obj *rt_ap_of(rt_word r) { return (rt_ap_obj *)(r & ~RT_TAG_MASK); }
static inline rt_ind_obj *rt_ind_of(rt_word r) { return (rt_ind_obj *)(r & ~RT_TAG_MASK); }
/* The arguments an evaluated value still takes: a function's arity, less
 * the argument slots a partial application holds; 0 for anything else. */
static inline unsigned rt_arity_left(rt_word v) {
  const rt_info *i = rt_info_ref(v);
  if (i->kind == RT_FUN) return i->arity;
  if (i->kind == RT_PAP) return rt_info_ref(rt_pap_of(v)->fun)->arity - (unsigned)rt_pap_of(v)->nargs;
  return 0;
}
/* Whether an evaluated value is an action: a function whose one missing
 * argument is the state token (rt_checked_action). */
static inline int rt_is_action(rt_word v) {
  const rt_info *i = rt_info_ref(v), *f = i;
  if (i->kind == RT_PAP)
    f = rt_info_ref(rt_pap_of(v)->fun);
  else if (i->kind != RT_FUN)
    return 0;
  return rt_arity_left(v) == 1 && (!f->args || f->args[f->arity - 1] == 'v');
}

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
