/*
 * quon/internal-io.h -- Quon.Internal.IO of the base library's internal
 * layer (package "quon-internal"): the monad records of IO, whose methods
 * are those of Kyrn (quon/internal-kyrn.h), and catch2 (quon/base-internal.h).
 */
#ifndef QUON_INTERNAL_IO_H
#define QUON_INTERNAL_IO_H

#include "Quon/Internal/IO.syms.h"

#endif
