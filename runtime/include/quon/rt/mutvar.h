/*
 * quon/rt/mutvar.h -- mutable variables (MutVar#).
 */
#ifndef QUON_RT_MUTVAR_H
#define QUON_RT_MUTVAR_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"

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
 * reports itself through dirty_MUT_VAR (runtime/mutvar.cpp).  The write
 * rule: a writer looks at the descriptor (rt_mutvar_clean) before it
 * stores, with no safe point between, and reports the value its store
 * replaced when it found the variable clean.  Looking after the store would
 * lose a value while marking runs with the program: of two writers racing
 * on a clean variable, the second could report (and dirty it) between the
 * first one's store and look, and the value the first one replaced, the
 * snapshot's, would go unrecorded.  Looked at before, the writer whose
 * store comes first always found it clean: only a report, after its
 * writer's store, makes a variable dirty while the program runs.
 *   rt_newMutVar#(value) -> MutVar#
 *   rt_atomicModifyMutVar2#(v, f) -> old, f old     (contents: first (f old))
 *   rt_atomicModifyMutVar_#(v, f) -> old, f old     (contents: f old)
 *   rt_casMutVar#(v, expected, new) -> 0, new | 1, found */
extern const rt_info rt_MUT_VAR_CLEAN_info, rt_MUT_VAR_DIRTY_info;
void dirty_MUT_VAR(rt_regs *R, rt_word v, rt_word replaced);
/* Whether v is clean: read before the store (acquire: the store cannot
 * come before it). */
static inline int rt_mutvar_clean(rt_word v) {
  return __atomic_load_n(&rt_mutvar_of(v)->info, __ATOMIC_ACQUIRE) == RT_DESC(rt_MUT_VAR_CLEAN_info);
}
/* A plain write of x into v by the write rule.  The value it replaced is
 * read atomically (other writers may store meanwhile), and x is stored
 * with release: readers on other threads and the markers read it. */
static inline void rt_mutvar_write(rt_regs *R, rt_word v, rt_word x) {
  const int clean = rt_mutvar_clean(v);
  rt_word *slot = &rt_mutvar_of(v)->value;
  rt_word replaced = __atomic_load_n(slot, __ATOMIC_RELAXED);
  __atomic_store_n(slot, x, __ATOMIC_RELEASE);
  if (__builtin_expect(clean, 0)) dirty_MUT_VAR(R, v, replaced);
}
RT_ENTRY_HASH(rt_newMutVar);
RT_ENTRY_HASH(rt_atomicModifyMutVar2);
RT_ENTRY_HASH(rt_atomicModifyMutVar_);
RT_ENTRY_HASH(rt_casMutVar);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
