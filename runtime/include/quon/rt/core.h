/*
 * quon/rt/core.h -- the runtime's object model and calling convention.
 *
 * The core of the contract between the runtime (runtime/), the libraries
 * built on it (quon-prim, ...) and compiled code: references, descriptors,
 * the layouts of values, the register table, allocation, evaluation,
 * generic application and exceptions.  Each of the runtime's other
 * subjects has a header of its own beside this one (quon/rt/threads.h,
 * quon/rt/stm.h, ...); quon/rt.h includes them all.  docs/architecture.md
 * says why things are the way they are; these files say what they are.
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
 *                 elements of card c was written (quon/rt/array.h).  The descriptor is one of
 *                 the four rt_MUT_ARR_PTRS_*_info states.
 *   RT_SMALLARRAY SmallMutableArray#/SmallArray#: p[0] element count, the
 *                 elements from p[1]; no card table.  Descriptor: one of the
 *                 four rt_SMALL_MUT_ARR_PTRS_*_info states.
 *   RT_MUTVAR, RT_TVAR, RT_MVAR, RT_IOPORT, RT_TSO, ...   runtime objects,
 *                 laid out by the runtime; references to them carry tag 0.
 *
 * Suspended computation states (RT_THUNK and RT_CAF), all held by p[0]:
 *
 *   unevaluated  info = thunk, p[0] = 0
 *   claimed      info = thunk, p[0] = a claiming thread's rt_tso* (tag 0)
 *   evaluated    info = rt_ind_info,     p[0] = value (tagged, never 0 tag)
 *   raising      info = rt_raising_info, p[0] = exception (tagged)
 *
 *   A thread keeps a record of each computation it is evaluating on its own
 *   stack, linked from its register table (`evaluating`, innermost first).
 *   An evaluation is claimed or unclaimed.  A thread enters unclaimed, and
 *   writes nothing to the object, a computation it allocated itself in its
 *   current allocation buffer since the last collection (no other thread
 *   can have been evaluating it for long); any other, a constant (newCAF)
 *   and one whose descriptor has RT_F_ONCE it claims on entry.  It claims
 *   its unclaimed evaluations, innermost first, before it blocks (any
 *   wait, a foreign call, yield#), at a safe point where something is due
 *   (a collection, an exception, a transaction's check), when it goes on
 *   to a fresh stack segment, and in noDuplicate#.
 *
 *   unevaluated -> claimed       CAS on p[0] (0 -> rt_tso*); one that finds
 *                                this thread's claim leaves the evaluation
 *                                unclaimed (the computation is evaluated
 *                                inside its own evaluation: the next demand
 *                                raises the loop exception); one that finds
 *                                another thread's claim or a value leaves
 *                                it to run on, a duplicate
 *   unevaluated -> evaluated     unclaimed evaluation: reads p[0] and,
 *                                finding 0, stores the value there with a
 *                                plain store (release), then info
 *                                (release); finding a value, it returns
 *                                that value; finding another thread's
 *                                claim, it puts the value over the claim
 *                                by a CAS (claim -> value), then info, and
 *                                wakes the claim's waiters
 *   claimed     -> evaluated     claimant: CAS of p[0] (claim -> value),
 *                                then info (release); finding a value
 *                                instead, it returns that value and leaves
 *                                info to the store that put it there
 *   claimed     -> raising       same, when a synchronous exception escapes;
 *                                an unclaimed evaluation that raises claims
 *                                first (finding a value, it returns that
 *                                value; another thread's claim, it waits
 *                                for that claim's outcome)
 *   claimed     -> unevaluated   claimant, when anything else unwinds the
 *                                evaluation (an asynchronous exception, a
 *                                transaction's re-run, noDuplicate#): CAS
 *                                claim -> 0; the work is abandoned, not
 *                                poisoned, and the next demand redoes it.
 *                                An unclaimed evaluation leaves p[0] as is.
 *   Threads that find the object claimed by another thread claim what they
 *   evaluate, then sleep on the object's wait stripe until p[0] changes;
 *   the claimant wakes them after every transition out of "claimed".  A
 *   thread that finds the object claimed by itself raises the loop
 *   exception instead of hanging.
 *   claimed     -> raising       (loop) a thread about to wait for a
 *                                computation claimed by another follows the
 *                                chain: that claimer, the computation it
 *                                waits for, that one's claimer, ...; if the
 *                                chain comes back to the waiting thread, it
 *                                raises the loop exception instead of
 *                                waiting, which poisons what it has claimed
 *                                and so wakes the next thread of the cycle
 *                                with the same exception
 *   A claimant that finds a value over its claim (an unclaimed
 *   evaluation's, by that CAS, or by its plain store when the claim landed
 *   between its read and its store) takes that value.  (Were a thread held
 *   up between that read and store for as long as another thread takes to
 *   claim and evaluate the computation, it would overwrite that outcome
 *   with its own: demands before and after would get two results of the
 *   same pure code.)  An outcome is stored in p[0] first and in info
 *   after, by the thread whose store put it in p[0]; a claimant that finds
 *   its claim overwritten stores no info.  A reader takes a tagged p[0] as
 *   the outcome and asks info whether it raises, spinning over the instant
 *   in which info is still the thunk's; one that finds rt_ind_info or
 *   rt_raising_info finds p[0] stored.  The free variables stay as they
 *   were, dead words after the indirection: a duplicate evaluation may
 *   still read them, and the collector keeps what they name while some
 *   thread's record says it evaluates the computation.
 *
 *   Which computations may run twice: an unclaimed evaluation of a
 *   computation that another thread demands before it is claimed (it was
 *   handed over that fast) runs in both threads.  Both produce a value and
 *   the first published is the one every demand returns; their other
 *   effects happen twice.  Code with effects that must not repeat (a C
 *   callback's, an action run as a computation) calls noDuplicate# before
 *   them, or has a descriptor with RT_F_ONCE; the C interface's suspended
 *   applications (quon_suspend) are claimed on entry.
 *
 *   Repeatable computations (RT_THUNK whose descriptor has RT_F_REPEATABLE)
 *   are never claimed.  Their code is pure and cheap enough to run twice,
 *   and demands nothing that leads back to the computation itself except
 *   through ordinary computations (whose claims still catch such a loop):
 *   the rest of an unpacked string literal.  Evaluation enters the code
 *   directly, and the code publishes its own value (rt_update_repeatable):
 *   unevaluated -> evaluated     code stores p[0], then info (release)
 *   Two threads demanding one at the same moment may both run its code; the
 *   first to publish wins, and the other returns the winner's value, so
 *   every demand sees one value.  An exception leaves it unevaluated.
 *
 * Calling convention
 *   Every piece of code that may be entered by generic application, by
 *   evaluation or through a tail call has the one type rt_fn:
 *
 *     rt_word f(rt_regs *R, rt_word self, rt_word a0, rt_word a1,
 *               rt_word a2, rt_word a3);
 *
 *   R is the running thread's register table, self the object entered (the
 *   function value, the thunk, or for runtime entries their first operand).
 *   Arguments travel in a0..a3 and, beyond the fourth, in R->args[4..]: the
 *   callee copies them out before making any call.  Float# and Double#
 *   travel bit-cast into the low bits of a word (rt_float_w and friends).
 *   The state token is counted in a function's arity but passes nothing:
 *   the other arguments close up over it.  Results: the first result is the
 *   return value; results 2.. of an unboxed tuple are left in R->ret[1..]
 *   and must be read by the caller before anything else runs.  An action
 *   whose only result is the token returns 0.  One uniform type makes
 *   [[clang::musttail]] applicable between any two pieces of code.
 */
#ifndef QUON_RT_CORE_H
#define QUON_RT_CORE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "quon/compiler.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t rt_word;
typedef struct rt_regs rt_regs;
typedef struct rt_tso rt_tso;

typedef rt_word (*rt_fn)(rt_regs *R, rt_word self, rt_word a0, rt_word a1,
                         rt_word a2, rt_word a3);

/* Declares or defines a piece of code of the uniform type. */
#define RT_ENTRY(name)                                                         \
  rt_word name(rt_regs *R, rt_word self, rt_word a0, rt_word a1, rt_word a2,  \
               rt_word a3)
#define RT_UNUSED_ARGS (void)R, (void)self, (void)a0, (void)a1, (void)a2, (void)a3
/* Declares the runtime entry `name`, whose symbol is `name#`. */
#define RT_ENTRY_HASH(name) RT_ENTRY(name) __asm__(#name "#")

/* ---------------------------------------------------------------- kinds */

/*
 * The kinds of object: one row each, X(kind, number, what messages call
 * it).  The number is the kind byte of a descriptor (rt_info.kind), which
 * the libraries' static descriptors hold: a new kind takes the next number
 * at the end, and no number ever changes.  From this list come the enum
 * below and the names the heap verifier reports (runtime/verify.cpp);
 * against it, at build time, are checked what compact regions hold of each
 * kind (runtime/compact.cpp) and the heap-layout test's object of each kind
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
                              (see the states above) */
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
 * after `value` left as they were (see the states above); a shrunk array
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
  rt_word state; /* see the states above: 0, a claiming rt_tso, a value */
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

/* Writes code point c as UTF-8 into out (room for 4 bytes); returns the
 * number of bytes written. */
static inline size_t rt_utf8_encode(uint32_t c, char *out) {
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xc0 | c >> 6);
    out[1] = (char)(0x80 | (c & 0x3f));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xe0 | c >> 12);
    out[1] = (char)(0x80 | (c >> 6 & 0x3f));
    out[2] = (char)(0x80 | (c & 0x3f));
    return 3;
  }
  out[0] = (char)(0xf0 | c >> 18);
  out[1] = (char)(0x80 | (c >> 12 & 0x3f));
  out[2] = (char)(0x80 | (c >> 6 & 0x3f));
  out[3] = (char)(0x80 | (c & 0x3f));
  return 4;
}

/* Float# / Double# in a word. */
static inline rt_word rt_double_w(double d) { rt_word w; memcpy(&w, &d, 8); return w; }
static inline double rt_w_double(rt_word w) { double d; memcpy(&d, &w, 8); return d; }
static inline rt_word rt_float_w(float f) { uint32_t u; memcpy(&u, &f, 4); return u; }
static inline float rt_w_float(rt_word w) { uint32_t u = (uint32_t)w; float f; memcpy(&f, &u, 4); return f; }

/* ------------------------------------------------------- register table */

#define RT_MAX_ARGS 128
#define RT_MAX_RETS 16

/* Asynchronous-exception masking states, as getMaskingState# reports them. */
enum rt_mask { RT_UNMASKED = 0, RT_MASKED_UNINTERRUPTIBLE = 1, RT_MASKED_INTERRUPTIBLE = 2 };

/*
 * The register table: one per OS thread that runs language code, allocated
 * in uncollectable (scanned) memory so that everything it holds is a root.
 */
struct rt_regs {
  rt_word hp;               /* allocation buffer: next free byte */
  rt_word hp_lim;           /*   and its end (hp == hp_lim: none) */
  rt_word cur_thread;       /* the running thread's ThreadId# (rt_tso) */
  rt_word cur_ccs;          /* current cost-centre stack */
  uint64_t alloc_bytes;     /* bytes allocated by this thread */
  rt_word in_flight;        /* the exception being raised, kept alive */
  rt_tso *tso;              /* the running thread */
  void *trec;               /* current transaction record, or NULL */
  volatile uint32_t pending;/* nonzero: an asynchronous exception may wait,
                               the running transaction is due a check, or
                               a collection waits for the thread to stop */
  uint32_t mask;            /* enum rt_mask */
  rt_word stack_limit;      /* application and evaluation below this native
                               stack address continue on a fresh stack
                               segment; RT_LIMIT_LOOK set: look at `pending`
                               (see rt_nothing_due) */
  void *evaluating;         /* the suspended computations the thread is
                               evaluating, innermost first (the runtime's
                               records on its stack; see the states) */
  rt_word made_lo, made_lim;/* [~made_lo, hp) holds objects the thread
                               allocated itself in its buffer, valid while
                               hp_lim == ~made_lim and no collection has
                               begun since collection count made_epoch.
                               Kept inverted: the collector reads register
                               tables conservatively, and these are no
                               references */
  uint32_t made_epoch;
  rt_word args[RT_MAX_ARGS];/* arguments beyond the fourth */
  rt_word ret[RT_MAX_RETS]; /* results beyond the first */
  void *heap;               /* the collector's record of this thread */
  /* Keeps the next thread's table off the cache lines (and their adjacent
   * pairs) that this thread writes on every call. */
  char pad[128];
};

/* The one test of the inline fast paths (application, rt_poll): true when
 * the calling code is above the thread's stack limit and nothing is due
 * for the thread.  Whoever raises a bit of `pending` (another thread: a
 * thrower, the collector, the transaction timer) also sets the limit's top
 * bit, which puts the limit above every stack address; the thread clears
 * it at its next safe point, before it reads `pending`.  So one compare
 * against the limit covers both the stack and the pending word. */
#define RT_LIMIT_LOOK ((rt_word)1 << 63)
static inline int rt_nothing_due(rt_regs *R) {
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
  /* The stack pointer compared with the limit where it lies, the condition
   * handed to the caller's branch: one instruction beside the branch.
   * Volatile: the limit changes under the thread's feet (a plain word
   * load, as a relaxed atomic one is here). */
  int above;
  __asm__ volatile("cmpq %1, %%rsp" : "=@ccae"(above) : "m"(R->stack_limit));
  return above;
#else
  return (rt_word)__builtin_frame_address(0) >= __atomic_load_n(&R->stack_limit, __ATOMIC_RELAXED);
#endif
}

/* The most bytes of stack segments a thread may evaluate and apply on
 * beyond its native stack (default: a quarter of physical memory); past it
 * the thread gets the stack-overflow exception.  Applies to every thread from its next
 * segment on; 0 restores the default. */
void rt_setStackLimit(size_t bytes);

/* Threads.  A thread that runs language code through its register table
 * is a mutator all along: it may touch the heap at any moment, so a
 * collection waits for it to reach a safe point, and it brackets any wait
 * of its own (joining a thread, sleeping) with rt_suspendThread and
 * rt_resumeThread (quon/rt/threads.h).  Such are the threads forked by
 * fork#, and every thread that has called rt_self().
 *
 * A thread attached through the C interface (quon/abi.h) counts as outside
 * the runtime whenever it is not inside one of its calls: it may block or
 * run as long as it likes in code of its own, and a collection takes a
 * snapshot of its stack and registers (by the signal SIGRTMIN+6, which the
 * thread must leave unblocked) instead of waiting for it.  Each call of
 * that interface runs between rt_enter and rt_leave, as do the functions
 * of this runtime that take no register table (rt_collect,
 * rt_exception_text, the rt_heap_* settings, roots and finalizers,
 * rt_freeStablePtr). */

/* The calling thread's register table; attaches the thread on first use.
 * From this call on the thread runs language code through its register
 * table, as above, also if it attached through the C interface. */
rt_regs *rt_self(void);
/* Initialises the runtime; implied by rt_self(), cheap to call again. */
void rt_init(void);
/* A call of the C interface: rt_enter returns the calling thread's
 * register table, attaching the thread on first use, and makes the thread
 * a mutator until the matching rt_leave, which makes it outside again
 * unless calls are nested.  In a thread that holds its register table
 * both only hand it over. */
rt_regs *rt_enter(void);
void rt_leave(rt_regs *R);
/* code(R, self, a0, a1, a2, a3) run as one call of the C interface, R the
 * calling thread's register table: rt_enter, the call, and rt_leave
 * however the call ends (its exception goes on).  The code is entered as
 * generic application enters a function's code: at a safe point, with
 * room on the stack.  Its result. */
rt_word rt_entered(rt_fn code, rt_word self, rt_word a0, rt_word a1, rt_word a2, rt_word a3);
/* rt_eval(R, r) so run; a reference evaluated already (tag bits set) is
 * returned at once to a thread attached already. */
rt_word rt_eval_entered(rt_word r);

/* ------------------------------------------------------------ allocation */

/* Allocates an object of n words (header included) in the collected heap.
 * The memory is not cleared: it holds whatever dead objects left there.
 * Before anything that may allocate or stop the thread (a call into the
 * runtime, an evaluation, a safe point), write the descriptor word, the
 * counts that give the object's size, and every word the collector may
 * take for a reference: each reference field, a suspended computation's
 * state word (0: unevaluated) and its word free variables.  A field whose
 * value needs an allocation is computed before the object is allocated,
 * or the object is cleared first.  Plain words (a byte array's payload)
 * are the maker's to write when it likes.  Exhaustion ends the
 * process with a message; a request that no heap could ever serve (more
 * than its 32 GiB of large objects, or than its limit) raises the
 * heap-overflow exception.  The slow path (at least once per block) is a
 * safe point: it may stop for a collection, raise a waiting asynchronous
 * exception (unmasked) or run the current transaction again, before it
 * allocates anything. */
/* The largest object of the small-object space, in words: its length in
 * 16-byte granules (127) fills the seven bits of a byte of the object map
 * that hold it.  Larger objects go to the large-object space. */
#define RT_SMALL_WORDS 254
/* The fast path bumps the thread's buffer and records the object's length
 * in the object map (one byte per 16-byte granule: length in granules) for
 * objects of at most RT_SMALL_WORDS words.  The
 * map byte is stored atomically (a plain store on x86-64): markers that
 * run with the program read the map. */
extern rt_word rt_heap_omap_bias;
rt_obj *rt_alloc_slow(rt_regs *R, size_t nwords);
/* Called with what rt_alloc_slow returned: notes where the thread's buffer
 * now begins (made_lo), and returns o.  Not inside rt_alloc_slow's call: a
 * frame of its own there would lie in the stack the collector reads. */
rt_obj *rt_note_buffer(rt_regs *R, rt_obj *o);
/* rt_alloc_fast is that fast path alone: NULL where rt_alloc would take
 * the slow path, for code that then goes another way without a frame. */
static inline rt_word rt_alloc_room(size_t nwords) {
  return (nwords * sizeof(rt_word) + 15) & ~(rt_word)15;
}
/* The map byte of the granule at p, and its record of an object of the
 * given length starting there. */
static inline uint8_t *rt_alloc_map(rt_word p) { return (uint8_t *)(rt_heap_omap_bias + (p >> 4)); }
static inline void rt_alloc_mark(uint8_t *map, rt_word bytes) {
  __atomic_store_n(map, (uint8_t)(bytes >> 4), __ATOMIC_RELEASE);
}
static inline void rt_alloc_note(rt_word p, rt_word bytes) { rt_alloc_mark(rt_alloc_map(p), bytes); }
static inline rt_obj *rt_alloc_fast(rt_regs *R, size_t nwords) {
  rt_word bytes = rt_alloc_room(nwords);
  rt_word p = R->hp;
  if (__builtin_expect(nwords <= RT_SMALL_WORDS && bytes <= R->hp_lim - p, 1)) {
    R->hp = p + bytes;
    R->alloc_bytes += nwords * sizeof(rt_word);
    rt_alloc_note(p, bytes);
    return (rt_obj *)p;
  }
  return (rt_obj *)0;
}
/* The fast path for three objects made together (of n0, n1 and n2 words,
 * each at most RT_SMALL_WORDS): one test of the buffer and one bump, the
 * three laid out one after the other, each recorded in the map as
 * rt_alloc_fast records one.  Fills o[0..2] and returns nonzero; returns 0 where the
 * buffer has no room, and the maker then allocates them one by one. */
static inline int rt_alloc3_fast(rt_regs *R, size_t n0, size_t n1, size_t n2, rt_obj **o) {
  const rt_word b0 = rt_alloc_room(n0), b1 = rt_alloc_room(n1), b2 = rt_alloc_room(n2);
  const rt_word p = R->hp;
  if (__builtin_expect(n0 <= RT_SMALL_WORDS && n1 <= RT_SMALL_WORDS && n2 <= RT_SMALL_WORDS &&
                           b0 + b1 + b2 <= R->hp_lim - p,
                       1)) {
    R->hp = p + b0 + b1 + b2;
    R->alloc_bytes += (n0 + n1 + n2) * sizeof(rt_word);
    /* The map's address read once: a byte store may alias the bias. */
    uint8_t *const map = rt_alloc_map(p);
    rt_alloc_mark(map, b0);
    rt_alloc_mark(map + (b0 >> 4), b1);
    rt_alloc_mark(map + ((b0 + b1) >> 4), b2);
    o[0] = (rt_obj *)p;
    o[1] = (rt_obj *)(p + b0);
    o[2] = (rt_obj *)(p + b0 + b1);
    return 1;
  }
  return 0;
}
static inline rt_obj *rt_alloc(rt_regs *R, size_t nwords) {
  rt_obj *o = rt_alloc_fast(R, nwords);
  return __builtin_expect(o != 0, 1) ? o : rt_note_buffer(R, rt_alloc_slow(R, nwords));
}
/* The same, in bytes, for objects that hold no references (byte arrays:
 * their layout says so). */
rt_obj *rt_alloc_atomic(rt_regs *R, size_t nbytes);

/* The write barrier.  The collector is generational: objects that have
 * survived collections are old, and a minor collection reads only young
 * objects and what old objects were made to point at since.  So a store of
 * a reference into an object that may be old (anything but an object this
 * code allocated and still holds in a local variable) is followed by
 * rt_remember(R, obj) (no safe point between the two), which records obj
 * if it is old; it costs a load and a test when obj is young or recorded
 * already.  Arrays of references have their own protocol, the card marking
 * of quon/rt/array.h (rt_array_store); mutable variables report a write
 * that finds them clean through dirty_MUT_VAR (quon/rt/mutvar.h).  Objects
 * outside the heap (static data) need nothing. */
void rt_remember(rt_regs *R, rt_obj *obj);
/* The snapshot barrier's flag: nonzero while the collector marks with the
 * program running (quon/rt/array.h). */
extern rt_word nonmoving_write_barrier_enabled;
/* Whether obj, an object of the small-object space (rt_alloc's of at most
 * RT_SMALL_WORDS words, from its fast path or not), is young: rt_remember
 * then records nothing.  Its byte in the object map (as the allocation fast path writes
 * it) holds its length, with bit 0x80 set while it is old and not logged.
 * Code that knows where its object lies calls rt_remember only when this
 * says no: rt_remember_small. */
static inline int rt_young_small(const rt_obj *obj) {
  return (int8_t)__atomic_load_n((const uint8_t *)(rt_heap_omap_bias + ((rt_word)obj >> 4)),
                                 __ATOMIC_RELAXED) > 0;
}
/* While marking is open the map byte says nothing of age (the marks were
 * cleared), and rt_remember orders the store before it reads it;
 * rt_remember_small_closed is for code that has found marking closed
 * (nonmoving_write_barrier_enabled 0) itself, with no safe point since. */
static inline void rt_remember_small_closed(rt_regs *R, rt_obj *obj) {
  if (__builtin_expect(!rt_young_small(obj), 0)) rt_remember(R, obj);
}
static inline void rt_remember_small(rt_regs *R, rt_obj *obj) {
  if (__builtin_expect(__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0, 0))
    rt_remember(R, obj);
  else
    rt_remember_small_closed(R, obj);
}

/* The arrays that rt_con, rt_thunk, rt_ap_thunk and rt_apply read are read
 * after they allocate (and may collect): references in them must also lie
 * where the collector looks (the stack, the heap, rt_root_alloc memory), not
 * only in memory of the C or C++ heap. */
/* Builds a constructor object with the given reference fields and words. */
rt_word rt_con(rt_regs *R, const rt_info *con, const rt_word *fields, size_t n);
/* Builds a thunk with the given code descriptor and free variables.  Inline
 * (the exported entry rt_thunk makes the same object). */
rt_word rt_thunk_entry(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n) __asm__("rt_thunk");
static inline rt_word rt_thunk(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n)
    __asm__("rt_thunk.inline");
static inline rt_word rt_thunk(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n) {
  rt_thunk_obj *o = (rt_thunk_obj *)rt_alloc(R, RT_HDR_WORDS + 1 + n);
  size_t k;
  o->info = (rt_word)(code + 1);
  o->ccs = R->cur_ccs;
  o->state = 0;
  for (k = 0; k < n; k++) o->fv[k] = fv[k];
  return rt_ref(o, 0);
}
/* A suspended application of f to n argument slots, as rt_apply takes
 * them.  Unless f is an evaluated function value or partial application,
 * the arguments must be references (the collector cannot tell otherwise). */
rt_word rt_ap_thunk(rt_regs *R, rt_word f, const rt_word *args, size_t n);

/* ------------------------------------------------------- evaluation etc. */

/* Descriptors of the runtime's own kinds. */
extern const rt_info rt_ind_info, rt_raising_info, rt_pap_info, rt_ap_info;
/* The descriptor of a suspended application claimed on entry (RT_F_ONCE),
 * as the C interface makes them: otherwise laid out as rt_ap_info's. */
extern const rt_info rt_ap_once_info;

/* Evaluates self to weak head normal form; returns an evaluated reference
 * with its tag bits.  a0..a3 are ignored. */
RT_ENTRY(rt_ap_0_fast);
/* The same, with the two commonest cases inline: a tagged reference, and
 * an updated computation (a reference held from before its update), whose
 * value is stored before its descriptor becomes rt_ind_info.  The value
 * word is read atomically: a late claimant may still try its
 * compare-and-swap on it, which fails. */
static inline rt_word rt_eval(rt_regs *R, rt_word r) {
  if (rt_tag_bits(r)) return r;
  if (__atomic_load_n(&rt_obj_of(r)->info, __ATOMIC_ACQUIRE) == RT_DESC(rt_ind_info))
    return __atomic_load_n(&rt_ind_of(r)->value, __ATOMIC_RELAXED);
  return rt_ap_0_fast(R, r, 0, 0, 0, 0);
}

/* Generic application of the function self to N arguments a0.. (state
 * tokens counted, their slot ignored).  Exact calls on functions without a
 * state token are tail calls into the function's code; so is saturating a
 * partial application of a function of at most four arguments without a
 * token.  Argument slots past N may hold anything.
 *
 * The exact call is decided at the call site (rt_exact): the descriptor
 * bytes kind, ptag, arity and flags, read as one 32-bit word
 * (rt_info_shape), equal RT_EXACT_SHAPE(N) exactly for an evaluated
 * function of N arguments without a token (a function's flags hold
 * RT_F_TOKEN or nothing: the other flags are suspended computations'),
 * compared whole, in one instruction; and rt_nothing_due (generic
 * application is a safe point, and a recursion through it continues on a
 * fresh stack segment below the limit, as evaluation does).  Everything
 * else goes to the exported entries rt_ap1..rt_ap4 (rt_apN_entry here),
 * which make the same test first. */
RT_ENTRY(rt_ap1_entry) __asm__("rt_ap1");
RT_ENTRY(rt_ap2_entry) __asm__("rt_ap2");
RT_ENTRY(rt_ap3_entry) __asm__("rt_ap3");
RT_ENTRY(rt_ap4_entry) __asm__("rt_ap4");

#define RT_EXACT_SHAPE(n) ((uint32_t)RT_FUN | (uint32_t)RT_FUN_PTAG(n) << 8 | (uint32_t)(n) << 16)
static inline uint32_t rt_info_shape(const rt_info *i) {
  uint32_t s;
  memcpy(&s, &i->kind, sizeof s);
  return s;
}
/* Whether an application to n arguments of what descriptor i describes is
 * an exact call: i is an evaluated function of n arguments without a
 * token.  The one test of every application path. */
static inline int rt_exact(const rt_info *i, unsigned n) {
  return rt_info_shape(i) == RT_EXACT_SHAPE(n);
}
/* The descriptor of a reference that may name a suspended computation
 * being updated by another thread; a function's never changes. */
static inline const rt_info *rt_info_now(rt_word r) {
  return (const rt_info *)__atomic_load_n(&rt_obj_of(r)->info, __ATOMIC_RELAXED) - 1;
}
/* The inline functions carry symbol names of their own: the exported
 * entries own the names rt_ap1..rt_ap4 and rt_apply. */
#define RT_AP_INLINE(N)                                                         \
  static inline RT_ENTRY(rt_ap##N) __asm__("rt_ap" #N ".inline");              \
  static inline RT_ENTRY(rt_ap##N) {                                           \
    const rt_info *i = rt_info_now(self);                                      \
    if (__builtin_expect(rt_nothing_due(R) && rt_exact(i, N), 1))              \
      QN_MUSTTAIL return i->entry(R, self, a0, a1, a2, a3);                    \
    QN_MUSTTAIL return rt_ap##N##_entry(R, self, a0, a1, a2, a3);              \
  }
RT_AP_INLINE(1)
RT_AP_INLINE(2)
RT_AP_INLINE(3)
RT_AP_INLINE(4)
#undef RT_AP_INLINE
/* Generic application to n arguments in an array (any n).  With a count of
 * 1 to 4 known at compile time the exact call is decided at the call site,
 * as for rt_ap1..rt_ap4. */
rt_word rt_apply_entry(rt_regs *R, rt_word f, size_t n, const rt_word *args) __asm__("rt_apply");
static inline rt_word rt_apply(rt_regs *R, rt_word f, size_t n, const rt_word *args)
    __asm__("rt_apply.inline");
static inline rt_word rt_apply(rt_regs *R, rt_word f, size_t n, const rt_word *args) {
  if (__builtin_constant_p(n) && n >= 1 && n <= 4) {
    const rt_info *i = rt_info_now(f);
    if (__builtin_expect(rt_nothing_due(R) && rt_exact(i, (unsigned)n), 1))
      return i->entry(R, f, args[0], n > 1 ? args[1] : 0, n > 2 ? args[2] : 0,
                      n > 3 ? args[3] : 0);
  }
  return rt_apply_entry(R, f, n, args);
}

/*
 * Known calls.  Code that knows what it applies, an evaluated function of
 * N (1 to 4) arguments without a token together with that function's code,
 * has nothing to test about it: its own value (self: a function's code is
 * entered only by an exact call of that function value, or by saturating
 * a partial application of it, with self the function value either way),
 * or a function value it tested once (rt_known_code) and whose code it
 * kept.  A known call enters the code directly, keeping the one compare of
 * rt_nothing_due: so a loop of known tail calls still passes a safe point
 * at every call, and a recursion of known calls still continues on fresh
 * stack segments.  When that compare fails, or the code is NULL (the test
 * found no such function), rt_apN makes the call the general way.
 *
 *   rt_known_code(f, N)   f's code if f is now an evaluated function of N
 *                         arguments without a token, else NULL
 *   RT_KNOWN_TAIL(N, code, R, f, a0, a1, a2, a3);
 *                         a statement: returns the call's result by a tail
 *                         call (QN_MUSTTAIL), from code of the uniform type
 *   rt_known_call(R, N, code, f, a0, a1, a2, a3)
 *                         any other call
 */
static inline rt_fn rt_known_code(rt_word f, unsigned n) {
  const rt_info *i = rt_info_now(f);
  return rt_exact(i, n) ? i->entry : (rt_fn)0;
}
#define RT_KNOWN_TAIL(N, code, R, f, a0, a1, a2, a3)                           \
  do {                                                                         \
    rt_fn rt_known_code_ = (code);                                             \
    if (__builtin_expect(rt_known_code_ != 0 && rt_nothing_due(R), 1))        \
      QN_MUSTTAIL return rt_known_code_(R, f, a0, a1, a2, a3);                 \
    QN_MUSTTAIL return rt_ap##N##_entry(R, f, a0, a1, a2, a3);                 \
  } while (0)
static inline rt_word rt_known_call(rt_regs *R, unsigned n, rt_fn code, rt_word f, rt_word a0,
                                    rt_word a1, rt_word a2, rt_word a3) {
  if (__builtin_expect(code != 0 && rt_nothing_due(R), 1)) return code(R, f, a0, a1, a2, a3);
  switch (n) {
    case 1: return rt_ap1_entry(R, f, a0, a1, a2, a3);
    case 2: return rt_ap2_entry(R, f, a0, a1, a2, a3);
    case 3: return rt_ap3_entry(R, f, a0, a1, a2, a3);
    default: return rt_ap4_entry(R, f, a0, a1, a2, a3);
  }
}

/* Claims the constant caf for this evaluation: non-null (the object to
 * update) if this thread is to compute it, null if another evaluation has
 * claimed it and its current value must be evaluated instead. */
void *newCAF(rt_regs *R, rt_obj *caf);

/* rt_record_free_vars records the free variables of a suspended
 * computation about to be updated, which the update drops from what the
 * collector reads (nonmoving_write_barrier_enabled: above). */
void rt_record_free_vars(rt_regs *R, rt_obj *o);

/* The last step of a repeatable computation's code: publishes value (an
 * evaluated reference) as the value of self, unless another thread running
 * the same code published first, and returns the value published.  The
 * free variables stay in the dead words after the indirection (recorded
 * first while marking runs).  The update is a store into an object that
 * may be old: it is remembered.  `small` is nonzero when self lies in the
 * small-object space (an object of at most RT_SMALL_WORDS words that
 * rt_alloc made, not static data): the barrier's call is then made only
 * when it is old (rt_remember_small). */
static inline int rt_publish_repeatable(rt_regs *R, rt_word self, rt_word value, rt_word *seen);
static inline rt_word rt_update_repeatable(rt_regs *R, rt_word self, rt_word value, int small) {
  rt_obj *o = rt_obj_of(self);
  rt_word seen;
  if (!rt_publish_repeatable(R, self, value, &seen)) return seen;
  if (small) rt_remember_small(R, o);
  else rt_remember(R, o);
  return value;
}

/* Its publication alone, for code that sees to the barrier itself: 1 when
 * value was published (then self is to be remembered), 0 when another
 * thread published first, with that value in *seen.  rt_store_repeatable
 * is the store without the record of the free variables, for code that
 * has found marking closed (nonmoving_write_barrier_enabled 0) itself. */
static inline int rt_store_repeatable(rt_word self, rt_word value, rt_word *seen) {
  rt_obj *o = rt_obj_of(self);
  *seen = 0;
  if (!__atomic_compare_exchange_n(&o->p[0], seen, value, 0, __ATOMIC_RELEASE, __ATOMIC_ACQUIRE)) return 0;
  __atomic_store_n(&o->info, RT_DESC(rt_ind_info), __ATOMIC_RELEASE);
  return 1;
}
static inline int rt_publish_repeatable(rt_regs *R, rt_word self, rt_word value, rt_word *seen) {
  if (__builtin_expect(__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0, 0))
    rt_record_free_vars(R, rt_obj_of(self));
  return rt_store_repeatable(self, value, seen);
}

/* ------------------------------------------------------------ exceptions */

/* Raises the exception (a reference) in the calling thread. */
QN_NORETURN void rt_raise(rt_regs *R, rt_word exc);
/* Runs f applied to the state token; on an exception e, runs handler
 * applied to e and the token.  The action's results pass through. */
rt_word rt_catch(rt_regs *R, rt_word action, rt_word handler);

/* The runtime's exceptions: static values. */
extern rt_obj rt_exc_overflow, rt_exc_underflow, rt_exc_divzero, rt_exc_loop,
    rt_exc_heap_overflow, rt_exc_stack_overflow, rt_exc_thread_killed,
    rt_exc_blocked_mvar, rt_exc_blocked_stm;
extern const rt_info rt_exc_overflow_con, rt_exc_underflow_con,
    rt_exc_divzero_con, rt_exc_loop_con, rt_exc_heap_overflow_con,
    rt_exc_stack_overflow_con,
    rt_exc_thread_killed_con, rt_exc_blocked_mvar_con, rt_exc_blocked_stm_con,
    rt_exc_error_con;
#define RT_EXC(o) rt_ref(&(o), 1)
/* An error exception carrying a message (copied). */
rt_word rt_error_exc(rt_regs *R, const char *msg);
QN_NORETURN void rt_raise_error(rt_regs *R, const char *msg);
/* The evaluated action, checked (rt_is_action): anything else raises an
 * error exception "<call>: not an action but ...": applied to a token it
 * would run on a wrong argument, or give back a function still missing
 * arguments as if it had run.  quon_run, atomically#, catchRetry# and
 * catchKyrn# check what they are given. */
rt_word rt_checked_action(rt_regs *R, rt_word action, const char *call);
/*
 * An exception raised with a call stack: rt_exc_stack_con, three reference
 * fields: the exception value, the call stack (quon-internal's layout, read
 * by constructor tag: 0 empty; 1 pushed entry with function name, source
 * location and the rest; 2 frozen, around an inner stack; a source location
 * is package, module and file (character lists) then start line, start
 * column, end line, end column (boxed Int)), and the readable text, made on
 * first demand (0 until then).
 *   rt_exc_with_stack  wraps exc; an exception that already carries a call
 *                      stack is returned as it is, so raising a caught
 *                      exception again keeps where it was first raised
 *   rt_exc_value       the exception value without its call stack
 *   rt_exc_call_stack  its call stack, or 0 when it carries none
 */
extern const rt_info rt_exc_stack_con;
rt_word rt_exc_with_stack(rt_regs *R, rt_word exc, rt_word stack);
static inline rt_word rt_exc_value(rt_word exc) {
  return rt_info_ref(exc) == &rt_exc_stack_con ? rt_field(exc, 0) : exc;
}
static inline rt_word rt_exc_call_stack(rt_word exc) {
  return rt_info_ref(exc) == &rt_exc_stack_con ? rt_field(exc, 1) : 0;
}
/* A readable text for an exception value (static, or in the heap): its
 * message, then for an exception raised with a call stack one line per
 * entry, "  <function> at <file>:<line>:<column> (<package> <module>)".
 * The message of a library's exception (quon-internal's SomeException) is
 * the display of its Exception record; of a value of any other type the
 * runtime does not know, the name of its type.  Valid while the exception
 * is alive, except the text of a SomeException raised without a call
 * stack, made afresh on each call: valid while the returned pointer is
 * held where the collector sees it (a local variable). */
const char *rt_exception_text(rt_word exc);

/* Runtime entries named by the libraries (ELF names carry the '#'). */
RT_ENTRY_HASH(rt_panic);       /* self: message */
RT_ENTRY_HASH(rt_absentError); /* self: message */
RT_ENTRY_HASH(rt_raiseOverflow);
RT_ENTRY_HASH(rt_raiseUnderflow);
RT_ENTRY_HASH(rt_raiseDivZero);
/* Floating-point decoding (docs/architecture.md); self: the value. */
RT_ENTRY_HASH(rt_decodeDouble_2Int);
RT_ENTRY_HASH(rt_decodeDouble_Int64);
RT_ENTRY_HASH(rt_decodeFloat_Int);

/* Exception and masking entries (self is the first operand; the state
 * token passes nothing).
 *   catch#            self action, a0 handler -> the action's (or handler's) results
 *   raise#            self exception (no token);  raiseIO# self exception
 *   maskAsyncExceptions#, maskUninterruptible#, unmaskAsyncExceptions#
 *                     self action -> the action's results
 *   getMaskingState#  -> enum rt_mask
 *
 * Masking: catch#'s handler runs masked (interruptibly, or
 * uninterruptibly if the catch began so) and the catch's state comes back
 * when the handler ends; the three masking entries run their action in
 * their state and restore the caller's on return and on exception.
 */
RT_ENTRY(rt_catch_) __asm__("rt_catch#");
RT_ENTRY(rt_raise_) __asm__("rt_raise#");
RT_ENTRY_HASH(rt_raiseIO);
RT_ENTRY_HASH(rt_maskAsyncExceptions);
RT_ENTRY_HASH(rt_maskUninterruptible);
RT_ENTRY_HASH(rt_unmaskAsyncExceptions);
RT_ENTRY_HASH(rt_getMaskingState);
/* A safe point for native code: stops for a collection that waits for the
 * thread, runs a due transaction check, and raises the oldest pending
 * asynchronous exception if the thread runs unmasked.  Native code that
 * masks a region itself (by writing R->mask, restoring it also when an
 * exception passes) calls it after restoring the unmasked state, as the
 * masking entries do. */
void rt_safePoint(rt_regs *R);
/* The safe point of a loop of native code that runs long without
 * allocating or applying (a walk of evaluated data): one load and a test
 * while nothing is due, rt_safePoint when something is.  A collection
 * waits for every thread to reach one of these. */
static inline void rt_poll(rt_regs *R) {
  if (__builtin_expect((__atomic_load_n(&R->stack_limit, __ATOMIC_RELAXED) & RT_LIMIT_LOOK) != 0, 0))
    rt_safePoint(R);
}

#ifdef __cplusplus
}

namespace rt {
/* A language exception while it unwinds native frames.  The value is also
 * kept in R->in_flight, where the collector sees it. */
struct Raise {
  rt_word exc;
  bool async; /* thrown to this thread by another: work in progress is
                 abandoned, not poisoned (see the thunk states above) */
};
/* Runs f(); returns 0, or 1 with the exception that escaped it in *exc. */
template <class F>
int guard(rt_regs *R, F &&f, rt_word *exc) {
  try {
    f();
    return 0;
  } catch (Raise &e) {
    *exc = e.exc;
    R->in_flight = 0;
    return 1;
  }
}
}  // namespace rt
#endif

QN_PUBLIC_END

#endif
