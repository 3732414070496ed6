/* List steps shared by the queues. */
#include "kyrn/support.h"

rt_word ky_reverse_onto(rt_regs *R, rt_word list, rt_word acc) {
  for (rt_word l = rt_eval(R, list); !ky_is_nil(l); l = rt_eval(R, rt_field(l, 1)))
    acc = ky_cons(R, rt_field(l, 0), acc);
  return acc;
}
