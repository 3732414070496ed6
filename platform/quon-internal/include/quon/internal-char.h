/*
 * quon/internal-char.h -- Quon.Internal.Char of the base library's internal layer
 * (package "quon-internal").
 *
 *   charRangeError      i (Int#) -> raises an error exception saying that
 *                       i is no code point; never returns.
 */
#ifndef QUON_INTERNAL_CHAR_H
#define QUON_INTERNAL_CHAR_H

#include "Quon/Internal/Char.syms.h"

#endif
