/*
 * quon/internal-weak.h -- the box of a weak pointer (Quon.Internal.Weak).
 *   Weak   tag 0, one field: the runtime's Weak#, stored evaluated
 */
#ifndef QUON_INTERNAL_WEAK_H
#define QUON_INTERNAL_WEAK_H

#include "quon/internal-box.h"
#include "Quon/Internal/Weak.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Weak_con;

QI_BOX(qi_weak_box, Weak_con)
/* The Weak# inside an evaluated box. */
QI_UNBOX(qi_weak_cell)

#ifdef __cplusplus
}
#endif

#endif
