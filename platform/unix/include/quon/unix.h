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
 * For C code: unix_c_sem_post is the foreign wrapper of sem_post; it returns
 * its result.  unix_throw_errno raises the error exception for errno err at
 * location loc.
 */
#ifndef QUON_UNIX_H
#define QUON_UNIX_H

#include "quon/export.h"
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
QN_EXPORT int unix_c_sem_post(void *sem);
QN_NORETURN QN_EXPORT void unix_throw_errno(rt_regs *R, const char *loc, int err);

#ifdef __cplusplus
}
#endif

#endif
