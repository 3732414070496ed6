/*
 * quon/compiler.h -- the one spelling of the compiler features that the
 * public headers use, each with its fallback where a compiler lacks it.
 *
 * The libraries are built with clang; a program that uses them may be built
 * with GCC (12 or later) or clang (14 or later), as C11 or later or as
 * C++17 or later, with -Wall -Wextra -pedantic.
 *
 *   QN_MUSTTAIL    written before `return f(...)`: the call reuses the
 *                  caller's frame.  clang guarantees it (musttail), at every
 *                  optimisation level.  A compiler without the attribute
 *                  (GCC before 15) makes a plain return call with the same
 *                  result: its optimiser turns it into a jump from -O1 on,
 *                  but nothing guarantees it, and at -O0 it is a call.  What
 *                  a program built so loses: code of its own that loops by
 *                  tail calls through these headers' inline paths (an entry
 *                  that applies itself again through rt_ap1..rt_ap4 or
 *                  RT_KNOWN_TAIL) takes a
 *                  native frame per round where clang takes none, so a long
 *                  enough loop ends in the stack-overflow exception instead
 *                  of running in constant stack.  Calls made from ordinary
 *                  positions, as a C program makes them, lose nothing.
 *   QN_NORETURN    a function that never returns, written first in its
 *                  declaration: C11's _Noreturn, C++'s [[noreturn]].
 *   QN_FLEXIBLE_BEGIN, QN_FLEXIBLE_END
 *                  bracket the definitions of structs that end in a flexible
 *                  array member (the payload of an object).  Standard C has
 *                  them; C++ has none, and GCC and clang accept them in C++
 *                  as an extension with the same layout: the brackets tell
 *                  -pedantic that the extension is used knowingly.
 */
#ifndef QUON_COMPILER_H
#define QUON_COMPILER_H

#if defined(__has_attribute)
#if __has_attribute(musttail)
#define QN_MUSTTAIL __attribute__((musttail))
#endif
#endif
#ifndef QN_MUSTTAIL
#define QN_MUSTTAIL
#endif

#ifdef __cplusplus
#define QN_NORETURN [[noreturn]]
#define QN_FLEXIBLE_BEGIN                                                      \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wpedantic\"")
#define QN_FLEXIBLE_END _Pragma("GCC diagnostic pop")
#else
#define QN_NORETURN _Noreturn
#define QN_FLEXIBLE_BEGIN
#define QN_FLEXIBLE_END
#endif

#endif
