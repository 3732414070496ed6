/*
 * quon/internal-list.h -- Quon.Internal.List of the base library's internal layer
 * (package "quon-internal").
 *
 *   ++                  xs ys -> xs followed by ys.  Evaluates xs only: for
 *                       [] it returns ys evaluated, for x : rest a new cell
 *                       x : (rest ++ ys), its tail suspended.
 */
#ifndef QUON_INTERNAL_LIST_H
#define QUON_INTERNAL_LIST_H

#include "Quon/Internal/List.syms.h"

#endif
