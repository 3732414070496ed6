/* System.Semaphore: the static data (records, descriptors, literals). */
#include "System/Semaphore.h"

#include "quon/base-internal.h"
#include "quon/internal-conc.h"
#include "quon/unix.h"
#include "quon/prim.h"

/* Qualifies each descriptor name below with the package and module, so a name reads as the
   module's own binding. */
#define Q(name) "drelix-1.0.0-1235:System.Semaphore." name

/* == is the base layer's string equality, /= quon-prim's on character lists. */
rt_obj EqSemaphoreName_val = {RT_DESC(qp_EqRecord_con), RT_CCS_DONT_CARE,
                              {RT_SREF(eqString_val, 2), RT_SREF(qp_charsNe_val, 2)}};

/* Both flags False: openSemaphore passes these, with a count of 0, to semOpen. */
rt_obj drelix_open_flags = {RT_DESC(OpenSemFlags_con), RT_CCS_DONT_CARE,
                            {RT_SREF(qp_False_val, 1), RT_SREF(qp_False_val, 1)}};
/* Both flags True: create_sem passes these, with the caller's count, to semOpen; freshSemaphore
   tries the next candidate name when this open fails. */
rt_obj drelix_create_flags = {RT_DESC(OpenSemFlags_con), RT_CCS_DONT_CARE,
                              {RT_SREF(qp_True_val, 2), RT_SREF(qp_True_val, 2)}};

/* The 62 digits of base62, indexed by v % 62, plus the terminating NUL; for example 63 gives "11". */
const char drelix_alphabet[63] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
/* freshSemaphore's names are the prefix, this separator, then a base-62 candidate. */
const char drelix_separator[2] = "_";

/* Declared here so the descriptors below can name the entries defined in Semaphore.cpp. */
RT_ENTRY(drelix_waiter_fn);
RT_ENTRY(drelix_release_fn);
RT_ENTRY(drelix_body_fn);
RT_ENTRY(drelix_fst_fn);
RT_ENTRY(drelix_candidates_fn);
RT_ENTRY(drelix_seed_fn);
/* The forked waiter: a function of the token, over the handle and the callback. */
const rt_info drelix_waiter_info = {drelix_waiter_fn, Q("forkWaitOnSemaphoreInterruptible.waiter"), "v",
                                    WAITER_FVS, 0, RT_FUN, RT_FUN_PTAG(1), 1, RT_F_TOKEN, 0};
/* The bracket's release takes the resource, the exit case and the token, hence three arguments. */
const rt_info drelix_release_info = {drelix_release_fn, Q("withAbstractSem.release"), "ppv",
                                     RELEASE_FVS, 0, RT_FUN, RT_FUN_PTAG(3), 3, RT_F_TOKEN, 0};
/* The bracket's body takes the resource and the token. */
const rt_info drelix_body_info = {drelix_body_fn, Q("withAbstractSem.body"), "pv",
                                  BODY_FVS, 0, RT_FUN, RT_FUN_PTAG(2), 2, RT_F_TOKEN, 0};
/* A suspended computation: the first component of generalBracket's pair, which is
   withAbstractSem's result. */
const rt_info drelix_fst_info = {drelix_fst_fn, Q("withAbstractSem.result"), 0, FST_FVS, 0, RT_THUNK,
                                 0, 0, 0, 0};
/* A suspended computation: candidate seed+k and the rest of the list. */
const rt_info drelix_candidates_info = {drelix_candidates_fn, Q("random_strings.go"), 0, CANDIDATES_FVS, 0,
                                        RT_THUNK, 0, 0, 0, 0};
/* A suspended computation: the system CPU time field of the process times. */
const rt_info drelix_seed_info = {drelix_seed_fn, Q("freshSemaphore.seed"), 0, SEED_FVS, 0, RT_THUNK,
                                  0, 0, 0, 0};

/* The call stacks handed to the exceptions layer: one entry each, the
 * called operation at a line and columns of this module's source. */
#define LITERAL QI_LITERAL
/* Strings shared by the call-stack entries below. */
LITERAL(packageName, "drelix-1.0.0-1235")
LITERAL(moduleName, "System.Semaphore")
LITERAL(fileName, "libraries/drelix/src/System/Semaphore")
LITERAL(tryName, "try")
LITERAL(throwMName, "throwM")
LITERAL(bracketName, "bracket_")

#define CALL_STACK(sym, name, line, from, to)                                   \
  QI_CALL_STACK(, sym, name, packageName, moduleName, fileName, line, from, to)
CALL_STACK(drelix_stack_create_try, tryName, 140, 13, 19)
CALL_STACK(drelix_stack_create_throw, throwMName, 143, 25, 34)
CALL_STACK(drelix_stack_wait_try, tryName, 293, 19, 25)
/* The bracket's stack is frozen: calls made under it add no entry. */
QI_CALL_STACK(static, bracket_entry, bracketName, packageName, moduleName, fileName, 320, 23, 34)
rt_obj drelix_stack_bracket = {RT_DESC(FreezeCallStack_con), RT_CCS_DONT_CARE,
                               {RT_SREF(bracket_entry, 2)}};
