/*
 * quon/bignum-integer.h -- Integer sums and differences of the big-number
 * layer (package "quon-bignum", module Quon.Bignum; code in
 * Quon/Bignum/IntegerSum.c, exports in Quon/Bignum/IntegerSum.syms).
 *
 * Same conventions as quon/bignum.h: Integer arguments are evaluated by the
 * operation, left to right; results are in normal form.  None fails.
 */
#ifndef QUON_BIGNUM_INTEGER_H
#define QUON_BIGNUM_INTEGER_H

#include "quon/bignum.h"
#include "Quon/Bignum/IntegerSum.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QB_INTEGER_OPERATIONS(X)                                                \
  X(integerAdd, "integerAdd", "pp", 2, 0)         /* i j -> i + j */             \
  X(integerSub, "integerSub", "pp", 2, 0)         /* i j -> i - j */             \
  X(integerFromWordH, "integerFromWord#", "w", 1, 0) /* w -> w as an Integer */


#ifdef __cplusplus
}
#endif

#endif
