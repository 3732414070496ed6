/*
 * quon/internal-maybe.h -- the optional value of quon-internal
 * (Quon.Internal.Maybe), shared by every library that returns one.
 *   Nothing   tag 0, no fields: the one static value Nothing_val
 *   Just      tag 1, one field, the value as given (not evaluated)
 */
#ifndef QUON_INTERNAL_MAYBE_H
#define QUON_INTERNAL_MAYBE_H

#include "quon/internal-box.h"
#include "Quon/Internal/Maybe.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Nothing_con, Just_con;
extern rt_obj Nothing_val;

static inline rt_word qi_nothing(void) { return rt_ref(&Nothing_val, 1); }
QI_BOX(qi_just, Just_con)
/* Whether an evaluated Maybe is a Just. */
QI_IS_SECOND(qi_is_just)
/* The value an evaluated Just holds. */
QI_UNBOX(qi_from_just)

#ifdef __cplusplus
}
#endif

#endif
