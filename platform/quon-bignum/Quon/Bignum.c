/* Quon.Bignum: descriptors, static values and constants of the big-number
 * layer.  The code is in Bignum/Nat.c (BigNat#), Bignum/Integer.c (Integer
 * and Natural) and Bignum/Bytes.c (byte images); quon/bignum.h describes
 * the representation. */
#include "quon/bignum.h"

#define Q(name) "quon-bignum:Quon.Bignum." name

RT_CON_INFO(IS_con, Q("IS"), QB_IS, 3, 0, 1);
RT_CON_INFO(IP_con, Q("IP"), QB_IP, 3, 1, 0);
RT_CON_INFO(IN_con, Q("IN"), QB_IN, 3, 1, 0);
RT_CON_INFO(NS_con, Q("NS"), QB_NS, 2, 0, 1);
RT_CON_INFO(NB_con, Q("NB"), QB_NB, 2, 1, 0);
RT_CON_INFO(BN_con, Q("BN#"), 0, 1, 1, 0);

#define QB_DEFINE(base, name, kinds, arity, flags)                              \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), kinds, arity, flags);           \
  RT_STATIC0(base##_val, base##_info);
QB_OPERATIONS(QB_DEFINE)

/* The limbs of 0 (none) and of 1, and their boxes. */
static rt_obj zero_limbs = {RT_DESC(rt_bytearray_info), RT_CCS_DONT_CARE, {0}};
static rt_obj one_limbs = {RT_DESC(rt_bytearray_info), RT_CCS_DONT_CARE, {8, 1}};
rt_obj bigNatZero_val = {RT_DESC(BN_con), RT_CCS_DONT_CARE, {(rt_word)&zero_limbs}};
rt_obj bigNatOne_val = {RT_DESC(BN_con), RT_CCS_DONT_CARE, {(rt_word)&one_limbs}};

/* The error value: raised on every evaluation once it has been raised. */
RT_ENTRY(unexpectedValue_fn) {
  RT_UNUSED_ARGS;
  rt_raise_error(R, "unexpected value");
}
RT_CAF_INFO(unexpectedValue_info, unexpectedValue_fn, Q("unexpectedValue"));
RT_STATIC_CAF(unexpectedValue_val, unexpectedValue_info);
