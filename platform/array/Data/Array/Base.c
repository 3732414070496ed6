/* Data.Array.Base: the record constructor of the mutable-array class and
 * the value of an element never written (quon/array.h). */
#include "quon/array.h"
#include "quon/rt/core.h"

#define Q(name) "array-0.5.8.0-5ba9:Data.Array.Base." name


/* Raised on every evaluation. */
static RT_ENTRY(arrEleBottom_fn) {
  rt_raise_error(R, "MArray: undefined array element");
}
RT_CAF_INFO(arrEleBottom_info, arrEleBottom_fn, Q("arrEleBottom"));
RT_STATIC_CAF(arrEleBottom_val, arrEleBottom_info);
