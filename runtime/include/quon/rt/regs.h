/*
 * quon/rt/regs.h -- the register table.
 *
 * Owns the register table (struct rt_regs): what a thread that runs
 * language code holds for it (its allocation buffer, the stack limit and
 * the work pending for it, the arguments and results that travel beyond
 * the registers, the computations it is evaluating); the one test of the
 * inline fast paths (rt_nothing_due); attaching a thread (rt_self,
 * rt_enter, rt_leave); and safe points (rt_safePoint, rt_poll).
 */
#ifndef QUON_RT_REGS_H
#define QUON_RT_REGS_H

#include <stddef.h>
#include <stdint.h>

#include "quon/rt/call.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

#define RT_MAX_ARGS 128
#define RT_MAX_RETS 16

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
  uint32_t mask;            /* enum rt_mask (quon/rt/exception.h) */
  rt_word stack_limit;      /* application and evaluation below this native
                               stack address continue on a fresh stack
                               segment; RT_LIMIT_LOOK set: look at `pending`
                               (see rt_nothing_due) */
  void *evaluating;         /* the suspended computations the thread is
                               evaluating, innermost first (the runtime's
                               records on its stack; quon/rt/eval.h) */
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
#endif

QN_PUBLIC_END

#endif
