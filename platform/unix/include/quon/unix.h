/*
 * quon/unix.h -- the part of the outside unix library that the deliverables
 * here use: package "unix".
 *
 * System.Posix.Semaphore
 *   OpenSemFlags   tag 0, two lazy Bool fields: create, exclusive
 *   Semaphore      the handle: tag 0, one word, the sem_t address from
 *                  sem_open.  The handle is its own contents object: the
 *                  collector closes the semaphore once the handle is
 *                  unreachable, so a caller that hands the address to C keeps
 *                  the handle alive until the call returns.
 *   semOpen        name (String), OpenSemFlags, mode (Word box), initial
 *                  count (Int box), token -> Semaphore.  With the create
 *                  flag, a count outside 0..SEM_VALUE_MAX is refused (EINVAL)
 *                  before anything is created
 *   semUnlink      name, token -> ()
 *   semThreadWait  Semaphore, token -> (): waits in an interruptible call
 *   semWaitInterruptible  Semaphore, token -> True when it took the count.
 *                  Interrupted by killThread#, it raises the exception
 *                  without taking the count; once the count is taken the
 *                  call completes and the exception stays queued
 *   semTrywait'    the address (Addr#), token -> Bool, taken without waiting
 *   semGetValue    Semaphore, token -> Int box
 *   Failures raise an error exception "<operation>: <errno text>".
 * System.Posix.Files: stdFileMode, the Word box 0666.
 * System.Posix.Process
 *   ProcessTimes   tag 0, five lazy Int boxes in clock ticks: elapsed time,
 *                  user time, system time, children's user and system time
 *   getProcessTimes token -> ProcessTimes, read with times()
 *
 * For C code: unix_c_sem_post is the foreign wrapper of sem_post, a safe
 * call; it returns its result and leaves errno as sem_post set it.
 * unix_throw_errno raises the error exception for errno err at location
 * loc.
 */
#ifndef QUON_UNIX_H
#define QUON_UNIX_H

#include <errno.h>
#include <semaphore.h>

#include "quon/export.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/eval.h"
#include "quon/rt/threads.h"
#include "System/Posix/Semaphore.syms.h"
#include "System/Posix/Files.syms.h"
#include "System/Posix/Process.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info OpenSemFlags_con, PosixSem_con, ProcessTimes_con;
enum { UNIX_SEMFLAGS_CREATE, UNIX_SEMFLAGS_EXCLUSIVE, UNIX_SEMFLAGS_FIELDS };
/* The sem_t address an evaluated Semaphore holds. */
static inline void *unix_sem_of(rt_word evaluated) { return (void *)rt_field(evaluated, 0); }
extern const rt_info semOpen_info, semUnlink_info, semThreadWait_info,
    semWaitInterruptible_info, semTrywaitAddr_info, semGetValue_info, getProcessTimes_info;
extern rt_obj semOpen_val, semUnlink_val, semThreadWait_val, semWaitInterruptible_val,
    semTrywaitAddr_val, semGetValue_val, getProcessTimes_val, stdFileMode_val;
RT_ENTRY(semOpen_fn);
RT_ENTRY(semUnlink_fn);
RT_ENTRY(semThreadWait_fn);
RT_ENTRY(semWaitInterruptible_fn);
RT_ENTRY(semTrywaitAddr_fn);
RT_ENTRY(semGetValue_fn);
RT_ENTRY(getProcessTimes_fn);

enum { UNIX_TIMES_ELAPSED, UNIX_TIMES_USER, UNIX_TIMES_SYSTEM, UNIX_TIMES_CHILD_USER,
       UNIX_TIMES_CHILD_SYSTEM, UNIX_TIMES_FIELDS };

/* The sem_t address a handle (evaluated or not) holds. */
QN_EXPORT void *unix_sem_address(rt_regs *R, rt_word handle);
static inline int unix_c_sem_post(rt_regs *R, void *sem) {
  return rt_safeCall(R, (int (*)(void *))sem_post, sem);
}
QN_NORETURN QN_EXPORT void unix_throw_errno(rt_regs *R, const char *loc, int err);
/* The wait of semThreadWait and semWaitInterruptible on a handle (evaluated
 * or not); loc names the operation in an error.  A count that can be taken
 * at once is taken without the call bracket: the wait does not block, and
 * with nothing pending there is nothing for its point of interruption to
 * deliver.  Anything else (no count, EINTR, an error) waits in an
 * interruptible call, whose sem_wait takes a count that is there or
 * reports the error again; so only R and the handle live across the
 * attempt. */
QN_EXPORT void unix_sem_wait_blocking(rt_regs *R, rt_word evaluated, const char *loc);
static inline void unix_sem_wait(rt_regs *R, rt_word handle, const char *loc) {
  rt_word h = rt_eval(R, handle);
  if (__atomic_load_n(&R->pending, __ATOMIC_RELAXED) == 0) {
    int r = sem_trywait((sem_t *)unix_sem_of(h));
    __asm__ volatile("" ::"r"(h) : "memory"); /* the handle lives up to here */
    if (__builtin_expect(r == 0, 1)) return;
  }
  unix_sem_wait_blocking(R, h, loc);
}

#ifdef __cplusplus
}
#endif

#endif
