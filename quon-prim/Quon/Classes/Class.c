/* Quon.Classes: descriptors and static function values of the Eq and Ord
 * record constructors, the selectors, the default methods, the Boolean
 * operators and ip.  The code is in Class.cpp. */
#include "Record.h"

RT_CON_INFO(EqRecord_con, QC_NAME("C:Eq"), 0, 1, QC_EQ_FIELDS, 0);
RT_CON_INFO(OrdRecord_con, QC_NAME("C:Ord"), 0, 1, QC_ORD_FIELDS, 0);
QC_FUNCTION(EqRecord, "C:Eq", "pp", QC_EQ_FIELDS);
QC_FUNCTION(OrdRecord, "C:Ord", "pppppppp", QC_ORD_FIELDS);

#define SELECTOR(base, name) QC_FUNCTION(base, name, "p", 1)
SELECTOR(sel_ordEq, "$p0Ord");
SELECTOR(sel_compare, "compare");
SELECTOR(sel_lt, "<");
SELECTOR(sel_le, "<=");
SELECTOR(sel_gt, ">");
SELECTOR(sel_ge, ">=");
SELECTOR(sel_max, "max");
SELECTOR(sel_min, "min");
SELECTOR(sel_eq, "==");
SELECTOR(sel_ne, "/=");

#define DEFAULT(base, name) QC_FUNCTION(base, "$default" name, "ppp", 3)
DEFAULT(dflt_eq, "==");
DEFAULT(dflt_ne, "/=");
DEFAULT(dflt_compare, "compare");
DEFAULT(dflt_lt, "<");
DEFAULT(dflt_le, "<=");
DEFAULT(dflt_gt, ">");
DEFAULT(dflt_ge, ">=");
DEFAULT(dflt_max, "max");
DEFAULT(dflt_min, "min");

QC_FUNCTION(bool_and, "&&", "pp", 2);
QC_FUNCTION(bool_or, "||", "pp", 2);
QC_FUNCTION(bool_not, "not", "p", 1);
QC_FUNCTION(ip, "ip", "p", 1);
