/* Quon.Classes: the static Eq and Ord records of Int, Word, Char, Float and
 * Double.  The code of their methods is in Boxed.cpp. */
#include "Record.h"

#define RECORDS(T)                                                              \
  QC_EQ_RECORD(Eq##T##_val, eq##T##_val, ne##T##_val);                         \
  QC_ORD_RECORD(Ord##T##_val, Eq##T##_val, compare##T##_val, lt##T##_val,      \
                le##T##_val, gt##T##_val, ge##T##_val, max##T##_val, min##T##_val)
RECORDS(Int);
RECORDS(Word);
RECORDS(Char);
RECORDS(Float);
RECORDS(Double);
