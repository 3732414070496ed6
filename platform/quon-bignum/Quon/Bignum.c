/* Quon.Bignum: descriptors, static values and constants of the big-number
 * layer.  The code is in Bignum/Nat.c (BigNat#), Bignum/Integer.c (Integer
 * and Natural) and Bignum/Bytes.c (byte images); quon/bignum.h describes
 * the representation. */
#include "quon/bignum.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/core.h"

#define Q(name) "quon-bignum:Quon.Bignum." name



/* The limbs of 0 (none) and of 1, and their boxes. */
static rt_obj zero_limbs = {RT_DESC(rt_bytearray_info), RT_CCS_DONT_CARE, {0}};
static rt_obj one_limbs = {RT_DESC(rt_bytearray_info), RT_CCS_DONT_CARE, {8, 1}};
rt_obj bigNatZero_val = {RT_DESC(BN_con), RT_CCS_DONT_CARE, {(rt_word)&zero_limbs}};
rt_obj bigNatOne_val = {RT_DESC(BN_con), RT_CCS_DONT_CARE, {(rt_word)&one_limbs}};

/* The error value: raised on every evaluation once it has been raised. */
RT_ENTRY(unexpectedValue_fn) {
  rt_raise_error(R, "unexpected value");
}
