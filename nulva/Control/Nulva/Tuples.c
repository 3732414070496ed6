/* Control.Nulva: Solo and the tuples of 2 to 9 fields; the code is in
 * Tuples.cpp.  Its table has one row per size:
 *   NFData@T   the tuple walk of arity n: n functions, then the tuple
 *   NFData1@T  a fresh NFData1 record from the records of the first n - 1
 *              components
 *   NFData2@T  (n >= 3) a fresh NFData2 record from the records of the
 *              first n - 2 components; static for pairs */
#include "Control/Nulva.h"
#include "Control/Nulva/Tuples.syms.h"

/* Pairs: nothing to fix, so the NFData2 record is static. */
NV_LIFTED_RECORD(nf2Tuple2_val, NFData2Record_con, nf1Tuple2_val, 1, nfTuple2_val, 3);

/* Solo: one function serves as the NFData instance (the element's record)
 * and as liftRnf (an element function). */
NV_LIFTED_RECORD(nf1Solo_val, NFData1Record_con, nfSolo_val, 2, nfSolo_val, 2);
