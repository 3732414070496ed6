/*
 * quon/rt/call.h -- the calling convention.
 *
 * Owns the word (rt_word), the one type of code (rt_fn) and its
 * declarations (RT_ENTRY, RT_ENTRY_HASH), and how arguments and results
 * travel, Float# and Double# in a word among them.  The register table
 * that carries the arguments beyond the fourth and the results beyond the
 * first is quon/rt/regs.h.
 *
 * Calling convention
 *   Every piece of code that may be entered by generic application, by
 *   evaluation or through a tail call has the one type rt_fn:
 *
 *     rt_word f(rt_regs *R, rt_word self, rt_word a0, rt_word a1,
 *               rt_word a2, rt_word a3);
 *
 *   R is the running thread's register table, self the object entered (the
 *   function value, the thunk, or for runtime entries their first operand).
 *   Arguments travel in a0..a3 and, beyond the fourth, in R->args[4..]: the
 *   callee copies them out before making any call.  Float# and Double#
 *   travel bit-cast into the low bits of a word (rt_float_w and friends).
 *   The state token is counted in a function's arity but passes nothing:
 *   the other arguments close up over it.  Results: the first result is the
 *   return value; results 2.. of an unboxed tuple are left in R->ret[1..]
 *   and must be read by the caller before anything else runs.  An action
 *   whose only result is the token returns 0.  One uniform type makes
 *   [[clang::musttail]] applicable between any two pieces of code.
 */
#ifndef QUON_RT_CALL_H
#define QUON_RT_CALL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t rt_word;
typedef struct rt_regs rt_regs;
typedef struct rt_tso rt_tso;

typedef rt_word (*rt_fn)(rt_regs *R, rt_word self, rt_word a0, rt_word a1,
                         rt_word a2, rt_word a3);

/* Declares or defines a piece of code of the uniform type. */
#define RT_ENTRY(name)                                                         \
  rt_word name(rt_regs *R, rt_word self, rt_word a0, rt_word a1, rt_word a2,  \
               rt_word a3)
#define RT_UNUSED_ARGS (void)R, (void)self, (void)a0, (void)a1, (void)a2, (void)a3
/* The value for an argument slot its callee does not read (a slot past a
 * function's arity, a0..a3 of evaluation): whatever its register holds,
 * with no instruction spent to clear it.  Volatile so that two slots are
 * not merged into one value and then copied.  A stale reference left in
 * such a register is at worst a stale word on a stack the collector scans
 * conservatively (an optimised callee that reads no such slot does not
 * even save it). */
static inline rt_word rt_no_arg(void) {
  rt_word w;
  __asm__ volatile("" : "=r"(w));
  return w;
}

/* Declares the runtime entry `name`, whose symbol is `name#`. */
#define RT_ENTRY_HASH(name) RT_ENTRY(name) __asm__(#name "#")

/* Float# / Double# in a word. */
static inline rt_word rt_double_w(double d) { rt_word w; memcpy(&w, &d, 8); return w; }
static inline double rt_w_double(rt_word w) { double d; memcpy(&d, &w, 8); return d; }
static inline rt_word rt_float_w(float f) { uint32_t u; memcpy(&u, &f, 4); return u; }
static inline float rt_w_float(rt_word w) { uint32_t u = (uint32_t)w; float f; memcpy(&f, &u, 4); return f; }

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
