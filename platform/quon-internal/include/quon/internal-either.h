/*
 * quon/internal-either.h -- the sum of two types of quon-internal
 * (Quon.Internal.Either), shared by every library that returns one.
 *   Left    tag 0, one field, the value as given (not evaluated)
 *   Right   tag 1, one field, likewise
 */
#ifndef QUON_INTERNAL_EITHER_H
#define QUON_INTERNAL_EITHER_H

#include "quon/internal-box.h"
#include "Quon/Internal/Either.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Left_con, Right_con;

QI_BOX(qi_left, Left_con)
QI_BOX(qi_right, Right_con)
/* Whether an evaluated Either is a Right. */
QI_IS_SECOND(qi_is_right)
/* The value an evaluated Left or Right holds. */
QI_UNBOX(qi_either_value)

#ifdef __cplusplus
}
#endif

#endif
