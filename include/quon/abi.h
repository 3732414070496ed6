/*
 * quon/abi.h -- using the libraries from plain C.
 *
 * Link against quon-prim and quon-rt.  Every export of every deliverable is
 * found by its package, module and binding name (quon_lookup); values are
 * references (rt_word, see quon/rt.h) that live in the collected heap and
 * stay alive while a local variable, a register table or another heap
 * object holds them.
 *
 *   quon_init();
 *   rt_word n = quon_mk_int(41);
 *   rt_word succ = quon_value("mypkg-1.0-abcd", "My.Module", "succ");
 *   rt_word r = quon_apply(succ, 1, &n);           -- runs succ 41 now
 *   printf("%lld\n", (long long)quon_int(r));     -- 42 (evaluating r first
 *                                                     if succ left it lazy)
 *   rt_word later = quon_suspend(succ, 1, &n);     -- runs nothing yet
 *
 *   rt_word result, exc;
 *   if (quon_run(action, &result, &exc) != 0)       -- an IO action
 *     printf("raised: %s\n", quon_exception_text(exc));
 *
 * docs/c-api.md has an entry for every function: what it evaluates,
 * allocates and raises, how long what it returns is valid, and which
 * threads may call it.
 *
 * Failures inside these calls are language exceptions.  Outside quon_run,
 * quon_try and quon_catch (and outside any handler of language code that
 * called into C) an exception escaping quon_apply, quon_eval, a reader, or
 * the later evaluation of a quon_suspend ends the process: it prints
 *     quon: uncaught exception: <text>
 * on standard error and exits with status 1.
 *
 * Bad input (a NULL name, the 0 of an absent export, a value of another
 * type given to a reader, a value that is no action given to quon_run) is
 * refused with an error exception naming the call, never read wildly:
 * docs/c-api.md gives each call's.  docs/using-from-c.md lists what the
 * runtime entries on mailboxes, transactional variables and transactions
 * check, and what they do not.
 */
#ifndef QUON_ABI_H
#define QUON_ABI_H

#include <stdint.h>

#include "quon/rt/core.h"
/* Programs get the whole interface of the runtime through this header.
 * Code inside the tree is built with QUON_NARROW_RT and includes the
 * runtime's headers it uses, so that editing one of them rebuilds only
 * its users. */
#ifndef QUON_NARROW_RT
#include "quon/rt.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif
/* quon-prim is built with hidden visibility: these are its C functions. */
#pragma GCC visibility push(default)

/* Starts the runtime and attaches the calling thread. */
void quon_init(void);

/* The address of an export (kind "val", "con", "info", "fn", "tbl"), or NULL. */
void *quon_lookup(const char *package, const char *module, const char *binding,
                  const char *kind);
/* A reference to a static value (function, constructor value, record,
 * constant) with the tag bits its descriptor gives; 0 if absent. */
rt_word quon_value(const char *package, const char *module, const char *binding);

/* Evaluates to weak head normal form. */
rt_word quon_eval(rt_word r);
/* Applies a function value to n arguments (state tokens count, any value). */
rt_word quon_apply(rt_word f, size_t n, const rt_word *args);
/* A suspended application of f to n arguments: nothing runs until demanded,
 * and it runs once, however many threads demand it at the same moment. */
rt_word quon_suspend(rt_word f, size_t n, const rt_word *args);

/* Boxes: building allocates; reading evaluates first. */
rt_word quon_mk_int(int64_t i);
rt_word quon_mk_word(uint64_t w);
rt_word quon_mk_char(uint32_t c);
rt_word quon_mk_double(double d);
rt_word quon_mk_float(float f);
int64_t quon_int(rt_word r);
uint64_t quon_word(rt_word r);
uint32_t quon_char(rt_word r);
double quon_double(rt_word r);
float quon_float(rt_word r);

/* Bool. */
rt_word quon_bool(int b);
int quon_is_true(rt_word r);

/* Lists: quon_is_cons evaluates its argument. */
rt_word quon_nil(void);
rt_word quon_cons(rt_word head, rt_word tail);
int quon_is_cons(rt_word list);
rt_word quon_head(rt_word cons);
rt_word quon_tail(rt_word cons);

/* Runs an IO action (a function of the state token).  Returns 0 and its
 * result, or 1 and the exception it raised. */
int quon_run(rt_word action, rt_word *result, rt_word *exc);
/* Evaluates r, catching: 0 and the value, or 1 and the exception. */
int quon_try(rt_word r, rt_word *value, rt_word *exc);
/* Runs call(data), catching: 0 when it returned, or 1 and the exception
 * that escaped it.  Only language exceptions are caught.  The thread is
 * inside the runtime only within the calls call makes, as anywhere else. */
int quon_catch(void (*call)(void *data), void *data, rt_word *exc);
/* A readable text for an exception value; NULL for 0. */
const char *quon_exception_text(rt_word exc);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
