/*
 * quon/internal-real.h -- Quon.Internal.Real of the base library's internal layer
 * (package "quon-internal").
 *
 *   $cquot@Natural      quot and rem of the Integral instance of Natural:
 *   $crem@Natural       n m -> the big-number layer's naturalQuot and
 *                       naturalRem (n, then m evaluated; a zero divisor
 *                       raises DivideByZero).
 */
#ifndef QUON_INTERNAL_REAL_H
#define QUON_INTERNAL_REAL_H

#include "Quon/Internal/Real.syms.h"

#endif
