/*
 * quon/internal-ix.h -- the index class of quon-internal (Quon.Internal.Ix).
 * Its record is one constructor, tag 0: the Ord record of the index type,
 * then range, index, unsafeIndex, inRange, rangeSize, unsafeRangeSize.
 * rangeSize takes a pair (lower, upper) and gives the number of indices
 * between them as an Int.
 */
#ifndef QUON_INTERNAL_IX_H
#define QUON_INTERNAL_IX_H

#include "quon/rt/object.h"
#include "Quon/Internal/Ix.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum qi_ix_field {
  QI_IX_ORD, QI_IX_RANGE, QI_IX_INDEX, QI_IX_UNSAFEINDEX, QI_IX_INRANGE, QI_IX_RANGESIZE,
  QI_IX_UNSAFERANGESIZE, QI_IX_FIELDS
};
extern const rt_info IxRecord_con;

#ifdef __cplusplus
}
#endif

#endif
