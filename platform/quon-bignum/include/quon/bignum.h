/*
 * quon/bignum.h -- the big-number layer: package "quon-bignum", module
 * Quon.Bignum (platform/quon-bignum).
 *
 * Our own stand-in for the big-number library the deliverables link
 * against: the types Integer, Natural and BigNat and the operations the
 * deliverables call, computed with GMP's mpn and mpz functions over limbs
 * kept in the runtime's byte arrays.  Every export is a symbol of the
 * project's encoding (Quon/Bignum.syms); the operations are functions of
 * the uniform calling convention (quon/rt/core.h), each with its descriptor and
 * static function value.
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

#include "quon/rt/core.h"
#include "quon/rt/bytearray.h"
#include "Quon/Bignum.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The operations: X(local name, binding, argument kinds, arity, flags).
 * Results are given after the arrow.
 */
#define QB_OPERATIONS(X)                                                                  \
  /* Integer */                                                                           \
  X(integerCheckH, "integerCheck#", "p", 1, 0)           /* i -> 1 if normal, else 0 */   \
  X(integerGcd, "integerGcd", "pp", 2, 0)                /* a b -> gcd, >= 0 */           \
  X(integerGcdeH, "integerGcde#", "pp", 2, 0)            /* a b -> (# g, x, y #),          \
                                                            a*x + b*y = g = gcd a b */    \
  X(integerLcm, "integerLcm", "pp", 2, 0)                /* a b -> lcm, >= 0 */           \
  X(integerSqr, "integerSqr", "p", 1, 0)                 /* a -> a*a */                   \
  X(integerRecipModH, "integerRecipMod#", "pp", 2, 0)    /* x m(Natural) ->               \
                                          (# Natural r | () #): x*r = 1 mod m, 0 <= r < m; \
                                          the second alternative when m = 0 or            \
                                          gcd x m /= 1 (modulo 1 every x gives 0) */      \
  X(integerPowModH, "integerPowMod#", "ppp", 3, 0)       /* b e m(Natural) ->             \
                                          (# Natural (b^e mod m) | () #), the second      \
                                          alternative when m = 0, or e < 0 and b has no   \
                                          inverse modulo m */                             \
  X(integerFromWordNegH, "integerFromWordNeg#", "w", 1, 0) /* w -> -w */                  \
  X(integerFromBigNatH, "integerFromBigNat#", "p", 1, 0)   /* BigNat# -> Integer */       \
  X(integerFromBigNatNegH, "integerFromBigNatNeg#", "p", 1, 0) /* BigNat# -> -it */       \
  X(integerToNatural, "integerToNatural", "p", 1, 0)     /* i -> |i| */                   \
  X(integerFromNatural, "integerFromNatural", "p", 1, 0) /* n -> n */                     \
  X(integerSizeInBaseH, "integerSizeInBase#", "wp", 2, 0) /* base i -> digits of |i|       \
                                                             in base (0 for zero) */      \
  X(integerFromAddrH, "integerFromAddr#", "wwwv", 4, RT_F_TOKEN) /* n addr flag ->         \
                                                             Integer, >= 0 */             \
  X(integerToAddrH, "integerToAddr#", "pwwv", 4, RT_F_TOKEN) /* i addr flag -> bytes        \
                                                             written (|i|'s image) */     \
  X(integerToMutableByteArrayH, "integerToMutableByteArray#", "ppwwv", 5, RT_F_TOKEN)      \
                                          /* i array offset flag -> bytes written */      \
  /* BigNat# */                                                                           \
  X(bigNatCheckH, "bigNatCheck#", "p", 1, 0)             /* a -> 1 if normal, else 0 */   \
  X(bigNatAdd, "bigNatAdd", "pp", 2, 0)                                                   \
  X(bigNatAddWordH, "bigNatAddWord#", "pw", 2, 0)                                         \
  X(bigNatMul, "bigNatMul", "pp", 2, 0)                                                   \
  X(bigNatMulWordH, "bigNatMulWord#", "pw", 2, 0)                                         \
  X(bigNatSqr, "bigNatSqr", "p", 1, 0)                                                    \
  X(bigNatQuotRemH, "bigNatQuotRem#", "pp", 2, 0)        /* a b -> (# q, r #) */          \
  X(bigNatQuotRemWordH, "bigNatQuotRemWord#", "pw", 2, 0) /* a w -> (# q, r: Word# #) */  \
  X(bigNatQuot, "bigNatQuot", "pp", 2, 0)                                                 \
  X(bigNatQuotWordH, "bigNatQuotWord#", "pw", 2, 0)                                       \
  X(bigNatRem, "bigNatRem", "pp", 2, 0)                                                   \
  X(bigNatRemWordH, "bigNatRemWord#", "pw", 2, 0)        /* -> Word# */                   \
  X(bigNatGcd, "bigNatGcd", "pp", 2, 0)                                                   \
  X(bigNatGcdWordH, "bigNatGcdWord#", "pw", 2, 0)        /* -> Word#; for w = 0, a itself  \
                                                            (unexpectedValue if a does    \
                                                            not fit a word) */            \
  X(bigNatShiftRH, "bigNatShiftR#", "pw", 2, 0)                                           \
  X(bigNatShiftLH, "bigNatShiftL#", "pw", 2, 0)                                           \
  X(bigNatClearBitH, "bigNatClearBit#", "pw", 2, 0)                                       \
  X(bigNatComplementBitH, "bigNatComplementBit#", "pw", 2, 0)                             \
  X(bigNatSetBitH, "bigNatSetBit#", "pw", 2, 0)                                           \
  X(bigNatAnd, "bigNatAnd", "pp", 2, 0)                                                   \
  X(bigNatOr, "bigNatOr", "pp", 2, 0)                                                     \
  X(bigNatXor, "bigNatXor", "pp", 2, 0)                                                   \
  X(bigNatBitH, "bigNatBit#", "w", 1, 0)                 /* i -> 2^i */                   \
  X(bigNatIsZero, "bigNatIsZero", "p", 1, 0)             /* -> Bool */                    \
  X(bigNatCompare, "bigNatCompare", "pp", 2, 0)          /* -> Ordering */                \
  X(bigNatCompareWordH, "bigNatCompareWord#", "pw", 2, 0) /* -> Ordering */               \
  X(bigNatEqWordH, "bigNatEqWord#", "pw", 2, 0)          /* -> Int# 1/0 */                \
  X(bigNatEqH, "bigNatEq#", "pp", 2, 0)                  /* -> Int# 1/0 */                \
  X(bigNatEq, "bigNatEq", "pp", 2, 0)                    /* -> Bool */                    \
  X(bigNatGtWordH, "bigNatGtWord#", "pw", 2, 0)          /* -> Int# 1/0 */                \
  X(bigNatLogBaseWordH, "bigNatLogBaseWord#", "wp", 2, 0) /* base a -> floor(log a) */    \
  X(wordLogBaseH, "wordLogBase#", "ww", 2, 0)            /* base w -> floor(log w) */     \
  X(bigNatSub, "bigNatSub", "pp", 2, 0)                  /* a b -> (# (# #) | a-b #):      \
                                                            alternative 1 when b > a */   \
  X(bigNatSubWordH, "bigNatSubWord#", "pw", 2, 0)        /* the same, b a word */         \
  X(bigNatFromWordH, "bigNatFromWord#", "w", 1, 0)                                        \
  X(bigNatFromWord2H, "bigNatFromWord2#", "ww", 2, 0)    /* high low -> high*2^64+low */  \
  X(bigNatToIntH, "bigNatToInt#", "p", 1, 0)             /* the low limb (0 for zero) */  \
  X(bigNatToWordH, "bigNatToWord#", "p", 1, 0)                                            \
  X(bigNatFromWordArrayH, "bigNatFromWordArray#", "pw", 2, 0) /* array n -> the number     \
                                                            of its first n limbs */       \
  X(bigNatFromAddrLEH, "bigNatFromAddrLE#", "wwv", 3, RT_F_TOKEN) /* n addr */            \
  X(bigNatFromAddrBEH, "bigNatFromAddrBE#", "wwv", 3, RT_F_TOKEN)                         \
  X(bigNatToAddrLEH, "bigNatToAddrLE#", "pwv", 3, RT_F_TOKEN) /* a addr -> bytes */       \
  X(bigNatToAddrBEH, "bigNatToAddrBE#", "pwv", 3, RT_F_TOKEN)                             \
  X(bigNatFromByteArrayLEH, "bigNatFromByteArrayLE#", "wpw", 3, 0) /* n array offset */   \
  X(bigNatFromByteArrayBEH, "bigNatFromByteArrayBE#", "wpw", 3, 0)                        \
  X(bigNatToMutableByteArrayLEH, "bigNatToMutableByteArrayLE#", "ppwv", 4, RT_F_TOKEN)    \
                                          /* a array offset -> bytes written */           \
  X(bigNatToMutableByteArrayBEH, "bigNatToMutableByteArrayBE#", "ppwv", 4, RT_F_TOKEN)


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

/* A reference to a static function value of this layer, for `self`. */
#define QB_SELF(base) rt_ref(&base##_val, base##_info.ptag)

/* The limbs of a BigNat# and their count. */
static inline uint64_t *qb_limbs(rt_word bignat) { return (uint64_t *)rt_bytearray_data(bignat); }
static inline size_t qb_nlimbs(rt_word bignat) { return rt_bytearray_size(bignat) >> 3; }

#ifdef __cplusplus
}
#endif

#endif
