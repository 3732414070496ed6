/*
 * kyrn/support.h -- what every module of kyrn shares: the steps of a
 * transaction on bare cells, quon-prim's values by their symbols, and the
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

#include "quon/rt.h"
#include "quon/internal-kyrn.h"
#include "quon/internal-maybe.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KYRN_PACKAGE "kyrn-2.5.3.1-08c6"
/* Shared between the library's files, not exported. */
#define KY_INTERNAL __attribute__((visibility("hidden")))

/* quon-prim's values (Quon.Types, Quon.Tuple). */
extern const rt_word Bool_tbl[2] __asm__("qn_quon_2dprim__Quon_2eTypes__Bool__tbl");
extern const rt_info Cons_con __asm__("qn_quon_2dprim__Quon_2eTypes___3a__con");
extern rt_obj Nil_val __asm__("qn_quon_2dprim__Quon_2eTypes___5b_5d__val");
extern rt_obj Unit_val __asm__("qn_quon_2dprim__Quon_2eTuple___28_29__val");
extern const rt_info Pair_con __asm__("qn_quon_2dprim__Quon_2eTuple___28_2c_29__con");
extern const rt_info EqRecord_con __asm__("qn_quon_2dprim__Quon_2eClasses__C_3aEq__con");

static inline rt_word ky_unit(void) { return rt_ref(&Unit_val, 1); }
static inline rt_word ky_nil(void) { return rt_ref(&Nil_val, 1); }
static inline rt_word ky_bool(int b) { return Bool_tbl[b != 0]; }
static inline int ky_is_nil(rt_word evaluated) { return rt_tag_bits(evaluated) == 1; }
static inline rt_word ky_cons(rt_regs *R, rt_word head, rt_word tail) {
  rt_word f[2] = {head, tail};
  return rt_con(R, &Cons_con, f, 2);
}
static inline rt_word ky_pair(rt_regs *R, rt_word a, rt_word b) {
  rt_word f[2] = {a, b};
  return rt_con(R, &Pair_con, f, 2);
}

/* Transaction steps on bare cells. */
static inline rt_word ky_new(rt_regs *R, rt_word v) { return rt_newTVar(R, v, 0, 0, 0, 0); }
static inline rt_word ky_read(rt_regs *R, rt_word cell) { return rt_readTVar(R, cell, 0, 0, 0, 0); }
static inline rt_word ky_read_eval(rt_regs *R, rt_word cell) { return rt_eval(R, ky_read(R, cell)); }
static inline void ky_write(rt_regs *R, rt_word cell, rt_word v) { rt_writeTVar(R, cell, v, 0, 0, 0); }
_Noreturn static inline void ky_retry(rt_regs *R) {
  rt_retry(R, 0, 0, 0, 0, 0);
  __builtin_unreachable();
}

/* Descriptors of code with free variables: a suspended computation, and an
 * action (a function of the token alone) that the alternative combinator
 * runs.  Free variables are references, read with rt_field from p[1..]
 * (thunks: p[0] is the state word) and p[0..] (actions). */
#define KY_THUNK_INFO(sym, code, name, nfv)                                     \
  const rt_info sym = {code, name, 0, nfv, 0, RT_THUNK, 0, 0, 0, 0}
#define KY_ACTION_INFO(sym, code, name, nfv)                                    \
  const rt_info sym = {code, name, "v", nfv, 0, RT_FUN, 1, 1, RT_F_TOKEN, 0}
static inline rt_word ky_thunk_fv(rt_word self, unsigned i) { return rt_obj_of(self)->p[1 + i]; }
/* A fresh action closure over n references. */
static inline rt_word ky_action(rt_regs *R, const rt_info *info, const rt_word *fv, size_t n) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + n);
  o->info = RT_DESC(*info);
  o->ccs = RT_CCS_DONT_CARE;
  for (size_t i = 0; i < n; ++i) o->p[i] = fv[i];
  return rt_ref(o, 1);
}

/* Descriptor and static value of an exported function of module M (the
 * file defines Q(name) as its description). */
#define KY_FUNCTION(base, name, kinds, arity, flags)                            \
  RT_ENTRY(base##_fn);                                                         \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), kinds, arity, flags);           \
  RT_STATIC0(base##_val, base##_info);
#define KY_ACTION(base, name, kinds, arity) KY_FUNCTION(base, name, kinds, arity, RT_F_TOKEN)

/* Static Eq record of two static methods. */
#define KY_EQ_RECORD(sym, eq, ne)                                               \
  rt_obj sym = {RT_DESC(EqRecord_con), RT_CCS_DONT_CARE, {RT_SREF(eq, 2), RT_SREF(ne, 2)}}

/* Shared list steps (Control/Concurrent/Kyrn/Lists.c).  ky_reverse_onto
 * puts the elements of list, evaluating its spine, in reverse in front of
 * acc; ky_split_reversed gives the pair (first, rest) of the reversal, or
 * raises an error exception with if_empty. */
KY_INTERNAL rt_word ky_reverse_onto(rt_regs *R, rt_word list, rt_word acc);
KY_INTERNAL rt_word ky_split_reversed(rt_regs *R, rt_word list, const char *if_empty);
/* Suspended computations over one pair (its first, its second component)
 * and over two lists (the first followed by the reversal of the second). */
KY_INTERNAL extern const rt_info ky_sel_fst_info, ky_sel_snd_info, ky_append_reversed_info;
/* An action that returns Nothing: the second alternative of a try-form. */
KY_INTERNAL extern const rt_word ky_return_nothing;

#ifdef __cplusplus
}
#endif

#endif
