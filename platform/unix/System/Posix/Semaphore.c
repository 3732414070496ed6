/* System.Posix.Semaphore: named POSIX semaphores over the C library's
 * sem_open family (quon/unix.h). */

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quon/unix.h"
#include "quon/prim.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"
#include "quon/rt/threads.h"
#include "quon/rt/core.h"

#define Q(name) "unix:System.Posix.Semaphore." name

static long int_of(rt_regs *R, rt_word boxed) { return (long)qp_int(rt_eval(R, boxed)); }
/* Keeps a reference in a register up to this point. */
#define KEEP_ALIVE(r) __asm__ volatile("" ::"r"(r) : "memory")

_Noreturn void unix_throw_errno(rt_regs *R, const char *loc, int err) {
  char msg[256];
  snprintf(msg, sizeof msg, "%s: %s", loc, strerror(err));
  rt_raise_error(R, msg);
}

void *unix_sem_address(rt_regs *R, rt_word handle) { return unix_sem_of(rt_eval(R, handle)); }

/* The name as UTF-8 bytes, in a byte array (the collector holds objects
 * only; the array stays alive through its payload's address).  A name with
 * a NUL character is refused: cut short at it, it would name another
 * semaphore. */
static char *c_string(rt_regs *R, rt_word list, const char *loc) {
  size_t cap = 64, n = 0;
  char *buf = (char *)rt_bytearray_data(rt_newByteArray(R, cap, 0, 0, 0, 0));
  for (rt_word l = rt_eval(R, list); !qp_is_nil(l); l = rt_eval(R, qp_tail(l))) {
    if (n + 5 >= cap) {
      char *bigger = (char *)rt_bytearray_data(rt_newByteArray(R, cap * 2, 0, 0, 0, 0));
      memcpy(bigger, buf, n);
      buf = bigger, cap *= 2;
    }
    uint32_t c = qp_char(rt_eval(R, qp_head(l)));
    if (c == 0) unix_throw_errno(R, loc, EINVAL);
    if (c < 0x80) {
      buf[n++] = (char)c;
    } else if (c < 0x800) {
      buf[n++] = (char)(0xC0 | c >> 6), buf[n++] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      buf[n++] = (char)(0xE0 | c >> 12), buf[n++] = (char)(0x80 | (c >> 6 & 0x3F));
      buf[n++] = (char)(0x80 | (c & 0x3F));
    } else {
      buf[n++] = (char)(0xF0 | c >> 18), buf[n++] = (char)(0x80 | (c >> 12 & 0x3F));
      buf[n++] = (char)(0x80 | (c >> 6 & 0x3F)), buf[n++] = (char)(0x80 | (c & 0x3F));
    }
  }
  buf[n] = 0;
  return buf;
}

static void close_sem(void *obj, void *sem) {
  (void)obj;
  sem_close((sem_t *)sem);
}

/* a0 name, a1 flags, a2 mode, a3 initial count, then the token. */
RT_ENTRY(semOpen_fn) {
  char *name = c_string(R, a0, "semOpen");
  rt_word flags = rt_eval(R, a1);
  int create = qp_is_true(rt_eval(R, rt_field(flags, UNIX_SEMFLAGS_CREATE)));
  int exclusive = qp_is_true(rt_eval(R, rt_field(flags, UNIX_SEMFLAGS_EXCLUSIVE)));
  mode_t mode = (mode_t)qp_word(rt_eval(R, a2));
  long count = int_of(R, a3);
  /* A count the semaphore cannot hold would be narrowed to another one:
   * refused as the C library refuses a negative count, before anything
   * exists under the name. */
  if (create && (count < 0 || count > SEM_VALUE_MAX)) unix_throw_errno(R, "semOpen", EINVAL);
  unsigned value = create ? (unsigned)count : 0;
  int oflag = (create ? O_CREAT : 0) | (exclusive ? O_EXCL : 0);
  rt_suspendThread(R, RT_CALL_SAFE);
  sem_t *sem = sem_open(name, oflag, mode, value);
  int err = errno;
  rt_resumeThread(R, RT_CALL_SAFE);
  if (sem == SEM_FAILED) unix_throw_errno(R, "semOpen", err);
  rt_word w = (rt_word)sem;
  rt_word handle = rt_con(R, &PosixSem_con, &w, 1);
  rt_heap_finalizer(rt_obj_of(handle), close_sem, sem);
  return handle;
}

/* a0 name, then the token. */
RT_ENTRY(semUnlink_fn) {
  char *name = c_string(R, a0, "semUnlink");
  if (sem_unlink(name) < 0) unix_throw_errno(R, "semUnlink", errno);
  return qp_unit();
}

/* Waits for the count in an interruptible call.  A wait that took the count
 * completes (the exception of an interruption stays queued); an interrupted
 * one raises the exception in rt_resumeThread without taking it.  Any other
 * signal makes the wait start again. */
void unix_sem_wait_blocking(rt_regs *R, rt_word h, const char *loc) {
  sem_t *sem = (sem_t *)unix_sem_of(h);
  int r, err = 0;
  rt_suspendThread(R, RT_CALL_INTERRUPTIBLE);
  while ((r = sem_wait(sem)) < 0 && (err = errno) == EINTR && !rt_interruptPending(R)) {
  }
  KEEP_ALIVE(h);
  if (r == 0) {
    rt_resumeThread(R, RT_CALL_SAFE);
    return;
  }
  rt_resumeThread(R, RT_CALL_INTERRUPTIBLE);
  if (err != EINTR) unix_throw_errno(R, loc, err);
  /* Interrupted, and the exception was not raised: a masked-uninterruptible
   * thread never gets here, so this is not reached in practice. */
  unix_throw_errno(R, loc, EINTR);
}

/* a0 the handle, then the token. */
RT_ENTRY(semThreadWait_fn) {
  unix_sem_wait(R, a0, "semThreadWait");
  return qp_unit();
}

/* a0 the handle, then the token. */
RT_ENTRY(semWaitInterruptible_fn) {
  unix_sem_wait(R, a0, "semWaitInterruptible");
  return qp_bool(1);
}

/* a0 the address (Addr#), then the token.  The caller keeps the handle. */
RT_ENTRY(semTrywaitAddr_fn) {
  int r;
  while ((r = sem_trywait((sem_t *)a0)) < 0 && errno == EINTR) {
  }
  if (r == 0) return qp_bool(1);
  if (errno == EAGAIN) return qp_bool(0);
  unix_throw_errno(R, "semTrywait", errno);
}

/* a0 the handle, then the token. */
RT_ENTRY(semGetValue_fn) {
  rt_word h = rt_eval(R, a0);
  int v;
  int r = sem_getvalue((sem_t *)unix_sem_of(h), &v);
  KEEP_ALIVE(h);
  if (r < 0) unix_throw_errno(R, "semGetValue", errno);
  rt_word w = (rt_word)(long)v;
  return rt_con(R, &qp_I_con, &w, 1);
}
