/*
 * quon/rt/exception.h -- exceptions.
 *
 * Owns raising and catching (rt_raise, rt_catch, the catch#, raise# and
 * masking entries), the masking states (enum rt_mask), the runtime's own
 * exceptions, exceptions with call stacks and their texts, and rt::Raise,
 * the form a language exception takes while it unwinds C++ frames.
 */
#ifndef QUON_RT_EXCEPTION_H
#define QUON_RT_EXCEPTION_H

#include <stddef.h>
#include <stdint.h>

#include "quon/compiler.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* Asynchronous-exception masking states, as getMaskingState# reports them. */
enum rt_mask { RT_UNMASKED = 0, RT_MASKED_UNINTERRUPTIBLE = 1, RT_MASKED_INTERRUPTIBLE = 2 };

/* Raises the exception (a reference) in the calling thread. */
QN_NORETURN void rt_raise(rt_regs *R, rt_word exc);
/* Runs f applied to the state token; on an exception e, runs handler
 * applied to e and the token.  The action's results pass through. */
rt_word rt_catch(rt_regs *R, rt_word action, rt_word handler);

/* The runtime's exceptions: static values. */
extern rt_obj rt_exc_overflow, rt_exc_underflow, rt_exc_divzero, rt_exc_loop,
    rt_exc_heap_overflow, rt_exc_stack_overflow, rt_exc_thread_killed,
    rt_exc_blocked_mvar, rt_exc_blocked_stm;
extern const rt_info rt_exc_overflow_con, rt_exc_underflow_con,
    rt_exc_divzero_con, rt_exc_loop_con, rt_exc_heap_overflow_con,
    rt_exc_stack_overflow_con,
    rt_exc_thread_killed_con, rt_exc_blocked_mvar_con, rt_exc_blocked_stm_con,
    rt_exc_error_con;
#define RT_EXC(o) rt_ref(&(o), 1)
/* An error exception carrying a message (copied). */
rt_word rt_error_exc(rt_regs *R, const char *msg);
QN_NORETURN void rt_raise_error(rt_regs *R, const char *msg);
/* The evaluated action, checked (rt_is_action): anything else raises an
 * error exception "<call>: not an action but ...": applied to a token it
 * would run on a wrong argument, or give back a function still missing
 * arguments as if it had run.  quon_run, atomically#, catchRetry# and
 * catchKyrn# check what they are given. */
rt_word rt_checked_action(rt_regs *R, rt_word action, const char *call);
/*
 * An exception raised with a call stack: rt_exc_stack_con, three reference
 * fields: the exception value, the call stack (quon-internal's layout, read
 * by constructor tag: 0 empty; 1 pushed entry with function name, source
 * location and the rest; 2 frozen, around an inner stack; a source location
 * is package, module and file (character lists) then start line, start
 * column, end line, end column (boxed Int)), and the readable text, made on
 * first demand (0 until then).
 *   rt_exc_with_stack  wraps exc; an exception that already carries a call
 *                      stack is returned as it is, so raising a caught
 *                      exception again keeps where it was first raised
 *   rt_exc_value       the exception value without its call stack
 *   rt_exc_call_stack  its call stack, or 0 when it carries none
 */
extern const rt_info rt_exc_stack_con;
rt_word rt_exc_with_stack(rt_regs *R, rt_word exc, rt_word stack);
static inline rt_word rt_exc_value(rt_word exc) {
  return rt_info_ref(exc) == &rt_exc_stack_con ? rt_field(exc, 0) : exc;
}
static inline rt_word rt_exc_call_stack(rt_word exc) {
  return rt_info_ref(exc) == &rt_exc_stack_con ? rt_field(exc, 1) : 0;
}
/* A readable text for an exception value (static, or in the heap): its
 * message, then for an exception raised with a call stack one line per
 * entry, "  <function> at <file>:<line>:<column> (<package> <module>)".
 * The message of a library's exception (quon-internal's SomeException) is
 * the display of its Exception record; of a value of any other type the
 * runtime does not know, the name of its type.  Valid while the exception
 * is alive, except the text of a SomeException raised without a call
 * stack, made afresh on each call: valid while the returned pointer is
 * held where the collector sees it (a local variable). */
const char *rt_exception_text(rt_word exc);

/* Runtime entries named by the libraries (ELF names carry the '#'). */
RT_ENTRY_HASH(rt_panic);       /* self: message */
RT_ENTRY_HASH(rt_absentError); /* self: message */
RT_ENTRY_HASH(rt_raiseOverflow);
RT_ENTRY_HASH(rt_raiseUnderflow);
RT_ENTRY_HASH(rt_raiseDivZero);

/* Exception and masking entries (self is the first operand; the state
 * token passes nothing).
 *   catch#            self action, a0 handler -> the action's (or handler's) results
 *   raise#            self exception (no token);  raiseIO# self exception
 *   maskAsyncExceptions#, maskUninterruptible#, unmaskAsyncExceptions#
 *                     self action -> the action's results
 *   getMaskingState#  -> enum rt_mask
 *
 * Masking: catch#'s handler runs masked (interruptibly, or
 * uninterruptibly if the catch began so) and the catch's state comes back
 * when the handler ends; the three masking entries run their action in
 * their state and restore the caller's on return and on exception.
 */
RT_ENTRY(rt_catch_) __asm__("rt_catch#");
RT_ENTRY(rt_raise_) __asm__("rt_raise#");
RT_ENTRY_HASH(rt_raiseIO);
RT_ENTRY_HASH(rt_maskAsyncExceptions);
RT_ENTRY_HASH(rt_maskUninterruptible);
RT_ENTRY_HASH(rt_unmaskAsyncExceptions);
RT_ENTRY_HASH(rt_getMaskingState);

/* Writes code point c as UTF-8 into out (room for 4 bytes); returns the
 * number of bytes written. */
static inline size_t rt_utf8_encode(uint32_t c, char *out) {
  if (c < 0x80) {
    out[0] = (char)c;
    return 1;
  }
  if (c < 0x800) {
    out[0] = (char)(0xc0 | c >> 6);
    out[1] = (char)(0x80 | (c & 0x3f));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = (char)(0xe0 | c >> 12);
    out[1] = (char)(0x80 | (c >> 6 & 0x3f));
    out[2] = (char)(0x80 | (c & 0x3f));
    return 3;
  }
  out[0] = (char)(0xf0 | c >> 18);
  out[1] = (char)(0x80 | (c >> 12 & 0x3f));
  out[2] = (char)(0x80 | (c >> 6 & 0x3f));
  out[3] = (char)(0x80 | (c & 0x3f));
  return 4;
}

#ifdef __cplusplus
}

namespace rt {
/* A language exception while it unwinds native frames.  The value is also
 * kept in R->in_flight, where the collector sees it. */
struct Raise {
  rt_word exc;
  bool async; /* thrown to this thread by another: work in progress is
                 abandoned, not poisoned (quon/rt/eval.h) */
};
/* Runs f(); returns 0, or 1 with the exception that escaped it in *exc. */
template <class F>
int guard(rt_regs *R, F &&f, rt_word *exc) {
  try {
    f();
    return 0;
  } catch (Raise &e) {
    *exc = e.exc;
    R->in_flight = 0;
    return 1;
  }
}
}  // namespace rt
#endif

QN_PUBLIC_END

#endif
