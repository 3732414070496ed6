// Control.Nulva: the list walk.  A loop: the cell is evaluated, the element
// function applied to the head and waited for, then the tail taken, so no
// cell is evaluated before the previous head is complete, and the native
// stack does not grow with the length of the list.
#include "Control/Nulva.h"
#include "Control/Nulva/List.syms.h"

// a0 the element's record or function, a1 the list.
extern "C" RT_ENTRY(nfList_fn) {
  (void)self, (void)a2, (void)a3;
  for (rt_word l = rt_eval(R, a1); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
    nv::call(R, a0, rt_field(l, 0));
  return NV_UNIT;
}
