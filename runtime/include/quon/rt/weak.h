/*
 * quon/rt/weak.h -- weak pointers and their finalizers.
 */
#ifndef QUON_RT_WEAK_H
#define QUON_RT_WEAK_H

#include "quon/rt/object.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------- weak pointers */

/* runtime/weak.cpp.  A Weak# keeps its value and finalizer alive while its
 * key is alive, and no longer (a value referring to its key keeps nothing).
 *   rt_mkWeak#(key, value, finalizer action) -> Weak#
 *   rt_mkWeakNoFinalizer#(key, value) -> Weak#
 *   rt_addCFinalizerToWeak#(fn, arg, has_env, env, weak) -> 1 attached, 0
 *                       already dead; fn(arg), or fn(env, arg) when has_env
 *                       is nonzero, runs once when the weak pointer dies
 *   rt_deRefWeak#(weak) -> 1 and ret[1] the value, or 0 once dead
 *   rt_finalizeWeak#(weak) -> 1 and ret[1] the finalizer action (not run),
 *                       or 0 when none remains; the pointer is dead after,
 *                       and its C finalizers have run
 * A collection that finds a key unreachable kills its weak pointers and
 * runs their finalizers once each on the runtime's finalizer thread after
 * the collection.  Finalizers still queued at exit do not run. */
extern const rt_info rt_weak_info;
RT_ENTRY_HASH(rt_mkWeak);
RT_ENTRY_HASH(rt_mkWeakNoFinalizer);
RT_ENTRY_HASH(rt_addCFinalizerToWeak);
RT_ENTRY_HASH(rt_deRefWeak);
RT_ENTRY_HASH(rt_finalizeWeak);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
