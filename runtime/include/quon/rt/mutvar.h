/*
 * quon/rt/mutvar.h -- mutable variables (MutVar#).
 */
#ifndef QUON_RT_MUTVAR_H
#define QUON_RT_MUTVAR_H

#include "quon/rt/core.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rt_mutvar_obj {
  rt_word info, ccs;
  rt_word value;
} rt_mutvar_obj;

static inline rt_mutvar_obj *rt_mutvar_of(rt_word r) { return (rt_mutvar_obj *)(r & ~RT_TAG_MASK); }

/* ------------------------------------------------------ mutable variables */

/* MutVar#: p[0] the contents.  rt_MUT_VAR_CLEAN_info until the first write
 * reports itself through dirty_MUT_VAR (runtime/mutvar.cpp).
 *   rt_newMutVar#(value) -> MutVar#
 *   rt_atomicModifyMutVar2#(v, f) -> old, f old     (contents: first (f old))
 *   rt_atomicModifyMutVar_#(v, f) -> old, f old     (contents: f old)
 *   rt_casMutVar#(v, expected, new) -> 0, new | 1, found */
extern const rt_info rt_MUT_VAR_CLEAN_info, rt_MUT_VAR_DIRTY_info;
void dirty_MUT_VAR(rt_regs *R, rt_word v, rt_word replaced);
RT_ENTRY_HASH(rt_newMutVar);
RT_ENTRY_HASH(rt_atomicModifyMutVar2);
RT_ENTRY_HASH(rt_atomicModifyMutVar_);
RT_ENTRY_HASH(rt_casMutVar);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
