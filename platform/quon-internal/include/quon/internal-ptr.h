/*
 * quon/internal-ptr.h -- the box of a machine address (Quon.Internal.Ptr).
 *   Ptr   tag 0, one non-reference word: the Addr#
 */
#ifndef QUON_INTERNAL_PTR_H
#define QUON_INTERNAL_PTR_H

#include "quon/rt/core.h"
#include "Quon/Internal/Ptr.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Ptr_con;

static inline rt_word qi_ptr(rt_regs *R, rt_word addr) { return rt_con(R, &Ptr_con, &addr, 1); }
/* The address inside an evaluated box. */
static inline rt_word qi_ptr_addr(rt_word evaluated) { return rt_field(evaluated, 0); }

#ifdef __cplusplus
}
#endif

#endif
