/*
 * quon/rt/eval.h -- evaluation and application.
 *
 * Owns the states of suspended computations (drawn below) and the code
 * that moves them: forcing (rt_eval, rt_ap_0_fast), constants (newCAF),
 * the update of repeatable computations; and generic and known
 * application (rt_ap1..rt_ap4, rt_apply, rt_known_code), with the
 * descriptors of the runtime's own value kinds (rt_ind_info, rt_pap_info,
 * rt_ap_info, ...).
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
 */
#ifndef QUON_RT_EVAL_H
#define QUON_RT_EVAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "quon/compiler.h"
#include "quon/rt/barrier.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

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
  return rt_ap_0_fast(R, r, rt_no_arg(), rt_no_arg(), rt_no_arg(), rt_no_arg());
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
    /* The operands first: evaluated once, and before the test, whose flags \
     * an inline asm operand (rt_no_arg) would otherwise clobber. */           \
    rt_fn rt_known_code_ = (code);                                             \
    const rt_word rt_kf_ = (f), rt_k0_ = (a0), rt_k1_ = (a1), rt_k2_ = (a2),   \
                  rt_k3_ = (a3);                                               \
    if (__builtin_expect(rt_known_code_ != 0 && rt_nothing_due(R), 1))        \
      QN_MUSTTAIL return rt_known_code_(R, rt_kf_, rt_k0_, rt_k1_, rt_k2_, rt_k3_); \
    QN_MUSTTAIL return rt_ap##N##_entry(R, rt_kf_, rt_k0_, rt_k1_, rt_k2_, rt_k3_); \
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
 * collector reads (nonmoving_write_barrier_enabled, quon/rt/barrier.h). */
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

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
