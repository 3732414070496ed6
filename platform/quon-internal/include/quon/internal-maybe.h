/*
 * quon/internal-maybe.h -- the optional value of quon-internal
 * (Quon.Internal.Maybe), shared by every library that returns one.
 *   Nothing   tag 0, no fields: the one static value Nothing_val
 *   Just      tag 1, one field, the value as given (not evaluated)
 */
#ifndef QUON_INTERNAL_MAYBE_H
#define QUON_INTERNAL_MAYBE_H

#include "quon/rt/core.h"
#include "Quon/Internal/Maybe.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info Nothing_con, Just_con;
extern rt_obj Nothing_val;

static inline rt_word qi_nothing(void) { return rt_ref(&Nothing_val, 1); }
static inline rt_word qi_just(rt_regs *R, rt_word x) { return rt_con(R, &Just_con, &x, 1); }
/* Whether an evaluated Maybe is a Just. */
static inline int qi_is_just(rt_word evaluated) { return rt_tag_bits(evaluated) == 2; }
/* The value an evaluated Just holds. */
static inline rt_word qi_from_just(rt_word just) { return rt_field(just, 0); }

#ifdef __cplusplus
}
#endif

#endif
