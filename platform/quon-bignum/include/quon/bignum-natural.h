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

#endif
