/*
 * quon/internal-mvar.h -- the box of a one-slot mailbox (Quon.Internal.MVar).
 *   MVar   tag 0, one field: the runtime's MVar#, stored evaluated
 */
#ifndef QUON_INTERNAL_MVAR_H
#define QUON_INTERNAL_MVAR_H

#include "quon/rt/core.h"
#include "Quon/Internal/MVar.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info MVar_con;

static inline rt_word qi_mvar_box(rt_regs *R, rt_word mvar) { return rt_con(R, &MVar_con, &mvar, 1); }
/* The MVar# inside an evaluated box. */
static inline rt_word qi_mvar_cell(rt_word evaluated) { return rt_field(evaluated, 0); }

#ifdef __cplusplus
}
#endif

#endif
