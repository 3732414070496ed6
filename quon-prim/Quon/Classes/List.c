/* Quon.Classes: the static Eq and Ord records of the lists of Int, Char and
 * [Char].  The code of the instances and their methods is in List.cpp. */
#include "Record.h"
#include "Quon/Classes/List.syms.h"

/* The records of the specialised methods. */
#define SPECIALISED(T)                                                          \
  QC_EQ_RECORD(T##EqRecord_val, T##Eq_val, T##Ne_val);                         \
  QC_ORD_RECORD(T##OrdRecord_val, T##EqRecord_val, T##Compare_val, T##Lt_val,  \
                T##Le_val, T##Gt_val, T##Ge_val, T##Max_val, T##Min_val)
SPECIALISED(ints);
SPECIALISED(chars);
SPECIALISED(strings);
