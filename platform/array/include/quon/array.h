/*
 * quon/array.h -- the least of the outside array library that the
 * deliverables here use: package "array-0.5.8.0-5ba9", module
 * Data.Array.Base (platform/array).
 *
 *   C:MArray       the mutable-array class record, one constructor, tag 0:
 *                  the Monad record of the monad, then getBounds,
 *                  getNumElements, newArray, newArray_, unsafeNewArray_,
 *                  unsafeRead, unsafeWrite.  Every method takes the Ix
 *                  record of the index type first; unsafeRead and
 *                  unsafeWrite take a slot number (Int) from 0.
 *   arrEleBottom   the element of an array made without an initial value:
 *                  a constant that raises an error exception with the
 *                  message "MArray: undefined array element" on every
 *                  evaluation.
 * The library's own indexing operations (bounds tests, index to slot
 * number) are not needed here and are not built.
 */
#ifndef QUON_ARRAY_H
#define QUON_ARRAY_H

#include "quon/rt/object.h"
#include "Data/Array/Base.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum qa_marray_field {
  QA_MARRAY_MONAD, QA_GETBOUNDS, QA_GETNUMELEMENTS, QA_NEWARRAY, QA_NEWARRAY_, QA_UNSAFENEWARRAY_,
  QA_UNSAFEREAD, QA_UNSAFEWRITE, QA_MARRAY_FIELDS
};
extern const rt_info MArrayRecord_con, arrEleBottom_info;
extern rt_obj arrEleBottom_val;

#ifdef __cplusplus
}
#endif

#endif
