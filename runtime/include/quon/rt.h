/*
 * quon/rt.h -- the runtime's object model and calling convention.
 *
 * This header is the contract between the runtime (runtime/), the libraries
 * built on it (quon-prim, ...) and compiled code.  docs/architecture.md says
 * why things are the way they are; this file says what they are.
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
 *                 card table: byte c is 1 once element c*128..c*128+127 was
 *                 written (MUT_ARR_PTRS_CARD_BITS).  The descriptor is one of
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
 *   claimed      info = thunk, p[0] = owning thread's rt_tso* (tag 0)
 *   evaluated    info = rt_ind_info,     p[0] = value (tagged, never 0 tag)
 *   raising      info = rt_raising_info, p[0] = exception (tagged)
 *
 *   unevaluated -> claimed       CAS on p[0] by the evaluating thread
 *   claimed     -> evaluated     owner stores info first, then p[0] (release)
 *   claimed     -> raising       same, when a synchronous exception escapes
 *   claimed     -> unevaluated   owner stores 0 when an asynchronous
 *                                exception escapes: the work is abandoned,
 *                                not poisoned, and the next demand redoes it
 *   Threads that find the object claimed by another thread sleep on the
 *   object's wait stripe until p[0] changes; the owner wakes them after
 *   every transition out of "claimed".  A thread that finds the object
 *   claimed by itself raises the loop exception instead of hanging.
 *   claimed     -> raising       (loop) a thread about to wait for a
 *                                computation claimed by another follows the
 *                                chain: that claimer, the computation it
 *                                waits for, that one's claimer, ...; if the
 *                                chain comes back to the waiting thread, it
 *                                raises the loop exception instead of
 *                                waiting, which poisons what it has claimed
 *                                and so wakes the next thread of the cycle
 *                                with the same exception
 *   A reader that sees rt_ind_info or rt_raising_info while p[0] still holds
 *   the claim spins for the few instructions until p[0] is stored.
 *
 * Threads (see also the blocking protocol in runtime/internal.h)
 *   Every language thread is an OS thread of its own, registered with the
 *   collector; threads run in parallel.  A thread's ThreadId# (an RT_TSO
 *   object) carries its state, reported by threadStatus# (rt_thread_status):
 *
 *   running    status RT_THREAD_RUNNING: running language code, or a forked
 *              thread whose OS thread has not started yet
 *   blocked    status RT_THREAD_BLOCKED_*: waiting in a mailbox, port,
 *              delay, readiness wait, claimed computation, killThread#,
 *              transaction, or a foreign call
 *   finished   RT_THREAD_FINISHED: its action returned
 *   died       RT_THREAD_DIED: an exception escaped its action
 *
 *   (fork#)     -> running       the thread object exists before fork# returns
 *   running     -> blocked       the thread queues a waiter where its wakers
 *                                find it, under that object's lock, then
 *                                sleeps on its own wake word
 *                                (a foreign call: rt_suspendThread)
 *   blocked     -> running       a waker serves the waiter under the same
 *                                lock (hands over a value) and wakes it; or
 *                                the wait is interrupted (below); or a
 *                                delay's deadline passes; or the foreign
 *                                call returns (rt_resumeThread)
 *   running     -> finished|died the action returns or raises; killThread#
 *                                requests still queued are released
 *
 *   Asynchronous exceptions (killThread#) queue on the target, oldest
 *   first, and set its register table's `pending`.  The target raises the
 *   oldest one, with Raise.async set:
 *     - at a safe point of running code (evaluating a suspended computation,
 *       generic application, the mailbox operations, yield#, delay#, the
 *       end of a masked region), only while unmasked (the same test of
 *       `pending` serves the transaction engine's periodic check, which
 *       runs whatever the masking state);
 *     - at an interruptible point (a wait that actually blocks, delay#,
 *       waitRead#/waitWrite#, an interruptible foreign call, killThread#'s
 *       own wait), unless masked uninterruptibly.  A waiter that a waker
 *       served before the interruption took effect completes normally and
 *       the exception stays queued.
 *   killThread# returns once the target has raised the exception or has
 *   ended; it is itself an interruptible point.  Thrown to the calling
 *   thread, the exception is raised at once, whatever the masking state.
 *
 *   Masking: catch#'s handler runs masked (interruptibly, or
 *   uninterruptibly if the catch began so) and the catch's state comes back
 *   when the handler ends; the three masking entries run their action in
 *   their state and restore the caller's on return and on exception.
 *
 *   Blocked indefinitely.  A forked thread waiting in a mailbox, a port or
 *   a transaction's retry can be served only by a thread that reaches what
 *   it waits on.  A collection marks from the running threads and the
 *   other roots first; a waiting thread's stack and register table count
 *   only once one of the objects it waits on is found marked (repeated,
 *   with the ephemerons, until nothing new is marked; a finalizer that will
 *   run counts as a thread that reaches what it holds).  Threads still left
 *   are stuck: they are marked after all, with everything they reach, and
 *   get the blocked-indefinitely exception of their wait (the mailbox one,
 *   or the transaction one) once the world runs again, raised as an
 *   asynchronous exception whatever the masking state.  A ThreadId# keeps
 *   its thread's object, not its stack: whoever holds it may kill the
 *   thread but cannot serve its wait.  When every live thread waits (an
 *   idle finalizer thread counts as waiting), nothing would bring a
 *   collection: the last one to wait runs one; and if that decides nothing
 *   (what they wait on stays reachable from a root or from a waiting
 *   thread's stack), each forked thread waiting in a mailbox or a
 *   transaction gets the exception all the same.  Threads that attached on
 *   their own (the program's main thread, foreign threads) are never
 *   given it and their stacks always count: a thread that has not attached
 *   yet may still serve them.  Threads sleeping, waiting for a file
 *   descriptor, a claimed computation (see the loop rule above), a
 *   killThread# or a foreign call always count as running.  Stacks are
 *   scanned conservatively, so a stale word may keep a stuck wait going:
 *   the thread is then told later, or never, but never too early.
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
#ifndef QUON_RT_H
#define QUON_RT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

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

/* ---------------------------------------------------------------- kinds */

enum rt_kind {
  RT_CON = 1,
  RT_FUN,
  RT_PAP,
  RT_THUNK,
  RT_CAF,
  RT_IND,
  RT_RAISING,
  RT_BYTEARRAY,
  RT_ARRAY,
  RT_SMALLARRAY,
  RT_MUTVAR,
  RT_TVAR,
  RT_MVAR,
  RT_IOPORT,
  RT_TSO,
  RT_WEAK,
  RT_STABLENAME,
  RT_PROMPTTAG,
  RT_COMPACT,
  RT_OTHER,
  RT_BCO,
  RT_COMPACT_BLOCK
};

/* Descriptor flags. */
#define RT_F_TOKEN 1u /* a function with a state-token argument */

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

typedef struct rt_obj {
  rt_word info; /* descriptor word */
  rt_word ccs;  /* cost-centre stack */
  rt_word p[];  /* payload */
} rt_obj;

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
 * field never holds a reference to a collected object.  The collector reads
 * exactly these layouts (runtime/layout.h), so a heap reference stored in a
 * word field is invisible to it.
 *
 *   kind           struct             references           words
 *   RT_CON         rt_con_obj         field[0..ptrs)       field[ptrs..+nptrs)
 *   RT_FUN         rt_con_obj         free variables, as a constructor's fields
 *   RT_PAP         rt_pap_obj         fun; arg[k] whose kind in fun's
 *                                     descriptor is 'p'    nargs, other args
 *   RT_THUNK       rt_thunk_obj       state, fv[0..ptrs)   fv[ptrs..+nptrs)
 *     (rt_ap_info) rt_ap_obj          state, fun, arg[k]   nargs, words, arg[k]
 *                                     (bit k of words 0)   (bit k set)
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
 * then nptrs words.  An updated computation (RT_IND, RT_RAISING) keeps the
 * allocation of the computation it was, with the words after `value`
 * cleared; a shrunk array keeps its allocation too.  Those trailing words
 * are dead and belong to no object.
 */

typedef struct rt_con_obj {
  rt_word info, ccs;
  rt_word field[]; /* ptrs references, then nptrs words */
} rt_con_obj;

typedef struct rt_pap_obj {
  rt_word info, ccs;
  rt_word fun;   /* an evaluated function value (RT_FUN) */
  rt_word nargs; /* argument slots held; a state token holds an unused one */
  rt_word arg[]; /* kinds from fun's descriptor: only 'p' slots are references */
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

typedef struct rt_ind_obj {
  rt_word info, ccs;
  rt_word value; /* RT_IND: the value; RT_RAISING: the exception */
} rt_ind_obj;

typedef struct rt_bytearray_obj {
  rt_word info, ccs;
  rt_word size;  /* in bytes */
  rt_word data[];/* the bytes, rounded up to whole words */
} rt_bytearray_obj;

typedef struct rt_array_obj {
  rt_word info, ccs;
  rt_word count;      /* elements */
  rt_word card_bytes; /* size of the card table that follows the elements */
  rt_word elem[];
} rt_array_obj;

typedef struct rt_smallarray_obj {
  rt_word info, ccs;
  rt_word count;
  rt_word elem[];
} rt_smallarray_obj;

typedef struct rt_mutvar_obj {
  rt_word info, ccs;
  rt_word value;
} rt_mutvar_obj;

/* A TVar# fills one 64-byte line, so committers of neighbouring variables
 * do not contend. */
typedef struct rt_tvar_obj {
  rt_word info, ccs;
  rt_word value;   /* the committed value */
  rt_word version; /* even: a counter; odd: locked by a committer */
  void *waiters;   /* threads blocked in retry (runtime memory, not heap) */
  rt_word pad[3];
} rt_tvar_obj;

/* MVar# and IOPort#: one slot and the queue of waiting threads, whose
 * records live on the waiters' own stacks. */
typedef struct rt_mvar_obj {
  rt_word info, ccs;
  rt_word value;      /* 0 when empty */
  void *head, *tail;  /* waiting threads */
  uint32_t lock;      /* 0: unlocked */
} rt_mvar_obj;

typedef struct rt_stablename_obj {
  rt_word info, ccs;
  rt_word number;
} rt_stablename_obj;

typedef struct rt_bco_obj {
  rt_word info, ccs;
  rt_word instrs, literals, ptrs, bitmap; /* what newBCO# was given */
  rt_word arity;
} rt_bco_obj;

typedef struct rt_compact_obj {
  rt_word info, ccs;
  rt_word first, last; /* rt_compact_block references (tag 0) */
  rt_word block_size;  /* bytes of the blocks opened from now on */
  rt_word bytes;       /* bytes of all blocks */
} rt_compact_obj;

/* A block of a compact region.  Its header is one word, not two: word 1 is
 * already the chain.  The exported part (from `self`) is what an export
 * writes out and an import reads back. */
typedef struct rt_compact_block {
  rt_word info;                  /* RT_DESC(rt_compact_block_info) */
  struct rt_compact_block *next; /* the next block of the chain, or null */
  rt_word owner;                 /* the region (rt_compact_obj), 0 until joined */
  rt_word capacity;              /* bytes of the exported part */
  rt_word self;                  /* exported part: its own address when written */
  rt_word used;                  /* bytes used, these two words included */
  rt_word data[];                /* the copied objects, back to back */
} rt_compact_block;

#define RT_VIEW(name, type)                                                    \
  static inline type *name(rt_word r) { return (type *)(r & ~RT_TAG_MASK); }
RT_VIEW(rt_con_of, rt_con_obj)
RT_VIEW(rt_pap_of, rt_pap_obj)
RT_VIEW(rt_thunk_of, rt_thunk_obj)
RT_VIEW(rt_ap_of, rt_ap_obj)
RT_VIEW(rt_ind_of, rt_ind_obj)
RT_VIEW(rt_bytearray_of, rt_bytearray_obj)
RT_VIEW(rt_array_of, rt_array_obj)
RT_VIEW(rt_smallarray_of, rt_smallarray_obj)
RT_VIEW(rt_mutvar_of, rt_mutvar_obj)
RT_VIEW(rt_tvar_of, rt_tvar_obj)
RT_VIEW(rt_mvar_of, rt_mvar_obj)
RT_VIEW(rt_stablename_of, rt_stablename_obj)
RT_VIEW(rt_compact_of, rt_compact_obj)
RT_VIEW(rt_bco_of, rt_bco_obj)
#undef RT_VIEW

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
                               or the running transaction is due a check */
  uint32_t mask;            /* enum rt_mask */
  rt_word stack_limit;      /* evaluation below this native stack address
                               raises the stack-overflow exception */
  rt_word args[RT_MAX_ARGS];/* arguments beyond the fourth */
  rt_word ret[RT_MAX_RETS]; /* results beyond the first */
  void *heap;               /* the collector's record of this thread */
  /* Keeps the next thread's table off the cache lines (and their adjacent
   * pairs) that this thread writes on every call. */
  char pad[128];
};

/* The most bytes of stack segments a thread may evaluate on beyond its
 * native stack (default: a quarter of physical memory); past it the thread
 * gets the stack-overflow exception.  Applies to every thread from its next
 * segment on; 0 restores the default. */
void rt_setStackLimit(size_t bytes);

/* The calling thread's register table; attaches the thread on first use. */
rt_regs *rt_self(void);
/* Initialises the runtime; implied by rt_self(), cheap to call again. */
void rt_init(void);

/* ------------------------------------------------------------ allocation */

/* Allocates an object of n words (header included) in the collected heap.
 * The memory is zeroed.  Exhaustion ends the process with a message.
 * Write the object's descriptor word before anything that may allocate
 * or stop the thread. */
/* The fast path bumps the thread's buffer and records the object's length
 * in the object map (one byte per 16-byte granule: length in granules);
 * objects of more than 127 granules go to the large-object space. */
extern rt_word rt_heap_omap_bias;
rt_obj *rt_alloc_slow(rt_regs *R, size_t nwords);
static inline rt_obj *rt_alloc(rt_regs *R, size_t nwords) {
  rt_word bytes = (nwords * sizeof(rt_word) + 15) & ~(rt_word)15;
  rt_word p = R->hp;
  if (__builtin_expect(nwords <= 254 && bytes <= R->hp_lim - p, 1)) {
    R->hp = p + bytes;
    R->alloc_bytes += nwords * sizeof(rt_word);
    *(uint8_t *)(rt_heap_omap_bias + (p >> 4)) = (uint8_t)(bytes >> 4);
    return (rt_obj *)p;
  }
  return rt_alloc_slow(R, nwords);
}
/* The same, for objects that hold no references (never scanned). */
rt_obj *rt_alloc_atomic(rt_regs *R, size_t nbytes);

/* The collector.
 *   rt_collect           a full collection now
 *   rt_heap_set_limit    bytes the heap may take from the OS (0: no limit,
 *                        the default); beyond it allocation collects, then
 *                        ends the process with "heap exhausted"
 *   rt_heap_set_growth   a collection is due when the bytes allocated since
 *                        the last one reach factor x the live bytes (2)
 *   rt_heap_set_markers  marking threads (0: one per processor)
 *   rt_heap_set_stress   collect every n allocations (0: off); verify: check
 *                        every reference of the heap after each collection
 *   rt_heap_stats, rt_heap_pauses   what the collector did
 *   rt_heap_finalizer    fn(obj, data) runs after a collection that found
 *                        obj unreachable (obj is kept for that collection)
 *   rt_root_alloc        zeroed memory outside the heap whose words the
 *                        collector takes as references until rt_root_free */
typedef struct rt_heap_stats_t {
  uint64_t collections, live_bytes, committed_bytes, trigger_bytes;
} rt_heap_stats_t;
void rt_collect(void);
/* Stops here for a collection that another thread has asked for.  Code
 * that runs long without allocating or using the runtime (a spin-wait, a
 * long loop of its own) calls it now and then, or it holds up every other
 * thread at their next collection. */
void rt_heap_safepoint(rt_regs *R);
void rt_heap_set_limit(size_t bytes);
void rt_heap_set_growth(double factor);
void rt_heap_set_markers(unsigned n);
void rt_heap_set_stress(uint64_t every, int verify);
void rt_heap_stats(rt_heap_stats_t *s);
/* The start of the heap allocation holding address p and its size in
 * bytes (NULL and 0 for an address outside the heap). */
void *rt_heap_object_start(const void *p);
size_t rt_heap_object_size(const void *p);
/* The pause times (ns) of up to max latest collections, oldest first. */
size_t rt_heap_pauses(uint64_t *ns, size_t max);
void rt_heap_finalizer(rt_obj *obj, void (*fn)(void *obj, void *data), void *data);
void *rt_root_alloc(size_t bytes);
void rt_root_free(void *p);

/* The arrays that rt_con, rt_thunk, rt_ap_thunk and rt_apply read are read
 * after they allocate (and may collect): references in them must also lie
 * where the collector looks (the stack, the heap, rt_root_alloc memory), not
 * only in memory of the C or C++ heap. */
/* Builds a constructor object with the given reference fields and words. */
rt_word rt_con(rt_regs *R, const rt_info *con, const rt_word *fields, size_t n);
/* Builds a thunk with the given code descriptor and free variables. */
rt_word rt_thunk(rt_regs *R, const rt_info *code, const rt_word *fv, size_t n);
/* A suspended application of f to n argument slots, as rt_apply takes
 * them.  Unless f is an evaluated function value or partial application,
 * the arguments must be references (the collector cannot tell otherwise). */
rt_word rt_ap_thunk(rt_regs *R, rt_word f, const rt_word *args, size_t n);

/* Roots.  The collector does not scan data segments: a word outside the
 * heap (static data, memory of the embedding program) that holds a
 * reference the program still needs must be registered while it does.  The
 * slot holds 0 or a reference and may change at any time; a slot registered
 * n times is a root until removed n times.  A constant computed on first use
 * (RT_CAF) needs no registration. */
void rt_add_root(rt_word *slot);
void rt_remove_root(rt_word *slot);

/* ------------------------------------------------------- evaluation etc. */

/* Evaluates self to weak head normal form; returns an evaluated reference
 * with its tag bits.  a0..a3 are ignored. */
RT_ENTRY(rt_ap_0_fast);
static inline rt_word rt_eval(rt_regs *R, rt_word r) {
  return rt_tag_bits(r) ? r : rt_ap_0_fast(R, r, 0, 0, 0, 0);
}

/* Generic application of the function self to N arguments a0.. (state
 * tokens counted, their slot ignored).  Exact calls on functions without a
 * state token are tail calls into the function's code; so is saturating a
 * partial application of a function of at most four arguments without a
 * token.  Argument slots past N may hold anything.
 *
 * The exact call is decided at the call site: the descriptor bytes kind,
 * ptag, arity and flags, read as one 32-bit word (rt_info_shape), equal
 * RT_EXACT_SHAPE(N) exactly for an evaluated function of N arguments
 * without a token, and nothing is pending for the thread (generic
 * application is a safe point).  Everything else goes to the exported
 * entries rt_ap1..rt_ap4 (rt_apN_entry here), which make the same test
 * first. */
RT_ENTRY(rt_ap1_entry) __asm__("rt_ap1");
RT_ENTRY(rt_ap2_entry) __asm__("rt_ap2");
RT_ENTRY(rt_ap3_entry) __asm__("rt_ap3");
RT_ENTRY(rt_ap4_entry) __asm__("rt_ap4");

#define RT_SHAPE_MASK (0x00FFFFFFu | (uint32_t)RT_F_TOKEN << 24)
#define RT_EXACT_SHAPE(n) ((uint32_t)RT_FUN | (uint32_t)RT_FUN_PTAG(n) << 8 | (uint32_t)(n) << 16)
static inline uint32_t rt_info_shape(const rt_info *i) {
  uint32_t s;
  memcpy(&s, &i->kind, sizeof s);
  return s & RT_SHAPE_MASK;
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
    if (__builtin_expect(__atomic_load_n(&R->pending, __ATOMIC_RELAXED) == 0 &&  \
                             rt_info_shape(i) == RT_EXACT_SHAPE(N), 1))        \
      __attribute__((musttail)) return i->entry(R, self, a0, a1, a2, a3);      \
    __attribute__((musttail)) return rt_ap##N##_entry(R, self, a0, a1, a2, a3);  \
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
    if (__builtin_expect(__atomic_load_n(&R->pending, __ATOMIC_RELAXED) == 0 &&
                             rt_info_shape(i) == RT_EXACT_SHAPE(n), 1))
      return i->entry(R, f, args[0], n > 1 ? args[1] : 0, n > 2 ? args[2] : 0,
                      n > 3 ? args[3] : 0);
  }
  return rt_apply_entry(R, f, n, args);
}

/* Claims the constant caf for this evaluation: non-null (the object to
 * update) if this thread is to compute it, null if another evaluation has
 * claimed it and its current value must be evaluated instead. */
void *newCAF(rt_regs *R, rt_obj *caf);

/* Descriptors of the runtime's own kinds. */
extern const rt_info rt_ind_info, rt_raising_info, rt_pap_info, rt_ap_info;
extern const rt_info rt_bytearray_info;

/* ------------------------------------------------------------ exceptions */

/* Raises the exception (a reference) in the calling thread. */
_Noreturn void rt_raise(rt_regs *R, rt_word exc);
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
_Noreturn void rt_raise_error(rt_regs *R, const char *msg);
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
 * Valid while the exception is alive. */
const char *rt_exception_text(rt_word exc);

/* Runtime entries named by the libraries (ELF names carry the '#'). */
RT_ENTRY(rt_panic) __asm__("rt_panic#");                 /* self: message */
RT_ENTRY(rt_absentError) __asm__("rt_absentError#");     /* self: message */
RT_ENTRY(rt_raiseOverflow) __asm__("rt_raiseOverflow#");
RT_ENTRY(rt_raiseUnderflow) __asm__("rt_raiseUnderflow#");
RT_ENTRY(rt_raiseDivZero) __asm__("rt_raiseDivZero#");
RT_ENTRY(rt_getThreadAllocationCounter) __asm__("rt_getThreadAllocationCounter#");
RT_ENTRY(rt_newByteArray) __asm__("rt_newByteArray#");   /* self: size */
/* Floating-point decoding (docs/architecture.md); self: the value. */
RT_ENTRY(rt_decodeDouble_2Int) __asm__("rt_decodeDouble_2Int#");
RT_ENTRY(rt_decodeDouble_Int64) __asm__("rt_decodeDouble_Int64#");
RT_ENTRY(rt_decodeFloat_Int) __asm__("rt_decodeFloat_Int#");

/* ------------------------------------------------------------ transactions */

/* Transactional variables and transactions (runtime/stm.cpp).  Entries that
 * take the state token receive nothing for it.  self is the first operand:
 *   rt_newTVar#(value) -> TVar#         works inside and outside transactions
 *   rt_readTVar#(tvar) -> value         as this transaction sees it
 *   rt_readTVarIO#(tvar) -> value       the committed value, no transaction
 *   rt_writeTVar#(tvar, value)          published at commit
 *   rt_atomically#(action) -> results   runs action as one transaction
 *   rt_retry#()                         blocks until something read changes
 *   rt_catchRetry#(first, second)       second runs if first retries
 *   rt_catchKyrn#(action, handler)      handler(exc) if action raises */
RT_ENTRY(rt_newTVar) __asm__("rt_newTVar#");
RT_ENTRY(rt_readTVar) __asm__("rt_readTVar#");
RT_ENTRY(rt_readTVarIO) __asm__("rt_readTVarIO#");
RT_ENTRY(rt_writeTVar) __asm__("rt_writeTVar#");
RT_ENTRY(rt_atomically) __asm__("rt_atomically#");
RT_ENTRY(rt_retry) __asm__("rt_retry#");
RT_ENTRY(rt_catchRetry) __asm__("rt_catchRetry#");
RT_ENTRY(rt_catchKyrn) __asm__("rt_catchKyrn#");
extern const rt_info rt_tvar_info;

/* ------------------------------------------------------ mutable variables */

/* MutVar#: p[0] the contents.  rt_MUT_VAR_CLEAN_info until the first write
 * reports itself through dirty_MUT_VAR (runtime/mutvar.cpp).
 *   rt_newMutVar#(value) -> MutVar#
 *   rt_atomicModifyMutVar2#(v, f) -> old, f old     (contents: first (f old))
 *   rt_atomicModifyMutVar_#(v, f) -> old, f old     (contents: f old)
 *   rt_casMutVar#(v, expected, new) -> 0, new | 1, found */
extern const rt_info rt_MUT_VAR_CLEAN_info, rt_MUT_VAR_DIRTY_info;
void dirty_MUT_VAR(rt_regs *R, rt_word v, rt_word replaced);
RT_ENTRY(rt_newMutVar) __asm__("rt_newMutVar#");
RT_ENTRY(rt_atomicModifyMutVar2) __asm__("rt_atomicModifyMutVar2#");
RT_ENTRY(rt_atomicModifyMutVar_) __asm__("rt_atomicModifyMutVar_#");
RT_ENTRY(rt_casMutVar) __asm__("rt_casMutVar#");

/* --------------------------------------------------------- compact regions */

/* Compact#: a chain of blocks into which values are copied deeply
 * (runtime/compact.cpp; docs/architecture.md draws the blocks).  Copying
 * evaluates each object first and refuses functions and mutable objects
 * with an error exception; a block size beyond 2^40 raises heap overflow.
 *   rt_compactNew#(block size) -> Compact#
 *   rt_compactAdd#(c, value) -> the copy;  rt_compactAddWithSharing# keeps
 *                       the sharing inside the value
 *   rt_compactSize#(c) -> bytes of all blocks
 *   rt_compactResize#(c, block size)      size of the blocks opened from now
 *   rt_compactContains#(c, value), rt_compactContainsAny#(value) -> 0 | 1
 *   rt_compactGetFirstBlock#(c), rt_compactGetNextBlock#(c, block)
 *                       -> block (0 after the last), ret[1] its size
 *   rt_compactAllocateBlock#(size, previous block or 0) -> block
 *   rt_compactFixupPointers#(first block, old root) -> Compact#, ret[1]
 *                       the root (0, and no region, when the fix-up fails)
 * Writers of one region must not run at the same time. */
extern const rt_info rt_compact_info;
RT_ENTRY(rt_compactNew) __asm__("rt_compactNew#");
RT_ENTRY(rt_compactAdd) __asm__("rt_compactAdd#");
RT_ENTRY(rt_compactAddWithSharing) __asm__("rt_compactAddWithSharing#");
RT_ENTRY(rt_compactSize) __asm__("rt_compactSize#");
RT_ENTRY(rt_compactResize) __asm__("rt_compactResize#");
RT_ENTRY(rt_compactContains) __asm__("rt_compactContains#");
RT_ENTRY(rt_compactContainsAny) __asm__("rt_compactContainsAny#");
RT_ENTRY(rt_compactGetFirstBlock) __asm__("rt_compactGetFirstBlock#");
RT_ENTRY(rt_compactGetNextBlock) __asm__("rt_compactGetNextBlock#");
RT_ENTRY(rt_compactAllocateBlock) __asm__("rt_compactAllocateBlock#");
RT_ENTRY(rt_compactFixupPointers) __asm__("rt_compactFixupPointers#");

/* --------------------------------------------------------------- threads */

enum rt_thread_status {
  RT_THREAD_RUNNING = 0,
  RT_THREAD_BLOCKED_MVAR = 1,      /* takeMVar#, putMVar#, readMVar# */
  RT_THREAD_BLOCKED_IOPORT = 2,    /* readIOPort# */
  RT_THREAD_BLOCKED_DELAY = 3,     /* delay# */
  RT_THREAD_BLOCKED_READ = 4,      /* waitRead# */
  RT_THREAD_BLOCKED_WRITE = 5,     /* waitWrite# */
  RT_THREAD_BLOCKED_THROWTO = 6,   /* killThread# waiting for delivery */
  RT_THREAD_BLOCKED_BLACKHOLE = 7, /* a computation claimed by another thread */
  RT_THREAD_BLOCKED_STM = 8,       /* a transaction waiting for a change */
  RT_THREAD_BLOCKED_FOREIGN = 9,   /* inside a foreign call */
  RT_THREAD_FINISHED = 16,
  RT_THREAD_DIED = 17
};

/*
 * Entries (self is the first operand; the state token passes nothing).
 *   fork#             self action                    -> ThreadId#
 *   forkOn#           self processor (Int#), a0 action -> ThreadId#; the
 *                     thread is pinned to processor (n mod processors)
 *   killThread#       self ThreadId#, a0 exception   -> (nothing)
 *   yield#, noDuplicate#                             -> (nothing)
 *   isCurrentThreadBound#                            -> Int# 1: always bound
 *   labelThread#      self ThreadId#, a0 label       -> (nothing)
 *   threadLabel#      self ThreadId#  -> Int# 1 and ret[1] the label, or 0
 *   threadStatus#     self ThreadId#  -> rt_thread_status; ret[1] the
 *                     processor it is pinned to (0 if none); ret[2] 1 if pinned
 *   listThreads#                      -> Array# of the live ThreadId#s
 *   delay#            self microseconds (Int#)
 *   waitRead#, waitWrite#  self file descriptor (Int#)
 *   newMVar#          -> MVar#;   takeMVar#, readMVar# self MVar# -> value
 *   putMVar#          self MVar#, a0 value
 *   tryTakeMVar#, tryReadMVar#  self MVar# -> Int# 1 and ret[1] the value, or 0
 *   tryPutMVar#       self MVar#, a0 value -> Int# 1 if it was put
 *   isEmptyMVar#      self MVar# -> Int# 1 if empty
 *   newIOPort#        -> IOPort#;  readIOPort# self IOPort# -> value
 *   writeIOPort#      self IOPort#, a0 value -> Int# 1, or 0 if already full
 *   catch#            self action, a0 handler -> the action's (or handler's) results
 *   raise#            self exception (no token);  raiseIO# self exception
 *   maskAsyncExceptions#, maskUninterruptible#, unmaskAsyncExceptions#
 *                     self action -> the action's results
 *   getMaskingState#  -> enum rt_mask
 */
RT_ENTRY(rt_fork) __asm__("rt_fork#");
RT_ENTRY(rt_forkOn) __asm__("rt_forkOn#");
RT_ENTRY(rt_killThread) __asm__("rt_killThread#");
RT_ENTRY(rt_yield) __asm__("rt_yield#");
RT_ENTRY(rt_labelThread) __asm__("rt_labelThread#");
RT_ENTRY(rt_isCurrentThreadBound) __asm__("rt_isCurrentThreadBound#");
RT_ENTRY(rt_noDuplicate) __asm__("rt_noDuplicate#");
RT_ENTRY(rt_threadLabel) __asm__("rt_threadLabel#");
RT_ENTRY(rt_threadStatus) __asm__("rt_threadStatus#");
RT_ENTRY(rt_listThreads) __asm__("rt_listThreads#");
RT_ENTRY(rt_delay) __asm__("rt_delay#");
RT_ENTRY(rt_waitRead) __asm__("rt_waitRead#");
RT_ENTRY(rt_waitWrite) __asm__("rt_waitWrite#");
RT_ENTRY(rt_newMVar) __asm__("rt_newMVar#");
RT_ENTRY(rt_takeMVar) __asm__("rt_takeMVar#");
RT_ENTRY(rt_tryTakeMVar) __asm__("rt_tryTakeMVar#");
RT_ENTRY(rt_putMVar) __asm__("rt_putMVar#");
RT_ENTRY(rt_tryPutMVar) __asm__("rt_tryPutMVar#");
RT_ENTRY(rt_readMVar) __asm__("rt_readMVar#");
RT_ENTRY(rt_tryReadMVar) __asm__("rt_tryReadMVar#");
RT_ENTRY(rt_isEmptyMVar) __asm__("rt_isEmptyMVar#");
RT_ENTRY(rt_newIOPort) __asm__("rt_newIOPort#");
RT_ENTRY(rt_readIOPort) __asm__("rt_readIOPort#");
RT_ENTRY(rt_writeIOPort) __asm__("rt_writeIOPort#");
RT_ENTRY(rt_catch_) __asm__("rt_catch#");
RT_ENTRY(rt_raise_) __asm__("rt_raise#");
RT_ENTRY(rt_raiseIO) __asm__("rt_raiseIO#");
RT_ENTRY(rt_maskAsyncExceptions) __asm__("rt_maskAsyncExceptions#");
RT_ENTRY(rt_maskUninterruptible) __asm__("rt_maskUninterruptible#");
RT_ENTRY(rt_unmaskAsyncExceptions) __asm__("rt_unmaskAsyncExceptions#");
RT_ENTRY(rt_getMaskingState) __asm__("rt_getMaskingState#");

/*
 * Foreign calls.  Every language thread is an OS thread, so a foreign call
 * that blocks never holds up other threads; a foreign library brackets a
 * call that may block with these two so that the thread reports itself
 * blocked, and so that an interruptible call can be interrupted:
 *
 *     rt_suspendThread(R, RT_CALL_INTERRUPTIBLE);  // raises a waiting exception
 *     ssize_t n = read(fd, buf, len);              // -1, EINTR when interrupted
 *     int err = errno;
 *     rt_resumeThread(R, RT_CALL_INTERRUPTIBLE);   // raises the exception here
 *
 * While an interruptible call runs (and the thread is not masked
 * uninterruptibly), killThread# sends the thread the runtime's interrupt
 * signal (SIGRTMIN+7, installed without SA_RESTART, so blocking system
 * calls return EINTR), and sends it again, less and less often, until the
 * exception is taken.  The call must return when a blocking system call
 * fails with EINTR and rt_interruptPending(R) says so (a library that
 * retries on EINTR asks it first).  rt_resumeThread then raises the
 * exception in the calling thread.  A safe call (RT_CALL_SAFE) is never
 * interrupted; a waiting exception is raised after it, at the next safe
 * point.  Nothing between the two calls may use the runtime.
 */
enum { RT_CALL_SAFE = 0, RT_CALL_INTERRUPTIBLE = 1 };
void rt_suspendThread(rt_regs *R, int how);
void rt_resumeThread(rt_regs *R, int how);
int rt_interruptPending(rt_regs *R);

/* A safe point for native code: raises the oldest pending asynchronous
 * exception if the thread runs unmasked.  Native code that masks a region
 * itself (by writing R->mask, restoring it also when an exception passes)
 * calls it after restoring the unmasked state, as the masking entries do. */
void rt_safePoint(rt_regs *R);

/* ------------------------------------------ stable pointers and names */

/* runtime/stable.cpp.  A StablePtr# is a nonzero word; a StableName# an
 * object whose p[0] is its number, the same object for the same reference.
 *   rt_makeStablePtr#(value) -> StablePtr#     keeps value alive
 *   rt_deRefStablePtr#(sp) -> value
 *   rt_makeStableName#(value) -> StableName# */
RT_ENTRY(rt_makeStablePtr) __asm__("rt_makeStablePtr#");
RT_ENTRY(rt_deRefStablePtr) __asm__("rt_deRefStablePtr#");
RT_ENTRY(rt_makeStableName) __asm__("rt_makeStableName#");
void rt_freeStablePtr(rt_word sp);
extern const rt_info rt_stablename_info;

/* ------------------------------------------------------------ byte arrays */

static inline size_t rt_bytearray_size(rt_word ba) { return rt_bytearray_of(ba)->size; }
static inline uint8_t *rt_bytearray_data(rt_word ba) { return (uint8_t *)rt_bytearray_of(ba)->data; }

/* The collector never moves an object, so every byte array is pinned:
 * newPinnedByteArray# is newByteArray#, and the aligned form only adds the
 * alignment of the payload. */
RT_ENTRY(rt_newPinnedByteArray) __asm__("rt_newPinnedByteArray#");         /* size */
RT_ENTRY(rt_newAlignedPinnedByteArray) __asm__("rt_newAlignedPinnedByteArray#"); /* size, alignment */
RT_ENTRY(rt_isMutableByteArrayPinned) __asm__("rt_isMutableByteArrayPinned#");
RT_ENTRY(rt_isByteArrayPinned) __asm__("rt_isByteArrayPinned#");
RT_ENTRY(rt_isByteArrayWeaklyPinned) __asm__("rt_isByteArrayWeaklyPinned#");
RT_ENTRY(rt_isMutableByteArrayWeaklyPinned) __asm__("rt_isMutableByteArrayWeaklyPinned#");
RT_ENTRY(rt_shrinkMutableByteArray) __asm__("rt_shrinkMutableByteArray#");   /* array, size */
RT_ENTRY(rt_resizeMutableByteArray) __asm__("rt_resizeMutableByteArray#");   /* array, size */

/* ------------------------------------------------- arrays of references */

/* Card byte c of a MutableArray# stands for elements c << 7 .. (c << 7) + 127. */
#define MUT_ARR_PTRS_CARD_BITS 7

/* The states of an array: a write makes it dirty, an unsafe freeze frozen
 * and dirty; new arrays and the runtime's copies start clean. */
extern const rt_info rt_MUT_ARR_PTRS_CLEAN_info, rt_MUT_ARR_PTRS_DIRTY_info,
    rt_MUT_ARR_PTRS_FROZEN_DIRTY_info, rt_MUT_ARR_PTRS_FROZEN_CLEAN_info;
extern const rt_info rt_SMALL_MUT_ARR_PTRS_CLEAN_info, rt_SMALL_MUT_ARR_PTRS_DIRTY_info,
    rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info, rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;

/* Element count of either kind of array. */
static inline rt_word rt_array_count(rt_word a) { return rt_array_of(a)->count; }
static inline rt_word *rt_array_elems(rt_word a) { return rt_array_of(a)->elem; }
static inline uint8_t *rt_array_cards(rt_word a) {
  return (uint8_t *)(rt_array_elems(a) + rt_array_count(a));
}
static inline rt_word *rt_smallarray_elems(rt_word a) { return rt_smallarray_of(a)->elem; }

/* The write barrier that every store of a reference into an array takes:
 * while the flag is nonzero, the reference about to be overwritten is
 * handed to updateRemembSetPushClosure_ first.  The conservative collector
 * needs no barrier, so the runtime leaves the flag at 0. */
extern rt_word nonmoving_write_barrier_enabled;
void updateRemembSetPushClosure_(rt_regs *R, rt_word overwritten);

/* Array entries; the first operand in self, the rest in a0..a3. */
RT_ENTRY(rt_newArray) __asm__("rt_newArray#");                 /* count, element */
RT_ENTRY(rt_unsafeThawArray) __asm__("rt_unsafeThawArray#");
RT_ENTRY(rt_copyArray) __asm__("rt_copyArray#");               /* src, off, dst, off, n */
RT_ENTRY(rt_copyMutableArray) __asm__("rt_copyMutableArray#");
RT_ENTRY(rt_cloneArray) __asm__("rt_cloneArray#");             /* array, off, n */
RT_ENTRY(rt_cloneMutableArray) __asm__("rt_cloneMutableArray#");
RT_ENTRY(rt_freezeArray) __asm__("rt_freezeArray#");
RT_ENTRY(rt_thawArray) __asm__("rt_thawArray#");
RT_ENTRY(rt_casArray) __asm__("rt_casArray#");                 /* array, i, expected, new */
RT_ENTRY(rt_newSmallArray) __asm__("rt_newSmallArray#");
RT_ENTRY(rt_shrinkSmallMutableArray) __asm__("rt_shrinkSmallMutableArray#");
RT_ENTRY(rt_unsafeThawSmallArray) __asm__("rt_unsafeThawSmallArray#");
RT_ENTRY(rt_copySmallArray) __asm__("rt_copySmallArray#");
RT_ENTRY(rt_copySmallMutableArray) __asm__("rt_copySmallMutableArray#");
RT_ENTRY(rt_cloneSmallArray) __asm__("rt_cloneSmallArray#");
RT_ENTRY(rt_cloneSmallMutableArray) __asm__("rt_cloneSmallMutableArray#");
RT_ENTRY(rt_freezeSmallArray) __asm__("rt_freezeSmallArray#");
RT_ENTRY(rt_thawSmallArray) __asm__("rt_thawSmallArray#");
RT_ENTRY(rt_casSmallArray) __asm__("rt_casSmallArray#");

/* ------------------------------------------- delimited continuations */

/* runtime/stack.cpp (built with stack segments; otherwise prompt# and
 * control0# raise an error exception saying so).
 *   rt_newPromptTag#() -> PromptTag#          a fresh tag
 *   rt_prompt#(tag, action) -> the action's result, or what control0#'s
 *                       function returns when control0# removed the prompt
 *   rt_control0#(tag, f) -> (in the resumed computation) the result of the
 *                       action the continuation was applied to
 * control0# captures the computation up to the nearest enclosing prompt#
 * of the tag, removes it with that prompt, and applies f to the
 * continuation (a function of an action and the state token).  A
 * continuation resumes once, on the thread that captured it; no matching
 * prompt raises an error exception. */
extern const rt_info rt_prompttag_info;
RT_ENTRY(rt_newPromptTag) __asm__("rt_newPromptTag#");
RT_ENTRY(rt_prompt) __asm__("rt_prompt#");
RT_ENTRY(rt_control0) __asm__("rt_control0#");

/* ------------------------------------------------------- weak pointers */

/* runtime/weak.cpp.  A Weak# keeps its value and finalizer alive while its
 * key is alive, and no longer (a value referring to its key keeps nothing).
 *   rt_mkWeak#(key, value, finalizer action) -> Weak#
 *   rt_mkWeakNoFinalizer#(key, value) -> Weak#
 *   rt_addCFinalizerToWeak#(fn, arg, has_env, env, weak) -> 1 attached, 0
 *                       already dead; fn(arg), or fn(env, arg) when has_env
 *                       is nonzero, runs once when the weak pointer dies
 *   rt_deRefWeak#(weak) -> 1 and ret[1] the value, or 0 once dead
 *   rt_finalizeWeak#(weak) -> 1 and ret[1] the finalizer action (not run),
 *                       or 0 when none remains; the pointer is dead after,
 *                       and its C finalizers have run
 * A collection that finds a key unreachable kills its weak pointers and
 * runs their finalizers once each on the runtime's finalizer thread after
 * the collection.  Finalizers still queued at exit do not run. */
extern const rt_info rt_weak_info;
RT_ENTRY(rt_mkWeak) __asm__("rt_mkWeak#");
RT_ENTRY(rt_mkWeakNoFinalizer) __asm__("rt_mkWeakNoFinalizer#");
RT_ENTRY(rt_addCFinalizerToWeak) __asm__("rt_addCFinalizerToWeak#");
RT_ENTRY(rt_deRefWeak) __asm__("rt_deRefWeak#");
RT_ENTRY(rt_finalizeWeak) __asm__("rt_finalizeWeak#");

/* ---------------------------------------------------- byte-code objects */

/* There is no interpreter: a byte-code object only holds what newBCO# was
 * given (instructions, literals, pointers, bitmap: references; arity: a
 * word), and evaluating or applying one raises an error exception.
 *   rt_newBCO#(instrs, literals, ptrs, arity, bitmap) -> BCO
 *   rt_mkApUpd0#(bco) -> a suspended application of bco to nothing */
extern const rt_info rt_bco_info;
RT_ENTRY(rt_newBCO) __asm__("rt_newBCO#");
RT_ENTRY(rt_mkApUpd0) __asm__("rt_mkApUpd0#");

/* --------------------------------------------- sparks, profiling, tracing */

/* Offers the value for parallel evaluation: 1 if the spark pool took it,
 * 0 if not (already evaluated, or the pool is full). */
rt_word newSpark(rt_regs *R, rt_word value);
RT_ENTRY(rt_getSpark) __asm__("rt_getSpark#");
RT_ENTRY(rt_numSparks) __asm__("rt_numSparks#");
RT_ENTRY(rt_keepAlive) __asm__("rt_keepAlive#");               /* value, action */
RT_ENTRY(rt_getApStackVal) __asm__("rt_getApStackVal#");
RT_ENTRY(rt_closureSize) __asm__("rt_closureSize#");           /* value */
RT_ENTRY(rt_unpackClosure) __asm__("rt_unpackClosure#");       /* value */
RT_ENTRY(rt_clearCCS) __asm__("rt_clearCCS#");                 /* action */
RT_ENTRY(rt_whereFrom) __asm__("rt_whereFrom#");
RT_ENTRY(rt_traceEvent) __asm__("rt_traceEvent#");
RT_ENTRY(rt_traceBinaryEvent) __asm__("rt_traceBinaryEvent#");
RT_ENTRY(rt_traceMarker) __asm__("rt_traceMarker#");
RT_ENTRY(rt_setThreadAllocationCounter) __asm__("rt_setThreadAllocationCounter#");

/* ------------------------------------------------------ user profiling era */

/* The process's user profiling era (runtime/eras.cpp), a word that starts at
 * 0.  Plain foreign functions, safe from any thread; each is one atomic
 * access.  incrementUserEra adds `by` (wrapping) and returns the new era. */
void setUserEra(uint64_t era);
uint64_t getUserEra(void);
uint64_t incrementUserEra(uint64_t by);

/* --------------------------------------------------------------- symbols */

/*
 * Symbol encoding: every export is the ELF symbol
 *     qn_<package>__<module>__<binding>__<kind>
 * where each of package, module and binding keeps its ASCII letters and
 * digits and writes every other byte b as '_' followed by two lowercase hex
 * digits of b ('_' itself becomes "_5f").  "__" therefore only separates
 * parts.  Kinds: val (static value: function value, constructor value,
 * record, constant, table), con (constructor descriptor), info (descriptor
 * of a function or constant), fn (code), tbl (value table).
 */
/* Writes the symbol into out (size cap); returns its length, or -1 if it
 * does not fit. */
int rt_symbol_encode(char *out, size_t cap, const char *package,
                     const char *module, const char *binding, const char *kind);
/* Splits a symbol back into its four parts; returns 0 on success, -1 if the
 * text is not an encoded symbol.  Each buffer has size cap. */
int rt_symbol_decode(const char *sym, char *package, char *module,
                     char *binding, char *kind, size_t cap);
/* Looks an export up in the running process (NULL if absent). */
void *rt_lookup(const char *package, const char *module, const char *binding,
                const char *kind);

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
