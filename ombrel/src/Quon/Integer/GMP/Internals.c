/*
 * Quon.Integer.GMP.Internals: the older big-integer interface, kept alive
 * over the big-number layer (quon/bignum.h).  Numbers are the layer's
 * Integer and Natural; a BigNat is its box BN# around a BigNat#, which this
 * interface passes boxed while the layer takes it bare.  So each operation
 * evaluates its BigNat arguments left to right, unboxes them, calls the
 * layer, and boxes a BigNat# result in a new BN#.  Integer and array
 * arguments pass unevaluated, machine values as they are.
 *
 * Conventions of this module beyond the uniform calling convention:
 *   - a pattern synonym P has a builder buildP and a matcher matchP; the
 *     matcher takes the scrutinee, the success continuation (applied to the
 *     fields) and the failure continuation, a value that is evaluated when
 *     the pattern does not match;
 *   - the import and export operations take an endianness flag: 0 selects
 *     least significant byte first, any other value most significant first.
 */
#include <gmp.h>

#include "quon/base-internal.h"
#include "quon/bignum.h"
#include "quon/prim.h"
#include "quon/rt/core.h"
#include "Quon/Integer/GMP/Internals.syms.h"

#define Q(name) "ombrel-1.1-35f2:Quon.Integer.GMP.Internals." name


/* Calls of the layer's operations; TAIL leaves the result (and any further
 * results in R->ret) to this operation's caller. */
#define CALL(op, ...) op##_fn(R, QN_REF(op), __VA_ARGS__)
#define TAIL(op, ...) __attribute__((musttail)) return op##_fn(R, QN_REF(op), __VA_ARGS__)
#define EVALUATE(x) __attribute__((musttail)) return rt_ap_0_fast(R, (x), 0, 0, 0, 0)

/* The BigNat# of a BigNat, which is evaluated. */
static inline rt_word bignat(rt_regs *R, rt_word boxed) { return qb_big(rt_eval(R, boxed)); }
static inline rt_word box(rt_regs *R, rt_word b) { return rt_con(R, &BN_con, &b, 1); }
static inline rt_word box_word(rt_regs *R, rt_word w) { return rt_con(R, &qp_W_con, &w, 1); }
static inline rt_word bool_of(int b) { return qp_bool(b); }

/* ------------------------------------------------------------ forwarders */

/* Shapes: arguments (N a BigNat, P any other reference, W a machine word)
 * and the result (N boxed in a new BN#, R passed on as the layer gives it,
 * by a tail call). */
#define N_N_BODY(op) return box(R, CALL(op, bignat(R, a0), 0, 0, 0));
#define NN_N_BODY(op)                                                           \
  rt_word x = bignat(R, a0);                                                   \
  rt_word y = bignat(R, a1);                                                   \
  return box(R, CALL(op, x, y, 0, 0));
#define NW_N_BODY(op) return box(R, CALL(op, bignat(R, a0), a1, 0, 0));
#define W_N_BODY(op) return box(R, CALL(op, a0, 0, 0, 0));
#define WW_N_BODY(op) return box(R, CALL(op, a0, a1, 0, 0));
#define PW_N_BODY(op) return box(R, CALL(op, a0, a1, 0, 0));
#define N_R_BODY(op) TAIL(op, bignat(R, a0), 0, 0, 0);
#define NN_R_BODY(op)                                                           \
  rt_word x = bignat(R, a0);                                                   \
  rt_word y = bignat(R, a1);                                                   \
  TAIL(op, x, y, 0, 0);
#define NW_R_BODY(op) TAIL(op, bignat(R, a0), a1, 0, 0);
#define P_R_BODY(op) TAIL(op, a0, 0, 0, 0);
#define PP_R_BODY(op) TAIL(op, a0, a1, 0, 0);
#define W_R_BODY(op) TAIL(op, a0, 0, 0, 0);

#define FORWARDERS(X)                                                           \
  X(isValidIntegerH, P_R, integerCheckH)                    \
  X(gcdInteger, PP_R, integerGcd)                                \
  /* integerGcde# leaves its second and third results in R->ret[1..2]:         \
     the first two are the pair */                                             \
  X(gcdExtInteger, PP_R, integerGcdeH)                        \
  X(lcmInteger, PP_R, integerLcm)                                \
  X(sqrInteger, P_R, integerSqr)                                 \
  X(wordToNegInteger, W_R, integerFromWordNegH)            \
  X(bigNatToInteger, N_R, integerFromBigNatH)               \
  X(bigNatToNegInteger, N_R, integerFromBigNatNegH)      \
  X(wordToBigNat, W_N, bigNatFromWordH)                        \
  X(wordToBigNat2, WW_N, bigNatFromWord2H)                    \
  X(bigNatToInt, N_R, bigNatToIntH)                             \
  X(bigNatToWord, N_R, bigNatToWordH)                          \
  X(byteArrayToBigNatH, PW_N, bigNatFromWordArrayH)      \
  X(isValidBigNatH, N_R, bigNatCheckH)                       \
  X(plusBigNat, NN_N, bigNatAdd)                                 \
  X(plusBigNatWord, NW_N, bigNatAddWordH)                    \
  X(timesBigNat, NN_N, bigNatMul)                               \
  X(timesBigNatWord, NW_N, bigNatMulWordH)                  \
  X(sqrBigNat, N_N, bigNatSqr)                                    \
  X(quotBigNat, NN_N, bigNatQuot)                                \
  X(quotBigNatWord, NW_N, bigNatQuotWordH)                   \
  X(remBigNat, NN_N, bigNatRem)                                   \
  X(remBigNatWord, NW_R, bigNatRemWordH)                      \
  X(gcdBigNat, NN_N, bigNatGcd)                                   \
  X(gcdBigNatWord, NW_R, bigNatGcdWordH)                      \
  X(shiftRBigNat, NW_N, bigNatShiftRH)                         \
  X(shiftLBigNat, NW_N, bigNatShiftLH)                         \
  X(clearBitBigNat, NW_N, bigNatClearBitH)                   \
  X(complementBitBigNat, NW_N, bigNatComplementBitH)    \
  X(setBitBigNat, NW_N, bigNatSetBitH)                         \
  X(andBigNat, NN_N, bigNatAnd)                                   \
  X(orBigNat, NN_N, bigNatOr)                                      \
  X(xorBigNat, NN_N, bigNatXor)                                   \
  X(bitBigNat, W_N, bigNatBitH)                                   \
  X(isZeroBigNat, N_R, bigNatIsZero)                           \
  X(compareBigNat, NN_R, bigNatCompare)                       \
  X(compareBigNatWord, NW_R, bigNatCompareWordH)          \
  X(eqBigNatWordH, NW_R, bigNatEqWordH)                       \
  X(eqBigNatH, NN_R, bigNatEqH)                                   \
  X(eqBigNat, NN_R, bigNatEq)                                      \
  X(gtBigNatWordH, NW_R, bigNatGtWordH)

#define DEFINE_FORWARDER(base, shape, op)                                 \
  RT_ENTRY(base##_fn) {                                                        \
    shape##_BODY(op)                                                           \
  }
FORWARDERS(DEFINE_FORWARDER)

/* The one forwarder that swaps its arguments: i base -> base i. */
RT_ENTRY(sizeInBaseInteger_fn) {
  TAIL(integerSizeInBaseH, a1, a0, 0, 0);
}

/* Unboxed pairs: the quotient is returned, the remainder left in R->ret[1]. */
RT_ENTRY(quotRemBigNat_fn) {
  rt_word x = bignat(R, a0);
  rt_word y = bignat(R, a1);
  rt_word q = CALL(bigNatQuotRemH, x, y, 0, 0);
  rt_word r = R->ret[1];
  rt_word bq = box(R, q), br = box(R, r);
  R->ret[1] = br;
  return bq;
}

RT_ENTRY(quotRemBigNatWord_fn) {
  rt_word q = CALL(bigNatQuotRemWordH, bignat(R, a0), a1, 0, 0);
  rt_word r = R->ret[1];
  rt_word bq = box(R, q);
  R->ret[1] = r;
  return bq;
}

/* -------------------------------------------------------- pattern synonyms */

RT_ENTRY(buildSH_fn) {
  return rt_con(R, &IS_con, &a0, 1);
}

/* Jp# and Jn# wrap the big natural as it is, even one that fits IS. */
RT_ENTRY(buildJpH_fn) {
  rt_word b = bignat(R, a0);
  return rt_con(R, &IP_con, &b, 1);
}

RT_ENTRY(buildJnH_fn) {
  rt_word b = bignat(R, a0);
  return rt_con(R, &IN_con, &b, 1);
}

/* a0 the Integer, a1 the success continuation, a2 the failure. */
RT_ENTRY(matchSH_fn) {
  rt_word i = rt_eval(R, a0);
  if (rt_tag_bits(i) - 1 == QB_IS)
    __attribute__((musttail)) return rt_ap1(R, a1, (rt_word)qb_small_int(i), 0, 0, 0);
  EVALUATE(a2);
}

#define BIG_MATCHER(base, tag)                                            \
  RT_ENTRY(base##_fn) {                                                        \
    rt_word i = rt_eval(R, a0);                                                \
    if (rt_tag_bits(i) - 1 == tag)                                             \
      __attribute__((musttail)) return rt_ap1(R, a1, box(R, qb_big(i)), 0, 0, 0); \
    EVALUATE(a2);                                                              \
  }
BIG_MATCHER(matchJpH, QB_IP)
BIG_MATCHER(matchJnH, QB_IN)

/* ------------------------------------------------------ modular operations */

/* Both give this static 0 when the layer finds no result. */
static rt_obj integerZero = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {0}};
enum { MOD_RESULT = 1 };

RT_ENTRY(recipModInteger_fn) {
  rt_word m = rt_ap_thunk(R, QN_REF(integerToNatural), &a1, 1);
  if (CALL(integerRecipModH, a0, m, 0, 0) == MOD_RESULT) TAIL(integerFromNatural, R->ret[1], 0, 0, 0);
  return rt_ref(&integerZero, 1);
}

RT_ENTRY(powModInteger_fn) {
  rt_word n = CALL(integerToNatural, a2, 0, 0, 0);
  if (CALL(integerPowModH, a0, a1, n, 0) == MOD_RESULT) TAIL(integerFromNatural, R->ret[1], 0, 0, 0);
  return rt_ref(&integerZero, 1);
}

/* ------------------------------------------------------ import and export */

/* a0 address, a1 byte count, a2 flag. */
RT_ENTRY(importBigNatFromAddr_fn) {
  rt_word b = a2 == 0 ? CALL(bigNatFromAddrLEH, a1, a0, 0, 0) : CALL(bigNatFromAddrBEH, a1, a0, 0, 0);
  return box(R, b);
}

/* a0 BigNat, a1 address, a2 flag. */
RT_ENTRY(exportBigNatToAddr_fn) {
  rt_word b = bignat(R, a0);
  rt_word n = a2 == 0 ? CALL(bigNatToAddrLEH, b, a1, 0, 0) : CALL(bigNatToAddrBEH, b, a1, 0, 0);
  return box_word(R, n);
}

/* a0 address, a1 byte count, a2 flag. */
RT_ENTRY(importIntegerFromAddr_fn) {
  TAIL(integerFromAddrH, a1, a0, a2, 0);
}

/* a0 Integer, a1 address, a2 flag. */
RT_ENTRY(exportIntegerToAddr_fn) {
  return box_word(R, CALL(integerToAddrH, a0, a1, a2, 0));
}

/* The BigNat# of n bytes of an array from an offset. */
static rt_word from_byte_array(rt_regs *R, rt_word array, rt_word offset, rt_word n, rt_word flag) {
  return flag == 0 ? CALL(bigNatFromByteArrayLEH, n, array, offset, 0)
                   : CALL(bigNatFromByteArrayBEH, n, array, offset, 0);
}

/* a0 array, a1 offset, a2 byte count, a3 flag. */
RT_ENTRY(importBigNatFromByteArray_fn) {
  return box(R, from_byte_array(R, a0, a1, a2, a3));
}

RT_ENTRY(importIntegerFromByteArray_fn) {
  TAIL(integerFromBigNatH, from_byte_array(R, a0, a1, a2, a3), 0, 0, 0);
}

/* a0 BigNat, a1 mutable array, a2 offset, a3 flag. */
RT_ENTRY(exportBigNatToMutableByteArray_fn) {
  rt_word b = bignat(R, a0);
  rt_word n = a3 == 0 ? CALL(bigNatToMutableByteArrayLEH, b, a1, a2, 0)
                      : CALL(bigNatToMutableByteArrayBEH, b, a1, a2, 0);
  return box_word(R, n);
}

/* a0 Integer, a1 mutable array, a2 offset, a3 flag. */
RT_ENTRY(exportIntegerToMutableByteArray_fn) {
  return box_word(R, CALL(integerToMutableByteArrayH, a0, a1, a2, a3));
}

/* ------------------------------------------- computed from the limbs here */

RT_ENTRY(sizeofBigNatH_fn) {
  return qb_nlimbs(bignat(R, a0));
}

/* The caller keeps i below the limb count. */
RT_ENTRY(indexBigNatH_fn) {
  return qb_limbs(bignat(R, a0))[a1];
}

RT_ENTRY(testBitBigNat_fn) {
  rt_word b = bignat(R, a0);
  uint64_t k = a1 >> 6; /* a negative index gives a limb far beyond the last */
  return bool_of(k < qb_nlimbs(b) && (qb_limbs(b)[k] >> (a1 & 63)) & 1);
}

RT_ENTRY(popCountBigNat_fn) {
  rt_word b = bignat(R, a0);
  size_t n = qb_nlimbs(b);
  return n == 0 ? 0 : mpn_popcount((const mp_limb_t *)qb_limbs(b), (mp_size_t)n);
}

RT_ENTRY(eqBigNatWord_fn) {
  rt_word b = bignat(R, a0);
  size_t n = qb_nlimbs(b);
  return bool_of(a1 == 0 ? n == 0 : n == 1 && qb_limbs(b)[0] == a1);
}

/* a0 BigNat, a1 base. */
RT_ENTRY(sizeInBaseBigNat_fn) {
  rt_word b = bignat(R, a0);
  if (a1 <= 1) EVALUATE(rt_ref(&unexpectedValue_val, 0));
  if (qb_nlimbs(b) == 0) return 0;
  return 1 + CALL(bigNatLogBaseWordH, a1, b, 0, 0);
}

/* a0 word, a1 base; the base is the layer's to check. */
RT_ENTRY(sizeInBaseWordH_fn) {
  if (a0 == 0) return 0;
  return 1 + CALL(wordLogBaseH, a1, a0, 0, 0);
}

/* ---------------------------------------------------------- subtraction */

/* The strings of the call stacks, unpacked on first use. */
#define LITERAL QI_LITERAL
LITERAL(packageName, "ombrel-1.1-35f2")
LITERAL(moduleName, "Quon.Integer.GMP.Internals")
LITERAL(fileName, "libraries/ombrel/src/Quon/Integer/GMP/Internals")
LITERAL(throwName, "throw")

/* One entry: "throw" called at line:23-line:28 of this module's file. */
QI_CALL_STACK(static, stack247, throwName, packageName, moduleName, fileName, 247, 23, 28)
QI_CALL_STACK(static, stack253, throwName, packageName, moduleName, fileName, 253, 23, 28)

/* Constants raising Underflow through throw, once per evaluation. */
#define UNDERFLOW(base, stack)                                                  \
  static RT_ENTRY(base##_fn) {                                                 \
    __attribute__((musttail)) return throw_fn(R, QN_REF(throw),                \
                                              rt_ref(&stack, PushCallStack_con.ptag), \
                                              rt_ref(&ExceptionArith_val, 1),  \
                                              RT_EXC(rt_exc_underflow), 0);    \
  }                                                                            \
  static RT_CAF_INFO(base##_info, base##_fn, Q(#base));                        \
  static RT_STATIC_CAF(base##_val, base##_info);
UNDERFLOW(minusBigNatUnderflow, stack247)
UNDERFLOW(minusBigNatWordUnderflow, stack253)

enum { SUB_DIFFERENCE = 2 };

RT_ENTRY(minusBigNat_fn) {
  rt_word x = bignat(R, a0);
  rt_word y = bignat(R, a1);
  if (CALL(bigNatSub, x, y, 0, 0) == SUB_DIFFERENCE) return box(R, R->ret[1]);
  EVALUATE(rt_ref(&minusBigNatUnderflow_val, 0));
}

RT_ENTRY(minusBigNatWord_fn) {
  if (CALL(bigNatSubWordH, bignat(R, a0), a1, 0, 0) == SUB_DIFFERENCE) return box(R, R->ret[1]);
  EVALUATE(rt_ref(&minusBigNatWordUnderflow_val, 0));
}

/* ------------------------------------------------------------- constants */

#define CONSTANT(base, name, value)                                             \
  RT_ENTRY(base##_fn) {                                                        \
    EVALUATE(value);                                                           \
  }
CONSTANT(zeroBigNat, "zeroBigNat", rt_ref(&bigNatZero_val, 0))
CONSTANT(oneBigNat, "oneBigNat", rt_ref(&bigNatOne_val, 0))
