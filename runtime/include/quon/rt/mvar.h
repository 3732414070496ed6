/*
 * quon/rt/mvar.h -- mailboxes (MVar#) and ports (IOPort#).
 */
#ifndef QUON_RT_MVAR_H
#define QUON_RT_MVAR_H

#include "quon/rt/object.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* MVar# and IOPort#: one slot and the queue of waiting threads, whose
 * records live on the waiters' own stacks. */
typedef struct rt_mvar_obj {
  rt_word info, ccs;
  rt_word value;      /* 0 when empty */
  void *head, *tail;  /* waiting threads */
  uint32_t lock;      /* 0: unlocked */
} rt_mvar_obj;

static inline rt_mvar_obj *rt_mvar_of(rt_word r) { return (rt_mvar_obj *)(r & ~RT_TAG_MASK); }

/* Entries (self is the first operand; the state token passes nothing).
 *   newMVar#          -> MVar#;   takeMVar#, readMVar# self MVar# -> value
 *   putMVar#          self MVar#, a0 value
 *   tryTakeMVar#, tryReadMVar#  self MVar# -> Int# 1 and ret[1] the value, or 0
 *   tryPutMVar#       self MVar#, a0 value -> Int# 1 if it was put
 *   isEmptyMVar#      self MVar# -> Int# 1 if empty
 *   newIOPort#        -> IOPort#;  readIOPort# self IOPort# -> value
 *   writeIOPort#      self IOPort#, a0 value -> Int# 1, or 0 if already full
 */
RT_ENTRY_HASH(rt_newMVar);
RT_ENTRY_HASH(rt_takeMVar);
RT_ENTRY_HASH(rt_tryTakeMVar);
RT_ENTRY_HASH(rt_putMVar);
RT_ENTRY_HASH(rt_tryPutMVar);
RT_ENTRY_HASH(rt_readMVar);
RT_ENTRY_HASH(rt_tryReadMVar);
RT_ENTRY_HASH(rt_isEmptyMVar);
RT_ENTRY_HASH(rt_newIOPort);
RT_ENTRY_HASH(rt_readIOPort);
RT_ENTRY_HASH(rt_writeIOPort);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
