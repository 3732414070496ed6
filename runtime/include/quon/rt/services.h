/*
 * quon/rt/services.h -- sparks, closure inspection, profiling, tracing and
 * the user profiling era.
 */
#ifndef QUON_RT_SERVICES_H
#define QUON_RT_SERVICES_H

#include "quon/rt/regs.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* --------------------------------------------- sparks, profiling, tracing */

/* Offers the value for parallel evaluation: 1 if the spark pool took it,
 * 0 if not (already evaluated, or the pool is full). */
rt_word newSpark(rt_regs *R, rt_word value);
RT_ENTRY_HASH(rt_getSpark);
RT_ENTRY_HASH(rt_numSparks);
RT_ENTRY_HASH(rt_keepAlive);                  /* value, action */
RT_ENTRY_HASH(rt_getApStackVal);
RT_ENTRY_HASH(rt_closureSize);                /* value */
RT_ENTRY_HASH(rt_unpackClosure);              /* value */
RT_ENTRY_HASH(rt_clearCCS);                   /* action */
RT_ENTRY_HASH(rt_whereFrom);
RT_ENTRY_HASH(rt_traceEvent);
RT_ENTRY_HASH(rt_traceBinaryEvent);
RT_ENTRY_HASH(rt_traceMarker);
RT_ENTRY_HASH(rt_getThreadAllocationCounter);
RT_ENTRY_HASH(rt_setThreadAllocationCounter);

/* ------------------------------------------------------ user profiling era */

/* The process's user profiling era (runtime/eras.cpp), a word that starts at
 * 0.  Plain foreign functions, safe from any thread; each is one atomic
 * access.  incrementUserEra adds `by` (wrapping) and returns the new era. */
void setUserEra(uint64_t era);
uint64_t getUserEra(void);
uint64_t incrementUserEra(uint64_t by);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
