/* Control.Nulva: Solo and the tuples of 2 to 9 fields; the code is in
 * Tuples.cpp.  One row per size:
 *   NFData@T   the tuple walk of arity n: n functions, then the tuple
 *   NFData1@T  a fresh NFData1 record from the records of the first n - 1
 *              components
 *   NFData2@T  (n >= 3) a fresh NFData2 record from the records of the
 *              first n - 2 components; static for pairs */
#include "Control/Nulva.h"
#include "Control/Nulva/Tuples.syms.h"

#define NV_TUPLES(X)                                                            \
  X(2, "(,)") X(3, "(,,)") X(4, "(,,,)") X(5, "(,,,,)") X(6, "(,,,,,)")           \
  X(7, "(,,,,,,)") X(8, "(,,,,,,,)") X(9, "(,,,,,,,,)")

#define NV_TUPLE(n, T)                                                          \
  NV_FUNCTION(nfTuple##n, "NFData@" T, n + 1);                                  \
  NV_FUNCTION(nf1Tuple##n, "NFData1@" T, n - 1);
NV_TUPLES(NV_TUPLE)
#define NV_TUPLE2(n, T) NV_FUNCTION(nf2Tuple##n, "NFData2@" T, n - 2);
NV_TUPLE2(3, "(,,)") NV_TUPLE2(4, "(,,,)") NV_TUPLE2(5, "(,,,,)") NV_TUPLE2(6, "(,,,,,)")
NV_TUPLE2(7, "(,,,,,,)") NV_TUPLE2(8, "(,,,,,,,)") NV_TUPLE2(9, "(,,,,,,,,)")

/* Pairs: nothing to fix, so the NFData2 record is static. */
NV_LIFTED_RECORD(nf2Tuple2_val, NFData2Record_con, nf1Tuple2_val, 1, nfTuple2_val, 3);

/* Solo: one function serves as the NFData instance (the element's record)
 * and as liftRnf (an element function). */
NV_FUNCTION(nfSolo, "NFData@Solo", 2);
NV_LIFTED_RECORD(nf1Solo_val, NFData1Record_con, nfSolo_val, 2, nfSolo_val, 2);
