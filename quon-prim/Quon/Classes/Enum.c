/* Quon.Classes: the static Eq and Ord records of (), Bool and Ordering.
 * The code of their methods is in Enum.cpp. */
#include "Record.h"

/* () has a single value: its >= answers as its == does and its min as its
 * max, so the record holds those functions twice. */
QC_EQ_RECORD(EqUnit_val, eqUnit_val, neUnit_val);
QC_ORD_RECORD(OrdUnit_val, EqUnit_val, compareUnit_val, ltUnit_val, leUnit_val, gtUnit_val,
              eqUnit_val, maxUnit_val, maxUnit_val);

QC_EQ_RECORD(EqBool_val, eqBool_val, neBool_val);
QC_ORD_RECORD(OrdBool_val, EqBool_val, compareBool_val, ltBool_val, leBool_val, gtBool_val,
              geBool_val, maxBool_val, minBool_val);

QC_EQ_RECORD(EqOrdering_val, eqOrdering_val, neOrdering_val);
QC_ORD_RECORD(OrdOrdering_val, EqOrdering_val, compareOrdering_val, ltOrdering_val,
              leOrdering_val, gtOrdering_val, geOrdering_val, maxOrdering_val, minOrdering_val);
