/*
 * Control.Nulva: the records and helpers shared by the files of the module.
 *
 * An NFData record is its rnf function (one method, no superclass); a
 * GNFData record is its grnf function.  An instance with constraints is a
 * function of the constraint records, then the method's own arguments, so
 * applied to the records alone it is the record.
 *
 *   NFData1 record   C:NFData1, tag 0 (tag bits 1)
 *     NV_SUPER  quantified superclass: NFData record of a -> NFData record of f a
 *     NV_LIFT   liftRnf: element function, value -> ()
 *   NFData2 record   C:NFData2, tag 0 (tag bits 1)
 *     NV_SUPER  quantified superclass: NFData record of a -> NFData1 record of p a
 *     NV_LIFT   liftRnf2: two element functions, value -> ()
 *
 * Complete evaluation returns the static unit value.
 */
#ifndef NULVA_CONTROL_NULVA_H
#define NULVA_CONTROL_NULVA_H

#include "quon/prim.h"
#include "Control/Nulva.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum nv_lifted_field { NV_SUPER, NV_LIFT, NV_LIFTED_FIELDS };

#define NV_UNIT (qp_unit())

#define NV_NAME(name) "nulva-1.5.1.0-69aa:Control.Nulva." name

/* Static data (C only).  A function of the module that no table lists,
 * reached only through the module's own records: its code (defined
 * elsewhere), descriptor and static function value under base##_fn/_info/
 * _val; arity at most 10, every argument a reference. */
#define NV_KINDS(arity) (&"pppppppppp"[10 - (arity)])
#define NV_LOCAL_FUNCTION(base, name, arity)                                    \
  QN_DECLARE_LOCAL(base);                                                      \
  QN_FUN_VALUE(, base, base##_fn, NV_NAME(name), NV_KINDS(arity), arity, 0)
/* A reference to a static function value of the given arity. */
#define NV_FN(val, arity) RT_SREF(val, RT_FUN_PTAG(arity))
/* A static NFData1 or NFData2 record of two static functions. */
#define NV_LIFTED_RECORD(sym, con, super, super_arity, lift, lift_arity)        \
  rt_obj sym = {RT_DESC(con), RT_CCS_DONT_CARE,                                 \
                {NV_FN(super, super_arity), NV_FN(lift, lift_arity)}}

#ifdef __cplusplus
}

#include <initializer_list>

#include "quon/internal-monad.h"

namespace nv {

// Closures and suspended computations are the internal layer's, their
// free variables named by a struct that the code building one and the code
// running in it share (qm::fun_desc, qm::thunk_desc, qm::free_vars).
using qm::fun_info;
using qm::thunk_info;

// A function of the value that applies a prepared function (a shared
// suspended computation) to it.
struct Prepared {
  rt_word fn;
};
extern const qm::fun_desc<Prepared> apply_prepared;
inline rt_word prepared(rt_regs *R, rt_word thunk) { return qm::fun(R, apply_prepared, {.fn = thunk}); }

// Applies f to x and waits for the result, evaluated.
inline rt_word call(rt_regs *R, rt_word f, rt_word x) {
  return rt_eval(R, rt_ap1(R, f, x, 0, 0, 0));
}
// Field k of a record, as the selectors take it: record evaluated, then the
// field.
inline rt_word method(rt_regs *R, rt_word record, unsigned k) {
  return rt_eval(R, rt_field(rt_eval(R, record), k));
}
// A fresh NFData1 or NFData2 record holding its two fields as given.
inline rt_word lifted_record(rt_regs *R, const rt_info &con, rt_word super, rt_word lift) {
  rt_word f[NV_LIFTED_FIELDS] = {super, lift};
  return rt_con(R, &con, f, NV_LIFTED_FIELDS);
}
// The arguments of a call, a0..a3 then R->args[4..], copied out before
// anything else runs.
inline void arguments(rt_regs *R, rt_word a0, rt_word a1, rt_word a2, rt_word a3, rt_word *out,
                      unsigned n) {
  const rt_word first[4] = {a0, a1, a2, a3};
  for (unsigned k = 0; k < n; k++) out[k] = k < 4 ? first[k] : R->args[k];
}

// The list walk: the cell evaluated, f applied to the head and waited
// for, then the tail; a loop, so the native stack does not grow with the
// list.  Each application is a safe point.  f is evaluated at the first
// head, as its first application would do, and tested once: a function of
// one argument (an NFData record of its own, not a partial application)
// is applied to every head by known calls.  The next cell is fetched
// while the head is completed.
inline rt_word list_walk(rt_regs *R, rt_word f, rt_word list) {
  rt_word l = rt_eval(R, list);
  if (qp_is_nil(l)) return NV_UNIT;
  f = rt_eval(R, f);
  const rt_fn code = rt_known_code(f, 1);
  do {
    rt_word next = qp_cell_tail(l);
    __builtin_prefetch(rt_obj_of(next));
    rt_eval(R, rt_known_call(R, 1, code, f, qp_cell_head(l), 0, 0, 0));
    l = rt_eval(R, next);
  } while (!qp_is_nil(l));
  return NV_UNIT;
}

// Evaluates a list and every element, in order; a loop, which passes a
// safe point at each cell (over evaluated data it would apply nothing).
inline rt_word evaluate_all(rt_regs *R, rt_word list) {
  for (rt_word l = rt_eval(R, list); !qp_is_nil(l); l = rt_eval(R, qp_tail(l))) {
    rt_poll(R);
    rt_eval(R, qp_head(l));
  }
  return NV_UNIT;
}

}  // namespace nv
#endif

#endif
