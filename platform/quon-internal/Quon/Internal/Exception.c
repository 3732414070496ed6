/* Quon.Internal.Exception: the Exception record and raising
 * (quon/base-internal.h). */
#include "quon/base-internal.h"
#include "quon/internal-maybe.h"

#define Q(name) "quon-internal:Quon.Internal.Exception." name


/* toException of ArithException: its values are the runtime's exceptions. */
static RT_ENTRY(toExceptionArith_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  if (rt_tag_bits(a0)) return a0;
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}
static RT_FUN_INFO(toExceptionArith_info, toExceptionArith_fn, Q("$ctoException@ArithException"),
                   "p", 1, 0);
static RT_STATIC0(toExceptionArith_val, toExceptionArith_info);
/* fromException of ArithException: Just the exception value when it is one
 * of the runtime's arithmetic exceptions, with or without a call stack. */
static RT_ENTRY(fromExceptionArith_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_obj *e = rt_obj_of(rt_exc_value(rt_eval(R, a0)));
  if (e == &rt_exc_overflow || e == &rt_exc_underflow || e == &rt_exc_divzero)
    return qi_just(R, rt_ref(e, 1));
  return qi_nothing();
}
static RT_FUN_INFO(fromExceptionArith_info, fromExceptionArith_fn,
                   Q("$cfromException@ArithException"), "p", 1, 0);
static RT_STATIC0(fromExceptionArith_val, fromExceptionArith_info);
rt_obj ExceptionArith_val = {RT_DESC(ExceptionRecord_con), RT_CCS_DONT_CARE,
                             {RT_SREF(toExceptionArith_val, 1), RT_SREF(fromExceptionArith_val, 1)}};

/* toException of the value, carrying the call stack. */
static rt_word to_exception(rt_regs *R, rt_word stack, rt_word record, rt_word value) {
  rt_word to = rt_field(rt_eval(R, record), QI_EXC_TOEXCEPTION);
  return rt_exc_with_stack(R, rt_ap1(R, to, value, 0, 0, 0), stack);
}

/* a0 the call stack, a1 the Exception record, a2 the value. */
RT_ENTRY(throw_fn) {
  (void)self, (void)a3;
  rt_raise(R, to_exception(R, a0, a1, a2));
}

/* The same as an IO action: a0 the call stack, a1 the Exception record, a2
 * the value, then the token. */
RT_ENTRY(throwIO_fn) {
  (void)self, (void)a3;
  rt_raise(R, to_exception(R, a0, a1, a2));
}

/* a0 the call stack, a1 the IOException, then the token.  An IOException
 * is raised as it is, like the arithmetic exceptions. */
RT_ENTRY(ioError_fn) {
  (void)self, (void)a2, (void)a3;
  rt_raise(R, rt_exc_with_stack(R, a1, a0));
}
