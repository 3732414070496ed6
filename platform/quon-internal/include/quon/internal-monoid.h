/*
 * quon/internal-monoid.h -- Quon.Internal.Monoid of the base library's
 * internal layer (package "quon-internal").
 *
 * Non-empty lists: one constructor :| with the head, then the tail (an
 * ordinary list).  The Semigroup and Monoid records are quon/internal-monad.h's.
 */
#ifndef QUON_INTERNAL_MONOID_H
#define QUON_INTERNAL_MONOID_H

#include "Quon/Internal/Monoid.syms.h"

enum qi_nonempty_field { QI_NONEMPTY_HEAD, QI_NONEMPTY_TAIL, QI_NONEMPTY_FIELDS };

#endif
