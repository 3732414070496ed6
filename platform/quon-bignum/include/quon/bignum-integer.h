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

#endif
