/*
 * kyrn/support.h -- what every module of kyrn shares: the steps of a
 * transaction on bare cells, and the
 * shapes of the suspended computations and action closures the modules
 * build.
 *
 * An operation of Kyrn is a function whose last argument is the state
 * token: its descriptor lists 'v' for it and carries RT_F_TOKEN, and the
 * token passes nothing.  Blocking is the runtime's retry#, which unwinds to
 * the nearest alternative (catchRetry#) or to atomically#.
 */
#ifndef KYRN_SUPPORT_H
#define KYRN_SUPPORT_H

#include "quon/prim.h"
#include "quon/internal-kyrn.h"
#include "quon/internal-maybe.h"
#include "quon/internal-weak.h"
#include "quon/rt/stm.h"
#include "quon/rt/weak.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KYRN_PACKAGE "kyrn-2.5.3.1-08c6"

/* Transaction steps on bare cells. */
static inline rt_word ky_new(rt_regs *R, rt_word v) { return rt_newTVar(R, v, 0, 0, 0, 0); }
static inline rt_word ky_read(rt_regs *R, rt_word cell) { return rt_readTVar(R, cell, 0, 0, 0, 0); }
static inline rt_word ky_read_eval(rt_regs *R, rt_word cell) { return rt_eval(R, ky_read(R, cell)); }
static inline void ky_write(rt_regs *R, rt_word cell, rt_word v) { rt_writeTVar(R, cell, v, 0, 0, 0); }
/* A weak pointer to a variable (IO, outside any transaction): the key is
 * the variable's cell, the value the variable itself, so the pointer gives
 * the variable back while its cell is reachable from elsewhere and the
 * finalizer runs once it is not.  Boxed in quon-internal's Weak. */
static inline rt_word ky_weak_variable(rt_regs *R, rt_word var, rt_word finalizer) {
  rt_word box = rt_eval(R, var);
  rt_word weak = rt_mkWeak(R, qi_tvar_cell(R, box), box, finalizer, 0, 0);
  return qi_weak_box(R, weak);
}
_Noreturn static inline void ky_retry(rt_regs *R) {
  rt_retry(R, 0, 0, 0, 0, 0);
  __builtin_unreachable();
}

/* Descriptors of code with free variables: a suspended computation, and an
 * action (a function of the token alone) that the alternative combinator
 * runs.  Free variables are references, named by an enum beside the code
 * that both the builder (a designated initializer) and the code use: an
 * action reads them as fields (rt_field), a suspended computation with
 * ky_thunk_fv. */
#define KY_THUNK_INFO(sym, code, name, nfv)                                     \
  const rt_info sym = {code, name, 0, nfv, 0, RT_THUNK, 0, 0, 0, 0}
#define KY_ACTION_INFO(sym, code, name, nfv)                                    \
  const rt_info sym = {code, name, "v", nfv, 0, RT_FUN, 1, 1, RT_F_TOKEN, 0}
static inline rt_word ky_thunk_fv(rt_word self, unsigned i) { return rt_thunk_of(self)->fv[i]; }
/* A fresh action closure over n references. */
static inline rt_word ky_action(rt_regs *R, const rt_info *info, const rt_word *fv, size_t n) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + n);
  o->info = RT_DESC(*info);
  o->ccs = RT_CCS_DONT_CARE;
  for (size_t i = 0; i < n; ++i) o->p[i] = fv[i];
  return rt_ref(o, 1);
}

/* Static Eq record of two static methods. */
#define KY_EQ_RECORD(sym, eq, ne)                                               \
  rt_obj sym = {RT_DESC(qp_EqRecord_con), RT_CCS_DONT_CARE, {RT_SREF(eq, 2), RT_SREF(ne, 2)}}

/* Shared list steps (Control/Concurrent/Kyrn/Lists.c).  ky_reverse_onto
 * puts the elements of list, evaluating its spine, in reverse in front of
 * acc; ky_split_reversed gives the pair (first, rest) of the reversal, or
 * raises an error exception with if_empty. */
rt_word ky_reverse_onto(rt_regs *R, rt_word list, rt_word acc);
rt_word ky_split_reversed(rt_regs *R, rt_word list, const char *if_empty);
/* The refill of a queue whose read list is empty from its write list ys
 * (evaluated, not empty): returns the first element of the reversal of ys
 * and stores in *read_list what the read list becomes: the rest of the
 * reversal (remove) or all of it.  The reversal is deferred: `split`
 * describes a suspended computation over ys giving the pair (first, rest)
 * of the reversal, and the element and the list select from it.  A write
 * list of one cell is its own reversal, taken as it is. */
enum ky_refill_fv { KY_REFILL_WRITE_LIST, KY_REFILL_FVS };
rt_word ky_refill(rt_regs *R, rt_word ys, const rt_info *split, int remove, rt_word *read_list);
/* Suspended computations over one pair (its first, its second component)
 * and over two lists (the first followed by the reversal of the second). */
extern const rt_info ky_sel_fst_info, ky_sel_snd_info, ky_append_reversed_info;
enum ky_sel_fv { KY_SEL_PAIR, KY_SEL_FVS };
enum ky_append_reversed_fv { KY_APPEND_FRONT, KY_APPEND_REVERSED, KY_APPEND_FVS };
/* An action that returns Nothing: the second alternative of a try-form. */
extern const rt_word ky_return_nothing;

#ifdef __cplusplus
}
#endif

#endif
