/*
 * quon/base-internal.h -- the part of the base library's internal layer
 * that the deliverables here need: package "quon-internal"
 * (platform/quon-internal).  It holds only what is used so far.
 *
 * Quon.Internal.Stack: call stacks, as passed to the raising functions.
 *   EmptyCallStack  tag 0, no fields (one static value)
 *   PushCallStack   tag 1: the called function's name (a String), its
 *                   SrcLoc, the rest of the stack
 *   SrcLoc          tag 0, seven references: package id, module name, file
 *                   path (Strings), start line, start column, end line,
 *                   end column (boxed Int)
 *
 * Quon.Internal.Exception: the Exception class and raising.
 *   C:Exception     the class record; fields (QI_EXC_*): toException, which
 *                   turns a value of the type into the exception raised;
 *                   fromException, which gives Just the value of the type
 *                   that an exception carries, or Nothing when it carries
 *                   none (quon/internal-maybe.h)
 *   Exception@ArithException   the record of the arithmetic exceptions,
 *                   whose values are the runtime's own (rt_exc_overflow,
 *                   rt_exc_underflow, rt_exc_divzero): toException gives
 *                   the value itself, so they are caught as the runtime
 *                   raises them
 *   throw           call stack, Exception record, value: raises toException
 *                   of the value.  The runtime's exceptions carry no
 *                   context, so the call stack goes no further.
 */
#ifndef QUON_BASE_INTERNAL_H
#define QUON_BASE_INTERNAL_H

#include "quon/rt.h"
#include "Quon/Internal/Exception.syms.h"
#include "Quon/Internal/Stack.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info EmptyCallStack_con, PushCallStack_con, SrcLoc_con;
extern rt_obj EmptyCallStack_val;
enum qi_srcloc_field {
  QI_LOC_PACKAGE, QI_LOC_MODULE, QI_LOC_FILE, QI_LOC_START_LINE, QI_LOC_START_COL,
  QI_LOC_END_LINE, QI_LOC_END_COL, QI_LOC_FIELDS
};
enum qi_push_field { QI_PUSH_NAME, QI_PUSH_LOC, QI_PUSH_REST, QI_PUSH_FIELDS };

extern const rt_info ExceptionRecord_con;
enum qi_exception_field { QI_EXC_TOEXCEPTION, QI_EXC_FROMEXCEPTION, QI_EXC_FIELDS };
extern rt_obj ExceptionArith_val;

extern const rt_info throw_info;
extern rt_obj throw_val;
RT_ENTRY(throw_fn);

/* QI_LITERAL(base, text): a static module-level constant, base##_val, whose
 * value is the characters of text, unpacked on first use.  For call-stack
 * strings.  The including file names quon-prim's unpackCString# as
 * unpack_fn/unpack_val (its Quon/CString.syms.h) and defines Q(name), the
 * description of its own objects. */
#define QI_LITERAL(base, text)                                                   \
  static RT_ENTRY(base##_fn) {                                                 \
    (void)self, (void)a0, (void)a1, (void)a2, (void)a3;                        \
    __attribute__((musttail)) return unpack_fn(R, rt_ref(&unpack_val, 1), (rt_word)(text), 0, 0, 0); \
  }                                                                            \
  static RT_CAF_INFO(base##_info, base##_fn, Q(#base));                        \
  static RT_STATIC_CAF(base##_val, base##_info);

#ifdef __cplusplus
}
#endif

#endif
