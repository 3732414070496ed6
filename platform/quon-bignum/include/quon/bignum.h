/*
 * quon/bignum.h -- the big-number layer: package "quon-bignum", module
 * Quon.Bignum (platform/quon-bignum).
 *
 * Our own stand-in for the big-number library the deliverables link
 * against: the types Integer, Natural and BigNat and the operations the
 * deliverables call, computed with GMP's mpn and mpz functions over limbs
 * kept in the runtime's byte arrays.  Every export is a symbol of the
 * project's encoding (Quon/Bignum.syms); the operations are functions of
 * the uniform calling convention (quon/rt/call.h), each with its descriptor and
 * static function value.  What each takes and gives is the line of its row
 * in the module's tables (docs/reference/quon-bignum.md).
 *
 * Types (descriptors "quon-bignum:Quon.Bignum.<constructor>")
 *
 *   BigNat#   a byte array (RT_BYTEARRAY) of 64-bit limbs, least significant
 *             limb first; its byte size is 8 times its limb count and its
 *             most significant limb is not zero, so zero has no limbs.
 *             Immutable once returned; an unlifted reference (tag bits 0).
 *   BigNat    BN#, tag 0, one reference field: the BigNat#.
 *   Integer   IS (tag 0, one word: an Int#)      every value that fits Int#
 *             IP (tag 1, one reference: BigNat#) values above INT64_MAX
 *             IN (tag 2, one reference: BigNat#) values below INT64_MIN,
 *                                                by their magnitude
 *   Natural   NS (tag 0, one word: a Word#)      every value below 2^64
 *             NB (tag 1, one reference: BigNat#) the others
 *
 * Every result is in this normal form.  Inputs need not be: a byte array
 * whose top limbs are zero is read as the number it holds (bigNatCheck#
 * and integerCheck# tell whether a value is normal).
 *
 * Arguments and results
 *   BigNat# arguments are byte arrays, never evaluated; Integer and Natural
 *   arguments are evaluated by the operation, left to right.  Word# and
 *   Int# travel as words; Addr# as the address in a word.  An operation
 *   with a state token ("v") is an action: the token passes nothing.
 *   Unboxed tuples: the first component is returned, the others are left in
 *   R->ret[1..].  Unboxed sums: the return value is the number of the
 *   alternative, counted from 1, and its fields are left in R->ret[1..].
 *
 * Failures
 *   A zero divisor raises the runtime's DivideByZero.  A base of 0 or 1 for
 *   a digit count or logarithm, or the logarithm of zero, evaluates
 *   `unexpectedValue`, a constant that raises an error exception with the
 *   message "unexpected value".  Sizes beyond the address space end the
 *   process as heap exhaustion does; nothing else is tested (byte counts,
 *   addresses and offsets are the caller's).
 *
 * Byte images: the bytes of a number's magnitude, without leading zero
 * bytes (zero has none); LE forms least significant byte first, BE forms
 * most significant first.  Integer forms take a flag: 0 for LE, any other
 * value for BE.  Imports accept leading zero bytes.
 */
#ifndef QUON_BIGNUM_H
#define QUON_BIGNUM_H

#include "quon/rt/object.h"
#include "quon/rt/bytearray.h"
#include "Quon/Bignum.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Constructors. */
enum { QB_IS = 0, QB_IP = 1, QB_IN = 2 };
enum { QB_NS = 0, QB_NB = 1 };
/* The one field of an evaluated Integer or Natural: IS's Int#, NS's Word#,
 * and the BigNat# magnitude of IP, IN and NB (and of a BigNat's BN#). */
static inline int64_t qb_small_int(rt_word is) { return (int64_t)rt_field(is, 0); }
static inline uint64_t qb_small_word(rt_word ns) { return rt_field(ns, 0); }
static inline rt_word qb_big(rt_word big) { return rt_field(big, 0); }

/* Constants: the BigNat values 0 and 1 (static BN# values, tag bits 1), and
 * the error value of the layer (a constant computed on first use). */
extern rt_obj bigNatZero_val, bigNatOne_val;
extern const rt_info unexpectedValue_info;
extern rt_obj unexpectedValue_val;
RT_ENTRY(unexpectedValue_fn);

/* The limbs of a BigNat# and their count. */
static inline uint64_t *qb_limbs(rt_word bignat) { return (uint64_t *)rt_bytearray_data(bignat); }
static inline size_t qb_nlimbs(rt_word bignat) { return rt_bytearray_size(bignat) >> 3; }

#ifdef __cplusplus
}
#endif

#endif
