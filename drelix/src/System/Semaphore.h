/* System.Semaphore: what the static data (Semaphore.c) and the code
 * (Semaphore.cpp) share. */
#pragma once

#include "quon/rt.h"
#include "System/Semaphore.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The functions of the module: local name, binding, argument kinds, arity,
 * flags.  Actions end in the state token. */
#define DRELIX_FUNCTIONS(X)                                                     \
  X(getSemaphoreName, "getSemaphoreName", "p", 1, 0)                           \
  X(Semaphore, "Semaphore", "pp", 2, 0)                                        \
  X(WSemaphore, "$WSemaphore", "pp", 2, 0)                                     \
  X(semaphoreName, "semaphoreName", "p", 1, 0)                                 \
  X(semaphore, "semaphore", "p", 1, 0)                                         \
  X(WaitId, "WaitId", "p", 1, 0)                                               \
  X(waitingThreadId, "waitingThreadId", "p", 1, 0)                             \
  X(AbstractSem, "AbstractSem", "pp", 2, 0)                                    \
  X(acquireSem, "acquireSem", "p", 1, 0)                                       \
  X(releaseSem, "releaseSem", "p", 1, 0)                                       \
  X(createSemaphore, "createSemaphore", "ppv", 3, RT_F_TOKEN)                  \
  X(freshSemaphore, "freshSemaphore", "ppv", 3, RT_F_TOKEN)                    \
  X(openSemaphore, "openSemaphore", "pv", 2, RT_F_TOKEN)                       \
  X(waitOnSemaphore, "waitOnSemaphore", "pv", 2, RT_F_TOKEN)                   \
  X(tryWaitOnSemaphore, "tryWaitOnSemaphore", "pv", 2, RT_F_TOKEN)             \
  X(getSemaphoreValue, "getSemaphoreValue", "pv", 2, RT_F_TOKEN)               \
  X(releaseSemaphore, "releaseSemaphore", "ppv", 3, RT_F_TOKEN)                \
  X(destroySemaphore, "destroySemaphore", "pv", 2, RT_F_TOKEN)                 \
  X(forkWaitOnSemaphoreInterruptible, "forkWaitOnSemaphoreInterruptible", "ppv", 3, RT_F_TOKEN) \
  X(interruptWaitOnSemaphore, "interruptWaitOnSemaphore", "pv", 2, RT_F_TOKEN) \
  X(withAbstractSem, "withAbstractSem", "ppv", 3, RT_F_TOKEN)                  \
  X(iToBase62, "iToBase62", "p", 1, 0)                                         \
  X(random_strings, "random_strings", "p", 1, 0)

#define DRELIX_DECLARE(l, b, k, n, f)                                           \
  extern const rt_info l##_info;                                               \
  extern rt_obj l##_val;                                                       \
  RT_ENTRY(l##_fn);
DRELIX_FUNCTIONS(DRELIX_DECLARE)

extern const rt_info Semaphore_con, WaitId_con, AbstractSem_con;
enum { SEM_NAME, SEM_HANDLE, SEM_FIELDS };
enum { ABS_ACQUIRE, ABS_RELEASE, ABS_FIELDS };

/* The static OpenSemFlags records (open: neither flag; create: both). */
extern rt_obj drelix_open_flags, drelix_create_flags;
/* The base-62 digits, and the separator of prefix and suffix. */
extern const char drelix_alphabet[63];
extern const char drelix_separator[2];

/* The call stacks handed to the exceptions layer, one entry each: the
 * guarded create, the raising again of a failed create, the guarded wait
 * of the waiting thread (PushCallStack, tag 1), and the bracket of
 * withAbstractSem (frozen: FreezeCallStack, tag 2, around its entry). */
extern rt_obj drelix_stack_create_try, drelix_stack_create_throw, drelix_stack_wait_try,
    drelix_stack_bracket;

/* Closures of the code: waiting thread (semaphore handle, callback),
 * release and body of withAbstractSem (the action), the lazy first
 * component of a pair, and the candidate list from k on (seed box, k box). */
extern const rt_info drelix_waiter_info, drelix_release_info, drelix_body_info, drelix_fst_info,
    drelix_candidates_info, drelix_seed_info;

#ifdef __cplusplus
}
#endif
