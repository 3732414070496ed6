/*
 * quon/internal-mvar.h -- the box of a one-slot mailbox (Quon.Internal.MVar).
 *   MVar   tag 0, one field: the runtime's MVar#, stored evaluated
 */
#ifndef QUON_INTERNAL_MVAR_H
#define QUON_INTERNAL_MVAR_H

#include "quon/internal-box.h"
#include "Quon/Internal/MVar.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info MVar_con;

QI_BOX(qi_mvar_box, MVar_con)
/* The MVar# inside an evaluated box. */
QI_UNBOX(qi_mvar_cell)

#ifdef __cplusplus
}
#endif

#endif
