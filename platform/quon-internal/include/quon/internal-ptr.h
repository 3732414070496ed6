/*
 * quon/internal-ptr.h -- the box of a machine address (Quon.Internal.Ptr).
 *   Ptr   tag 0, one non-reference word: the Addr#
 */
#ifndef QUON_INTERNAL_PTR_H
#define QUON_INTERNAL_PTR_H

#include "quon/internal-box.h"
#include "Quon/Internal/Ptr.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Ptr_con;

QI_BOX(qi_ptr, Ptr_con)
/* The address inside an evaluated box. */
QI_UNBOX(qi_ptr_addr)

#ifdef __cplusplus
}
#endif

#endif
