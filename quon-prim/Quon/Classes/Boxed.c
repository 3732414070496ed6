/* Quon.Classes: the static Eq and Ord records of Int, Word, Char, Float and
 * Double and the descriptors of their methods.  The code is in Boxed.cpp. */
#include "Record.h"

QC_RELATIONS(Int);
QC_RELATIONS(Word);
QC_FUNCTION(compareIntPrim, "compareInt#", "ww", 2);
QC_FUNCTION(compareWordPrim, "compareWord#", "ww", 2);
QC_HIDDEN_METHOD(maxInt, "maxInt");
QC_HIDDEN_METHOD(minInt, "minInt");
QC_HIDDEN_METHOD(maxWord, "maxWord");
QC_HIDDEN_METHOD(minWord, "minWord");

QC_METHOD(eqChar, "eqChar");
QC_METHOD(neChar, "neChar");
QC_HIDDEN_METHOD(ltChar, "ltChar");
QC_HIDDEN_METHOD(leChar, "leChar");
QC_HIDDEN_METHOD(gtChar, "gtChar");
QC_HIDDEN_METHOD(geChar, "geChar");
QC_HIDDEN_METHOD(compareChar, "compareChar");
QC_HIDDEN_METHOD(maxChar, "maxChar");
QC_HIDDEN_METHOD(minChar, "minChar");

QC_RELATIONS(Float);
QC_RELATIONS(Double);
QC_METHOD(maxFloat, "maxFloat");
QC_METHOD(minFloat, "minFloat");
QC_METHOD(maxDouble, "maxDouble");
QC_METHOD(minDouble, "minDouble");

#define RECORDS(T)                                                              \
  QC_EQ_RECORD(Eq##T##_val, eq##T##_val, ne##T##_val);                         \
  QC_ORD_RECORD(Ord##T##_val, Eq##T##_val, compare##T##_val, lt##T##_val,      \
                le##T##_val, gt##T##_val, ge##T##_val, max##T##_val, min##T##_val)
RECORDS(Int);
RECORDS(Word);
RECORDS(Char);
RECORDS(Float);
RECORDS(Double);
