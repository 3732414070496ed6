/*
 * quon/internal-either.h -- the sum of two types of quon-internal
 * (Quon.Internal.Either), shared by every library that returns one.
 *   Left    tag 0, one field, the value as given (not evaluated)
 *   Right   tag 1, one field, likewise
 */
#ifndef QUON_INTERNAL_EITHER_H
#define QUON_INTERNAL_EITHER_H

#include "quon/rt/core.h"
#include "Quon/Internal/Either.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Left_con, Right_con;

static inline rt_word qi_left(rt_regs *R, rt_word x) { return rt_con(R, &Left_con, &x, 1); }
static inline rt_word qi_right(rt_regs *R, rt_word x) { return rt_con(R, &Right_con, &x, 1); }
/* Whether an evaluated Either is a Right. */
static inline int qi_is_right(rt_word evaluated) { return rt_tag_bits(evaluated) == 2; }
/* The value an evaluated Left or Right holds. */
static inline rt_word qi_either_value(rt_word either) { return rt_field(either, 0); }

#ifdef __cplusplus
}
#endif

#endif
