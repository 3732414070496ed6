/*
 * quon/internal-weak.h -- the box of a weak pointer (Quon.Internal.Weak).
 *   Weak   tag 0, one field: the runtime's Weak#, stored evaluated
 */
#ifndef QUON_INTERNAL_WEAK_H
#define QUON_INTERNAL_WEAK_H

#include "quon/rt/core.h"
#include "Quon/Internal/Weak.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Weak_con;

static inline rt_word qi_weak_box(rt_regs *R, rt_word weak) { return rt_con(R, &Weak_con, &weak, 1); }
/* The Weak# inside an evaluated box. */
static inline rt_word qi_weak_cell(rt_word evaluated) { return rt_field(evaluated, 0); }

#ifdef __cplusplus
}
#endif

#endif
