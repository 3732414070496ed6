/*
 * quon/rt/bco.h -- byte-code objects.
 */
#ifndef QUON_RT_BCO_H
#define QUON_RT_BCO_H

#include "quon/rt/object.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rt_bco_obj {
  rt_word info, ccs;
  rt_word instrs, literals, ptrs, bitmap; /* what newBCO# was given */
  rt_word arity;
} rt_bco_obj;

static inline rt_bco_obj *rt_bco_of(rt_word r) { return (rt_bco_obj *)(r & ~RT_TAG_MASK); }

/* ---------------------------------------------------- byte-code objects */

/* There is no interpreter: a byte-code object only holds what newBCO# was
 * given (instructions, literals, pointers, bitmap: references; arity: a
 * word), and evaluating or applying one raises an error exception.
 *   rt_newBCO#(instrs, literals, ptrs, arity, bitmap) -> BCO
 *   rt_mkApUpd0#(bco) -> a suspended application of bco to nothing */
extern const rt_info rt_bco_info;
RT_ENTRY_HASH(rt_newBCO);
RT_ENTRY_HASH(rt_mkApUpd0);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
