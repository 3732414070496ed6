/*
 * quon/rt/threads.h -- language threads, asynchronous exceptions, foreign
 * calls (runtime/threads.cpp; see also the blocking protocol in
 * runtime/internal.h).
 *
 *   Every language thread is an OS thread of its own, registered with the
 *   collector; threads run in parallel.  A thread's ThreadId# (an RT_TSO
 *   object) carries its state, reported by threadStatus# (rt_thread_status):
 *
 *   running    status RT_THREAD_RUNNING: running language code, or a forked
 *              thread whose OS thread has not started yet
 *   blocked    status RT_THREAD_BLOCKED_*: waiting in a mailbox, port,
 *              delay, readiness wait, claimed computation, killThread#,
 *              transaction, or a foreign call
 *   finished   RT_THREAD_FINISHED: its action returned
 *   died       RT_THREAD_DIED: an exception escaped its action
 *
 *   (fork#)     -> running       the thread object exists before fork# returns
 *   running     -> blocked       the thread queues a waiter where its wakers
 *                                find it, under that object's lock, then
 *                                sleeps on its own wake word
 *                                (a foreign call: rt_suspendThread)
 *   blocked     -> running       a waker serves the waiter under the same
 *                                lock (hands over a value) and wakes it; or
 *                                the wait is interrupted (below); or a
 *                                delay's deadline passes; or the foreign
 *                                call returns (rt_resumeThread)
 *   running     -> finished|died the action returns or raises; killThread#
 *                                requests still queued are released
 *
 *   Asynchronous exceptions (killThread#) queue on the target, oldest
 *   first, and set its register table's `pending`.  The target raises the
 *   oldest one, with Raise.async set:
 *     - at a safe point of running code (evaluating a suspended computation,
 *       generic application, the mailbox operations, yield#, delay#, the
 *       end of a masked region), only while unmasked (the same test of
 *       `pending` serves the transaction engine's periodic check, which
 *       runs whatever the masking state);
 *     - at an interruptible point (a wait that actually blocks, delay#,
 *       waitRead#/waitWrite#, an interruptible foreign call, killThread#'s
 *       own wait), unless masked uninterruptibly.  A waiter that a waker
 *       served before the interruption took effect completes normally and
 *       the exception stays queued.
 *   killThread# returns once the target has raised the exception or has
 *   ended; it is itself an interruptible point.  Thrown to the calling
 *   thread, the exception is raised at once, whatever the masking state.
 *
 *   Blocked indefinitely.  A forked thread waiting in a mailbox, a port or
 *   a transaction's retry can be served only by a thread that reaches what
 *   it waits on.  A collection marks from the running threads and the
 *   other roots first; a waiting thread's stack and register table count
 *   only once one of the objects it waits on is found marked (repeated,
 *   with the ephemerons, until nothing new is marked; a finalizer that will
 *   run counts as a thread that reaches what it holds).  Threads still left
 *   are stuck: they are marked after all, with everything they reach, and
 *   get the blocked-indefinitely exception of their wait (the mailbox one,
 *   or the transaction one) once the world runs again, raised as an
 *   asynchronous exception whatever the masking state.  A ThreadId# keeps
 *   its thread's object, not its stack: whoever holds it may kill the
 *   thread but cannot serve its wait.  When every live thread waits (an
 *   idle finalizer thread counts as waiting), nothing would bring a
 *   collection: the last one to wait runs one; and if that decides nothing
 *   (what they wait on stays reachable from a root or from a waiting
 *   thread's stack), each forked thread waiting in a mailbox or a
 *   transaction gets the exception all the same.  Threads that attached on
 *   their own (the program's main thread, foreign threads) are never
 *   given it and their stacks always count: a thread that has not attached
 *   yet may still serve them.  Threads sleeping, waiting for a file
 *   descriptor, a claimed computation (see the loop rule above), a
 *   killThread# or a foreign call always count as running.  Stacks are
 *   scanned conservatively, so a stale word may keep a stuck wait going:
 *   the thread is then told later, or never, but never too early.
 *
 */
#ifndef QUON_RT_THREADS_H
#define QUON_RT_THREADS_H

#include "quon/rt/regs.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* --------------------------------------------------------------- threads */

enum rt_thread_status {
  RT_THREAD_RUNNING = 0,
  RT_THREAD_BLOCKED_MVAR = 1,      /* takeMVar#, putMVar#, readMVar# */
  RT_THREAD_BLOCKED_IOPORT = 2,    /* readIOPort# */
  RT_THREAD_BLOCKED_DELAY = 3,     /* delay# */
  RT_THREAD_BLOCKED_READ = 4,      /* waitRead# */
  RT_THREAD_BLOCKED_WRITE = 5,     /* waitWrite# */
  RT_THREAD_BLOCKED_THROWTO = 6,   /* killThread# waiting for delivery */
  RT_THREAD_BLOCKED_BLACKHOLE = 7, /* a computation claimed by another thread */
  RT_THREAD_BLOCKED_STM = 8,       /* a transaction waiting for a change */
  RT_THREAD_BLOCKED_FOREIGN = 9,   /* inside a foreign call */
  RT_THREAD_FINISHED = 16,
  RT_THREAD_DIED = 17
};

/*
 * Entries (self is the first operand; the state token passes nothing).
 *   fork#             self action                    -> ThreadId#
 *   forkOn#           self processor (Int#), a0 action -> ThreadId#; the
 *                     thread is pinned to processor (n mod processors)
 *   killThread#       self ThreadId#, a0 exception   -> (nothing)
 *   yield#, noDuplicate#                             -> (nothing)
 *   isCurrentThreadBound#                            -> Int# 1: always bound
 *   labelThread#      self ThreadId#, a0 label       -> (nothing)
 *   threadLabel#      self ThreadId#  -> Int# 1 and ret[1] the label, or 0
 *   threadStatus#     self ThreadId#  -> rt_thread_status; ret[1] the
 *                     processor it is pinned to (0 if none); ret[2] 1 if pinned
 *   listThreads#                      -> Array# of the live ThreadId#s
 *   delay#            self microseconds (Int#)
 *   waitRead#, waitWrite#  self file descriptor (Int#)
 */
RT_ENTRY_HASH(rt_fork);
RT_ENTRY_HASH(rt_forkOn);
RT_ENTRY_HASH(rt_killThread);
RT_ENTRY_HASH(rt_yield);
RT_ENTRY_HASH(rt_labelThread);
RT_ENTRY_HASH(rt_isCurrentThreadBound);
RT_ENTRY_HASH(rt_noDuplicate);
RT_ENTRY_HASH(rt_threadLabel);
RT_ENTRY_HASH(rt_threadStatus);
RT_ENTRY_HASH(rt_listThreads);
RT_ENTRY_HASH(rt_delay);
RT_ENTRY_HASH(rt_waitRead);
RT_ENTRY_HASH(rt_waitWrite);

/*
 * Foreign calls.  Every language thread is an OS thread, so a foreign call
 * that blocks never holds up other threads; a foreign library brackets a
 * call that may block with these two so that the thread reports itself
 * blocked, and so that an interruptible call can be interrupted:
 *
 *     rt_suspendThread(R, RT_CALL_INTERRUPTIBLE);  // raises a waiting exception
 *     ssize_t n = read(fd, buf, len);              // -1, EINTR when interrupted
 *     int err = errno;
 *     rt_resumeThread(R, RT_CALL_INTERRUPTIBLE);   // raises the exception here
 *
 * While an interruptible call runs (and the thread is not masked
 * uninterruptibly), killThread# sends the thread the runtime's interrupt
 * signal (SIGRTMIN+7, installed without SA_RESTART, so blocking system
 * calls return EINTR), and sends it again, less and less often, until the
 * exception is taken.  The call must return when a blocking system call
 * fails with EINTR and rt_interruptPending(R) says so (a library that
 * retries on EINTR asks it first).  rt_resumeThread then raises the
 * exception in the calling thread.  A safe call (RT_CALL_SAFE) is never
 * interrupted; a waiting exception is raised after it, at the next safe
 * point.  Nothing between the two calls may use the runtime.
 *
 * rt_safeCall(R, fn, arg) is a safe call of fn(arg) in one call, the
 * bracket included, for the short calls where the bracket's own cost
 * counts (a semaphore's post): it returns fn's result and leaves errno as
 * fn left it.  fn must not use the runtime, nor throw.
 */
enum { RT_CALL_SAFE = 0, RT_CALL_INTERRUPTIBLE = 1 };
void rt_suspendThread(rt_regs *R, int how);
void rt_resumeThread(rt_regs *R, int how);
int rt_interruptPending(rt_regs *R);
int rt_safeCall(rt_regs *R, int (*fn)(void *), void *arg);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
