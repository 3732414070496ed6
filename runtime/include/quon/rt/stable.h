/*
 * quon/rt/stable.h -- stable pointers and stable names.
 */
#ifndef QUON_RT_STABLE_H
#define QUON_RT_STABLE_H

#include "quon/rt/object.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rt_stablename_obj {
  rt_word info, ccs;
  rt_word number;
} rt_stablename_obj;

static inline rt_stablename_obj *rt_stablename_of(rt_word r) { return (rt_stablename_obj *)(r & ~RT_TAG_MASK); }

/* ------------------------------------------ stable pointers and names */

/* runtime/stable.cpp.  A StablePtr# is a nonzero word; a StableName# an
 * object whose p[0] is its number, the same object for the same reference.
 *   rt_makeStablePtr#(value) -> StablePtr#     keeps value alive
 *   rt_deRefStablePtr#(sp) -> value
 *   rt_makeStableName#(value) -> StableName# */
RT_ENTRY_HASH(rt_makeStablePtr);
RT_ENTRY_HASH(rt_deRefStablePtr);
RT_ENTRY_HASH(rt_makeStableName);
void rt_freeStablePtr(rt_word sp);
extern const rt_info rt_stablename_info;

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
