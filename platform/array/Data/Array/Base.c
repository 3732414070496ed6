/* Data.Array.Base: the record constructor of the mutable-array class and
 * the value of an element never written (quon/array.h). */
#include "quon/array.h"

#define Q(name) "array-0.5.8.0-5ba9:Data.Array.Base." name

RT_CON_INFO(MArrayRecord_con, Q("C:MArray"), 0, 1, QA_MARRAY_FIELDS, 0);

/* Raised on every evaluation. */
static RT_ENTRY(arrEleBottom_fn) {
  RT_UNUSED_ARGS;
  rt_raise_error(R, "MArray: undefined array element");
}
RT_CAF_INFO(arrEleBottom_info, arrEleBottom_fn, Q("arrEleBottom"));
RT_STATIC_CAF(arrEleBottom_val, arrEleBottom_info);
