/*
 * quon/base-internal.h -- the part of the base library's internal layer
 * that the deliverables here need: package "quon-internal"
 * (platform/quon-internal).  It holds only what is used so far.
 *
 * Quon.Internal.Stack: call stacks, as passed to the raising functions.
 *   EmptyCallStack  tag 0, no fields (one static value)
 *   PushCallStack   tag 1: the called function's name (a String), its
 *                   SrcLoc, the rest of the stack
 *   FreezeCallStack tag 2: one inner stack, which no further entry is
 *                   pushed onto
 *   SrcLoc          tag 0, seven references: package id, module name, file
 *                   path (Strings), start line, start column, end line,
 *                   end column (boxed Int)
 *
 * Quon.Internal.Exception: the Exception class and raising.
 *   C:Exception     the class record; fields (QI_EXC_*): the type
 *                   representation of the type (its Typeable superclass,
 *                   a TypeRep of quon/internal-typeable.h); toException, which
 *                   turns a value of the type into the exception raised;
 *                   fromException, which gives Just the value of the type
 *                   that an exception carries, or Nothing when it carries
 *                   none (quon/internal-maybe.h); displayException, the
 *                   readable text (a String) of a value of the type
 *   SomeException   tag 0: the Exception record of the value's type, the
 *                   value.  What toException gives for every type but the
 *                   runtime's own exceptions; a raised exception is thus
 *                   either one of the runtime's values or a SomeException,
 *                   either possibly wrapped with a call stack.
 *   Exception@ArithException   the record of the arithmetic exceptions,
 *                   whose values are the runtime's own (rt_exc_overflow,
 *                   rt_exc_underflow, rt_exc_divzero): toException gives
 *                   the value itself, so they are caught as the runtime
 *                   raises them
 *   Exception@IOException      toException wraps the value in a
 *                   SomeException; fromException gives Just the value of
 *                   a SomeException whose record has IOException's type
 *                   representation (compared with sameTypeRep)
 *   typeRep@ArithException, typeRep@IOException   static TypeReps (TrTyCon
 *                   of the module's type records, fingerprints fixed in
 *                   type-records.tbl)
 *   IOError         the IOException: one field, its description (a String),
 *                   which is its displayException; userError builds one
 *                   from a String
 *   displaySomeException   an exception value (without call stack): Just
 *                   the displayException of a SomeException's record
 *                   applied to its value, Nothing for any other value.
 *                   The runtime finds it by name and shows a SomeException
 *                   by it (rt_exception_text).
 *   throw           call stack, Exception record, value: raises toException
 *                   of the value, carrying the call stack (the runtime's
 *                   rt_exc_with_stack: a value that already carries one is
 *                   raised as it is)
 *   throwIO         the same as an IO action (call stack, record, value,
 *                   token)
 *   ioError         call stack, IOException, token: raises toException of
 *                   the IOException (a SomeException) with the call stack
 *
 * Quon.Internal.IO: catch2, first exception, second exception, token: the
 *   step after a handler (run under catch#) raised the second exception
 *   while handling the first: raises the second, the same object.
 * Quon.Internal.Typeable: sameTypeRep, two TypeReps: True when their
 *   fingerprints agree (both are evaluated).
 *   An exception raised with a call stack is the runtime's wrapper around
 *   the value; fromException functions look through it (rt_exc_value), as
 *   that of ArithException does.
 *
 * Quon.Internal.ErrorCall: error, call stack and message (a String):
 *   raises the runtime's error exception with the message, carrying the
 *   call stack.
 */
#ifndef QUON_BASE_INTERNAL_H
#define QUON_BASE_INTERNAL_H

#include "quon/prim.h"
#include "Quon/Internal/ErrorCall.syms.h"
#include "Quon/Internal/Exception.syms.h"
#include "Quon/Internal/IO.syms.h"
#include "Quon/Internal/Typeable.syms.h"
#include "Quon/Internal/Stack.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Records of the base library that deep evaluation (nulva) reads; it only
 * reads what it is given.
 *
 * Numeric class records (one constructor, tag 0, so evaluated references
 * carry tag bits 1; superclass records first, then the methods in
 * declaration order; the monad hierarchy is quon/internal-monad-records.h):
 *   Num          +, -, *, negate, abs, signum, fromInteger
 *   Real         Num, Ord, toRational
 *   Integral     Real, Enum, quot, rem, div, mod, quotRem, divMod, toInteger
 *
 * Containers, read by constructor tag and field (reference fields first,
 * then machine words):
 *   Maybe      Nothing (tag 0), Just (tag 1, one field)
 *   Either     Left (tag 0), Right (tag 1), one field each; the functor Sum
 *              likewise (InL, InR)
 *   Arg, Complex, Ratio, the functor Product    one constructor, two fields
 *   Array      p[0] lower bound, p[1] upper bound, p[2] the elements (an
 *              Array# in index order), p[3] the element count (a word)
 *   ZipList, First and Last of Maybe, Identity, Down, Dual, Sum, Product,
 *   Min, Max, First and Last of a value, WrappedMonoid, Const, Compose:
 *              no run-time form
 *
 * Other records (SrcLoc and the call stacks are above):
 *   ExitCode     ExitSuccess (tag 0), ExitFailure (tag 1, an Int)
 *   Version      one constructor: a list of Int, a list of Strings
 */

/* The fields of the containers and records above. */
enum qi_either_field { QI_EITHER_VALUE, QI_EITHER_FIELDS }; /* also InL and InR */
enum qi_arg_field { QI_ARG_KEY, QI_ARG_VALUE, QI_ARG_FIELDS };
enum qi_complex_field { QI_COMPLEX_REAL, QI_COMPLEX_IMAG, QI_COMPLEX_FIELDS };
enum qi_ratio_field { QI_RATIO_NUMERATOR, QI_RATIO_DENOMINATOR, QI_RATIO_FIELDS };
enum qi_functor_product_field { QI_FPRODUCT_LEFT, QI_FPRODUCT_RIGHT, QI_FPRODUCT_FIELDS };
enum qi_array_field { QI_ARRAY_LOWER, QI_ARRAY_UPPER, QI_ARRAY_ELEMS, QI_ARRAY_COUNT, QI_ARRAY_FIELDS };
enum qi_exit_failure_field { QI_EXIT_FAILURE_CODE, QI_EXIT_FAILURE_FIELDS };
enum qi_version_field { QI_VERSION_BRANCH, QI_VERSION_TAGS, QI_VERSION_FIELDS };

enum qi_num_field {
  QI_NUM_PLUS, QI_NUM_MINUS, QI_NUM_TIMES, QI_NUM_NEGATE, QI_NUM_ABS, QI_NUM_SIGNUM,
  QI_NUM_FROMINTEGER, QI_NUM_FIELDS
};
enum qi_real_field { QI_REAL_NUM, QI_REAL_ORD, QI_REAL_TORATIONAL, QI_REAL_FIELDS };
enum qi_integral_field {
  QI_INTEGRAL_REAL, QI_INTEGRAL_ENUM, QI_INTEGRAL_QUOT, QI_INTEGRAL_REM, QI_INTEGRAL_DIV,
  QI_INTEGRAL_MOD, QI_INTEGRAL_QUOTREM, QI_INTEGRAL_DIVMOD, QI_INTEGRAL_TOINTEGER, QI_INTEGRAL_FIELDS
};

extern const rt_info EmptyCallStack_con, PushCallStack_con, FreezeCallStack_con, SrcLoc_con;
extern rt_obj EmptyCallStack_val;
enum qi_srcloc_field {
  QI_LOC_PACKAGE, QI_LOC_MODULE, QI_LOC_FILE, QI_LOC_START_LINE, QI_LOC_START_COL,
  QI_LOC_END_LINE, QI_LOC_END_COL, QI_LOC_FIELDS
};
enum qi_push_field { QI_PUSH_NAME, QI_PUSH_LOC, QI_PUSH_REST, QI_PUSH_FIELDS };
enum qi_frozen_field { QI_FROZEN_STACK, QI_FROZEN_FIELDS };

extern const rt_info ExceptionRecord_con;
enum qi_exception_field { QI_EXC_TYPEREP, QI_EXC_TOEXCEPTION, QI_EXC_FROMEXCEPTION, QI_EXC_DISPLAY, QI_EXC_FIELDS };
enum qi_someexception_field { QI_SOMEEXC_RECORD, QI_SOMEEXC_VALUE, QI_SOMEEXC_FIELDS };
extern const rt_info SomeException_con, IOError_con;
extern rt_obj ExceptionArith_val, ExceptionIO_val, ArithExceptionTypeRep_val, IOExceptionTypeRep_val;


extern const rt_info throw_info, throwIO_info, ioError_info, qi_error_info;
extern rt_obj throw_val, throwIO_val, ioError_val, qi_error_val;
RT_ENTRY(throw_fn);
RT_ENTRY(throwIO_fn);
RT_ENTRY(ioError_fn);
RT_ENTRY(qi_error_fn);

/* QI_LITERAL(base, text): a static module-level constant, base##_val, whose
 * value is the characters of text, unpacked on first use.  For call-stack
 * strings.  The including file defines Q(name), the description of its own
 * objects. */
#define QI_LITERAL(base, text)                                                   \
  static RT_ENTRY(base##_fn) {                                                 \
    QN_MUSTTAIL return qp_unpack_fn(R, rt_ref(&qp_unpack_val, 1), (rt_word)(text), 0, 0, 0); \
  }                                                                            \
  static RT_CAF_INFO(base##_info, base##_fn, Q(#base));                        \
  static RT_STATIC_CAF(base##_val, base##_info);

/* QI_CALL_STACK(storage, sym, fun, package, module, file, line, from, to):
 * the static call stack sym (storage: static or nothing) of one entry
 * pushed onto the empty stack: the function named by the constant fun##_val
 * called at line, columns from to to, of the file file##_val of module
 * module##_val in package package##_val (constants made with QI_LITERAL).
 * The numbers are static I# boxes (quon/prim.h).  Reference it with the tag of
 * PushCallStack, 2. */
#define QI_CALL_STACK(storage, sym, fun, package, module, file, line, from, to) \
  static rt_obj sym##_line = {RT_DESC(qp_I_con), RT_CCS_DONT_CARE, {line}};    \
  static rt_obj sym##_from = {RT_DESC(qp_I_con), RT_CCS_DONT_CARE, {from}};    \
  static rt_obj sym##_to = {RT_DESC(qp_I_con), RT_CCS_DONT_CARE, {to}};           \
  static rt_obj sym##_loc = {RT_DESC(SrcLoc_con), RT_CCS_DONT_CARE,             \
                             {RT_SREF(package##_val, 0), RT_SREF(module##_val, 0), \
                              RT_SREF(file##_val, 0), RT_SREF(sym##_line, 1),  \
                              RT_SREF(sym##_from, 1), RT_SREF(sym##_line, 1),  \
                              RT_SREF(sym##_to, 1)}};                          \
  storage rt_obj sym = {RT_DESC(PushCallStack_con), RT_CCS_DONT_CARE,           \
                        {RT_SREF(fun##_val, 0), RT_SREF(sym##_loc, 1),         \
                         RT_SREF(EmptyCallStack_val, 1)}};

/* QI_ERROR_CONSTANT(base, message, stack): the module-level constant
 * base##_val (descriptor base##_info, both exported through the module's
 * table) that raises error with the call stack (a static object made by
 * QI_CALL_STACK) and the text message (a constant made by QI_LITERAL); as
 * any constant whose computation raised, every later evaluation raises the
 * same exception again. */
#define QI_ERROR_CONSTANT(base, message, stack)                                 \
  static RT_ENTRY(base##_fn) {                                                 \
    QN_MUSTTAIL return qi_error_fn(R, rt_ref(&qi_error_val, 2), rt_ref(&stack, 2), \
                                   rt_ref(&message##_val, 0), 0, 0);           \
  }                                                                            \
  RT_CAF_INFO(base##_info, base##_fn, Q(#base));                               \
  RT_STATIC_CAF(base##_val, base##_info);

#ifdef __cplusplus
}
#endif

#endif
