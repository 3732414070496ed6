/*
 * quon/internal-experimental.h -- the pieces of the base library's internal
 * layer (package "quon-internal") that quon-experimental calls; module
 * Quon.Internal.Experimental (Quon/Internal/Experimental.c).  `++` is
 * general and may serve other deliverables too.
 *
 *   ++                  xs ys -> xs followed by ys.  Evaluates xs only: for
 *                       [] it returns ys evaluated, for x : rest a new cell
 *                       x : (rest ++ ys), its tail suspended.
 *   $cquot@Natural      quot and rem of the Integral instance of Natural:
 *   $crem@Natural       n m -> the big-number layer's naturalQuot and
 *                       naturalRem (n, then m evaluated; a zero divisor
 *                       raises DivideByZero).
 *   charRangeError      i (Int#) -> raises an error exception saying that
 *                       i is no code point; never returns.
 */
#ifndef QUON_INTERNAL_EXPERIMENTAL_H
#define QUON_INTERNAL_EXPERIMENTAL_H

#include "quon/rt.h"
#include "Quon/Internal/Experimental.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The exports are the rows of Quon/Internal/Experimental.syms. */

#ifdef __cplusplus
}
#endif

#endif
