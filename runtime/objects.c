/* The runtime's own static descriptors and values.  Plain C: tagged
 * references in static data are address constants here, so everything below
 * is laid out by the linker and nothing runs at load time. */
#include "quon/rt/object.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/stm.h"

extern RT_ENTRY(rt_ap_0_fast);

rt_obj CCS_DONT_CARE = {0, 0};

#define KIND(sym, name, kind)                                                  \
  const rt_info sym = {0, name, 0, 0, 0, kind, 0, 0, 0, 0}
KIND(rt_ind_info, "quon-rt:Rt.Indirection", RT_IND);
KIND(rt_raising_info, "quon-rt:Rt.Raising", RT_RAISING);
KIND(rt_pap_info, "quon-rt:Rt.PartialApplication", RT_PAP);
KIND(rt_bytearray_info, "quon-rt:Rt.ByteArray#", RT_BYTEARRAY);
/* TVar#: the value, then the version word, the waiter list and padding to
 * a whole line (rt_tvar_obj).  The thread object's and the mailboxes'
 * descriptors are beside the code that lays them out. */
const rt_info rt_tvar_info = {0, "quon-rt:Rt.TVar#", 0, 1, 5, RT_TVAR, 0, 0, 0, 0};

/* Exception constructors: each its own type of one constructor (tag 0). */
#define EXC(sym, name)                                                         \
  const rt_info sym##_con = {0, "quon-rt:Rt.Exception." name, 0, 0, 0, RT_CON, 1, 0, 0, 0}; \
  rt_obj sym = {RT_DESC(sym##_con), RT_CCS_DONT_CARE}
EXC(rt_exc_overflow, "Overflow");
EXC(rt_exc_underflow, "Underflow");
EXC(rt_exc_divzero, "DivideByZero");
EXC(rt_exc_loop, "NonTermination");
EXC(rt_exc_heap_overflow, "HeapOverflow");
EXC(rt_exc_stack_overflow, "StackOverflow");
EXC(rt_exc_thread_killed, "ThreadKilled");
EXC(rt_exc_blocked_mvar, "BlockedIndefinitelyOnMVar");
EXC(rt_exc_blocked_stm, "BlockedIndefinitelyOnSTM");

/* ErrorCall: one reference field, a byte array holding the NUL-terminated
 * message. */
const rt_info rt_exc_error_con = {0, "quon-rt:Rt.Exception.ErrorCall", 0, 1, 0, RT_CON, 1, 0, 0, 0};
/* An exception with its call stack and, once made, its readable text. */
const rt_info rt_exc_stack_con = {0, "quon-rt:Rt.Exception.WithCallStack", 0, 3, 0, RT_CON, 1, 0, 0, 0};
