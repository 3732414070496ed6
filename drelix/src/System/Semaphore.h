/* System.Semaphore: what the static data (Semaphore.c) and the code
 * (Semaphore.cpp) share. */
#pragma once

#include "quon/rt/object.h"
#include "System/Semaphore.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The module's exports are the rows of its table (Semaphore.syms), which
 * System/Semaphore.syms.h declares.  Fields of its records: */
enum { SEM_NAME, SEM_HANDLE, SEM_FIELDS };
enum { ABS_ACQUIRE, ABS_RELEASE, ABS_FIELDS };
enum { WAITID_THREAD, WAITID_FIELDS };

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

/* Closures of the code and their free variables: the waiting thread,
 * release and body of withAbstractSem, the lazy first component of a pair,
 * the candidate list from k on, and the seed of the fresh names (the
 * process times). */
extern const rt_info drelix_waiter_info, drelix_release_info, drelix_body_info, drelix_fst_info,
    drelix_candidates_info, drelix_seed_info;
enum { WAITER_HANDLE, WAITER_CALLBACK, WAITER_FVS };
enum { RELEASE_ACTION, RELEASE_FVS };
enum { BODY_ACTION, BODY_FVS };
enum { FST_PAIR, FST_FVS };
enum { CANDIDATES_SEED, CANDIDATES_K, CANDIDATES_FVS }; /* Int boxes */
enum { SEED_TIMES, SEED_FVS };

#ifdef __cplusplus
}
#endif
