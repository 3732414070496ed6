/*
 * quon/rt/stm.h -- transactional variables and transactions.
 */
#ifndef QUON_RT_STM_H
#define QUON_RT_STM_H

#include "quon/rt/object.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* A TVar# fills one 64-byte line, so committers of neighbouring variables
 * do not contend. */
typedef struct rt_tvar_obj {
  rt_word info, ccs;
  rt_word value;   /* the committed value */
  rt_word version; /* even: a counter; odd: locked by a committer */
  void *waiters;   /* threads blocked in retry (runtime memory, not heap) */
  rt_word pad[3];
} rt_tvar_obj;

static inline rt_tvar_obj *rt_tvar_of(rt_word r) { return (rt_tvar_obj *)(r & ~RT_TAG_MASK); }

/* ------------------------------------------------------------ transactions */

/* Transactional variables and transactions (runtime/stm.cpp).  Entries that
 * take the state token receive nothing for it.  self is the first operand:
 *   rt_newTVar#(value) -> TVar#         works inside and outside transactions
 *   rt_readTVar#(tvar) -> value         as this transaction sees it
 *   rt_readTVarIO#(tvar) -> value       the committed value, no transaction
 *   rt_writeTVar#(tvar, value)          published at commit
 *   rt_atomically#(action) -> results   runs action as one transaction
 *   rt_retry#()                         blocks until something read changes
 *   rt_catchRetry#(first, second)       second runs if first retries
 *   rt_catchKyrn#(action, handler)      handler(exc) if action raises */
RT_ENTRY_HASH(rt_newTVar);
RT_ENTRY_HASH(rt_readTVar);
RT_ENTRY_HASH(rt_readTVarIO);
RT_ENTRY_HASH(rt_writeTVar);
RT_ENTRY_HASH(rt_atomically);
RT_ENTRY_HASH(rt_retry);
RT_ENTRY_HASH(rt_catchRetry);
RT_ENTRY_HASH(rt_catchKyrn);
extern const rt_info rt_tvar_info;

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
