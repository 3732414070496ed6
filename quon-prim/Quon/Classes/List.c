/* Quon.Classes: the Eq and Ord instances of lists.  The descriptors of the
 * instance functions and of every method, and the static records of the
 * lists of Int, Char and [Char].  The code is in List.cpp. */
#include "Record.h"
#include "Quon/Classes/List.syms.h"

QC_FUNCTION(listEqInstance, "Eq@[]", "p", 1);
QC_FUNCTION(listOrdInstance, "Ord@[]", "p", 1);
QC_FUNCTION(listOrdSuper, "$p0Ord@[]", "p", 1);

/* Generic methods: the element record, then the two lists. */
#define GENERIC(base, name) QC_FUNCTION(base, name, "ppp", 3)
GENERIC(listEq, "eqList");
GENERIC(listNe, "neList");
GENERIC(listCompare, "compareList");
GENERIC(listLt, "ltList");
GENERIC(listLe, "leList");
GENERIC(listGt, "gtList");
GENERIC(listMax, "maxList");
GENERIC(listMin, "minList");

/* Specialised methods and their static records. */
#define SPECIALISED(T, name)                                                    \
  QC_METHOD(T##Eq, "eq" name);                                                 \
  QC_METHOD(T##Ne, "ne" name);                                                 \
  QC_METHOD(T##Compare, "compare" name);                                       \
  QC_METHOD(T##Lt, "lt" name);                                                 \
  QC_METHOD(T##Le, "le" name);                                                 \
  QC_METHOD(T##Gt, "gt" name);                                                 \
  QC_METHOD(T##Ge, "ge" name);                                                 \
  QC_METHOD(T##Max, "max" name);                                               \
  QC_METHOD(T##Min, "min" name);                                               \
  QC_EQ_RECORD(T##EqRecord_val, T##Eq_val, T##Ne_val);                         \
  QC_ORD_RECORD(T##OrdRecord_val, T##EqRecord_val, T##Compare_val, T##Lt_val,  \
                T##Le_val, T##Gt_val, T##Ge_val, T##Max_val, T##Min_val)
SPECIALISED(ints, "ListInt");
SPECIALISED(chars, "ListChar");
SPECIALISED(strings, "ListListChar");
