/* Quon.Internal.Exception: the Exception record and raising
 * (quon/base-internal.h). */
#include "quon/base-internal.h"
#include "quon/internal-maybe.h"
#include "quon/internal-typeable.h"
#include "quon/rt/core.h"
#include "type-records.h"

#define Q(name) "quon-internal:Quon.Internal.Exception." name


/* toException of ArithException: its values are the runtime's exceptions. */
static RT_ENTRY(toExceptionArith_fn) {
  if (rt_tag_bits(a0)) return a0;
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}
QN_FUN_VALUE(static, toExceptionArith, toExceptionArith_fn, Q("$ctoException@ArithException"), "p", 1, 0);
/* fromException of ArithException: Just the exception value when it is one
 * of the runtime's arithmetic exceptions, with or without a call stack. */
static RT_ENTRY(fromExceptionArith_fn) {
  rt_obj *e = rt_obj_of(rt_exc_value(rt_eval(R, a0)));
  if (e == &rt_exc_overflow || e == &rt_exc_underflow || e == &rt_exc_divzero)
    return qi_just(R, rt_ref(e, 1));
  return qi_nothing();
}
QN_FUN_VALUE(static, fromExceptionArith, fromExceptionArith_fn,
             Q("$cfromException@ArithException"), "p", 1, 0);
/* displayException of ArithException: the runtime's text of its value. */
static RT_ENTRY(displayExceptionArith_fn) {
  const char *text = rt_exception_text(rt_eval(R, a0));
  __attribute__((musttail)) return qp_unpack_fn(R, rt_ref(&qp_unpack_val, 1), (rt_word)text, 0, 0, 0);
}
QN_FUN_VALUE(static, displayExceptionArith, displayExceptionArith_fn,
             Q("$cdisplayException@ArithException"), "p", 1, 0);
rt_obj ExceptionArith_val = {RT_DESC(ExceptionRecord_con), RT_CCS_DONT_CARE,
                             {RT_SREF(ArithExceptionTypeRep_val, 1), RT_SREF(toExceptionArith_val, 1),
                              RT_SREF(fromExceptionArith_val, 1), RT_SREF(displayExceptionArith_val, 1)}};

/* The type representations of the exception types: TrTyCon of the type
 * record, no kind arguments, the fingerprint that type-records.tbl fixes. */
rt_obj ArithExceptionTypeRep_val = {RT_DESC(TrTyCon_con), RT_CCS_DONT_CARE,
                                    {RT_SREF(ArithException_tycon, 1), RT_SREF(qp_Nil_val, QP_NIL),
                                     0x9d1c5a0e4b7f2301u, 0x3e8a61c0d2f4b905u}};
rt_obj IOExceptionTypeRep_val = {RT_DESC(TrTyCon_con), RT_CCS_DONT_CARE,
                                 {RT_SREF(IOException_tycon, 1), RT_SREF(qp_Nil_val, QP_NIL),
                                  0x6b2f0e9a1c4d8702u, 0xa4c7e1b35f0d2916u}};

/* toException of IOException: the value in a SomeException with this
 * record. */
static RT_ENTRY(toExceptionIO_fn) {
  rt_word fields[2] = {rt_ref(&ExceptionIO_val, 1), a0};
  return rt_con(R, &SomeException_con, fields, 2);
}
QN_FUN_VALUE(static, toExceptionIO, toExceptionIO_fn, Q("$ctoException@IOException"), "p", 1, 0);
/* fromException of IOException: Just the value of a SomeException whose
 * record's type representation is IOException's, with or without a call
 * stack around it. */
static RT_ENTRY(fromExceptionIO_fn) {
  rt_word e = rt_exc_value(rt_eval(R, a0));
  if (rt_info_ref(e) != &SomeException_con) return qi_nothing();
  rt_word rep = rt_eval(R, rt_field(rt_eval(R, rt_field(e, QI_SOMEEXC_RECORD)), QI_EXC_TYPEREP));
  rt_word same = sameTypeRep_fn(R, rt_ref(&sameTypeRep_val, 2), rep, rt_ref(&IOExceptionTypeRep_val, 1), 0, 0);
  if (rt_tag_bits(same) != QP_TRUE) return qi_nothing();
  return qi_just(R, rt_field(e, QI_SOMEEXC_VALUE));
}
QN_FUN_VALUE(static, fromExceptionIO, fromExceptionIO_fn, Q("$cfromException@IOException"), "p", 1, 0);
/* displayException of IOException: its description. */
static RT_ENTRY(displayExceptionIO_fn) {
  rt_word description = rt_field(rt_eval(R, a0), 0);
  __attribute__((musttail)) return rt_ap_0_fast(R, description, 0, 0, 0, 0);
}
QN_FUN_VALUE(static, displayExceptionIO, displayExceptionIO_fn,
             Q("$cdisplayException@IOException"), "p", 1, 0);
rt_obj ExceptionIO_val = {RT_DESC(ExceptionRecord_con), RT_CCS_DONT_CARE,
                          {RT_SREF(IOExceptionTypeRep_val, 1), RT_SREF(toExceptionIO_val, 1),
                           RT_SREF(fromExceptionIO_val, 1), RT_SREF(displayExceptionIO_val, 1)}};

/* The text of a SomeException: Just the displayException of its record
 * applied to its value, unevaluated; Nothing for any other exception.  The
 * runtime shows an exception value of a type it does not know through it. */
RT_ENTRY(displaySomeException_fn) {
  rt_word e = rt_eval(R, a0);
  if (rt_info_ref(e) != &SomeException_con) return qi_nothing();
  rt_word display = rt_field(rt_eval(R, rt_field(e, QI_SOMEEXC_RECORD)), QI_EXC_DISPLAY);
  rt_word value = rt_field(e, QI_SOMEEXC_VALUE);
  return qi_just(R, rt_ap_thunk(R, display, &value, 1));
}

/* userError: an IOException described by the String. */
RT_ENTRY(userError_fn) {
  return rt_con(R, &IOError_con, &a0, 1);
}

/* toException of the value, carrying the call stack. */
static rt_word to_exception(rt_regs *R, rt_word stack, rt_word record, rt_word value) {
  rt_word to = rt_field(rt_eval(R, record), QI_EXC_TOEXCEPTION);
  return rt_exc_with_stack(R, rt_ap1(R, to, value, 0, 0, 0), stack);
}

/* a0 the call stack, a1 the Exception record, a2 the value. */
RT_ENTRY(throw_fn) {
  rt_raise(R, to_exception(R, a0, a1, a2));
}

/* The same as an IO action: a0 the call stack, a1 the Exception record, a2
 * the value, then the token. */
RT_ENTRY(throwIO_fn) {
  rt_raise(R, to_exception(R, a0, a1, a2));
}

/* a0 the call stack, a1 the IOException, then the token. */
RT_ENTRY(ioError_fn) {
  rt_raise(R, rt_exc_with_stack(R, toExceptionIO_fn(R, 0, a1, 0, 0, 0), a0));
}
