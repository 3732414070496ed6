/* Quon.Internal.Experimental: list concatenation, Natural's quot and rem,
 * and the character-range error (quon/internal-experimental.h). */
#include <inttypes.h>
#include <stdio.h>

#include "quon/internal-experimental.h"
#include "quon/bignum-natural.h"
#include "Quon/Types.syms.h"

#define Q(name) "quon-internal:Quon.Internal.Experimental." name

extern const rt_info Cons_con;


/* Tag bits are the constructor tag plus one, so an evaluated [] (tag 0) has tag bits 1. */
enum { NIL_BITS = 1 };  /* [] is tag 0 of the list type */

/* Lazy xs ++ ys: an empty xs tail-calls ys; otherwise one cons cell holds the head and a thunk of
   append on the tail and ys, so later cells appear only on demand. */
RT_ENTRY(append_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word xs = rt_eval(R, a0);
  if (rt_tag_bits(xs) == NIL_BITS) __attribute__((musttail)) return rt_ap_0_fast(R, a1, 0, 0, 0, 0);
  rt_word rest[2] = {rt_field(xs, 1), a1};
  rt_word cell[2] = {rt_field(xs, 0), 0};
  cell[1] = rt_ap_thunk(R, rt_ref(&append_val, append_info.ptag), rest, 2);
  return rt_con(R, &Cons_con, cell, 2);
}

/* Tail-calls Natural's quotient with that function's own self; a zero divisor raises DivideByZero
   there. */
RT_ENTRY(quotNatural_fn) {
  (void)self, (void)a2, (void)a3;
  __attribute__((musttail)) return naturalQuot_fn(R, QB_SELF(naturalQuot), a0, a1, 0, 0);
}

RT_ENTRY(remNatural_fn) {
  (void)self, (void)a2, (void)a3;
  __attribute__((musttail)) return naturalRem_fn(R, QB_SELF(naturalRem), a0, a1, 0, 0);
}

RT_ENTRY(charRangeError_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  char msg[80];
  /* PRId64 keeps the format correct for the 64-bit value. */
  snprintf(msg, sizeof msg, "chr: not a code point: %" PRId64, (int64_t)a0);
  rt_raise_error(R, msg);
}
