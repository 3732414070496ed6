// Control.Nulva: lists.  No cell is evaluated before the previous head is
// complete, and the native stack does not grow with the list.
#include "Control/Nulva.h"
#include "Control/Nulva/List.syms.h"

// a0 the element's record or function, a1 the list.
extern "C" RT_ENTRY(nfList_fn) {
  return nv::list_walk(R, a0, a1);
}
