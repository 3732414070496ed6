/*
 * quon/internal-void.h -- Quon.Internal.Void of the base library's internal
 * layer (package "quon-internal").
 *
 * absurd: evaluates its argument, a value of the empty type, which can only
 * raise.
 */
#ifndef QUON_INTERNAL_VOID_H
#define QUON_INTERNAL_VOID_H

#include "Quon/Internal/Void.syms.h"

#endif
