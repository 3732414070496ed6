/*
 * quon/bignum-natural.h -- Natural arithmetic of the big-number layer
 * (package "quon-bignum", module Quon.Bignum; code in
 * Quon/Bignum/Natural.c, exports in Quon/Bignum/Natural.syms).
 *
 * Same conventions as quon/bignum.h: Natural and Integer arguments are
 * evaluated by the operation, left to right; results are in normal form
 * (a value below 2^64 is always NS).
 *
 * Failures: a zero divisor raises the runtime's DivideByZero; a difference
 * or conversion that would be negative raises the runtime's Underflow; the
 * logarithm of zero evaluates `unexpectedValue`.
 */
#ifndef QUON_BIGNUM_NATURAL_H
#define QUON_BIGNUM_NATURAL_H

#include "quon/bignum.h"
#include "Quon/Bignum/Natural.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QB_NATURAL_OPERATIONS(X)                                                         \
  X(naturalAdd, "naturalAdd", "pp", 2, 0)                 /* n m -> n + m */              \
  X(naturalMul, "naturalMul", "pp", 2, 0)                 /* n m -> n * m */              \
  X(naturalSubThrow, "naturalSubThrow", "pp", 2, 0)       /* n m -> n - m; Underflow      \
                                                             when m > n */                 \
  X(naturalQuot, "naturalQuot", "pp", 2, 0)               /* n m -> n / m, rounded down */ \
  X(naturalRem, "naturalRem", "pp", 2, 0)                 /* n m -> n mod m */            \
  X(naturalLog2H, "naturalLog2#", "p", 1, 0)              /* n -> floor(log2 n): Word# */ \
  X(integerToIntH, "integerToInt#", "p", 1, 0)            /* i -> i mod 2^64, as Int# */  \
  X(integerToNaturalThrow, "integerToNaturalThrow", "p", 1, 0) /* i -> i; Underflow       \
                                                             when i < 0 */


#ifdef __cplusplus
}
#endif

#endif
