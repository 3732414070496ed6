/* Control.Nulva: descriptors and static values of the classes, helpers,
 * generic instances and the Unit monoid.  The code is in Nulva.cpp. */
#include "Nulva.h"
#include "quon/bignum.h"
#include "quon/internal-monad.h"
#include "quon/internal-nulva.h"

/* Selectors. */
NV_FUNCTION(rnf, "rnf", 1);
NV_FUNCTION(grnf, "grnf", 1);
NV_FUNCTION(liftRnf, "liftRnf", 1);
NV_FUNCTION(superNFData1, "$p0NFData1", 1);
NV_FUNCTION(liftRnf2, "liftRnf2", 1);
NV_FUNCTION(superNFData2, "$p0NFData2", 1);

/* Record constructors and the arity argument of Zero. */
RT_CON_INFO(NFData1Record_con, NV_NAME("C:NFData1"), 0, 1, NV_LIFTED_FIELDS, 0);
RT_CON_INFO(NFData2Record_con, NV_NAME("C:NFData2"), 0, 1, NV_LIFTED_FIELDS, 0);
NV_FUNCTION(NFData1Record, "C:NFData1", 2);
NV_FUNCTION(NFData2Record, "C:NFData2", 2);
RT_CON_INFO(RnfArgs0_con, NV_NAME("RnfArgs0"), 0, 1, 0, 0);
RT_STATIC0(RnfArgs0_val, RnfArgs0_con);

/* Functions. */
NV_FUNCTION(rwhnf, "rwhnf", 1);
NV_FUNCTION(rnf1, "rnf1", 2);
NV_FUNCTION(rnf2, "rnf2", 3);
NV_FUNCTION(nulva, "nulva", 3);
NV_FUNCTION(force, "force", 2);
NV_FUNCTION(strictApply, "$!!", 3);
NV_FUNCTION(strictFmap, "<$!!>", 4);
NV_FUNCTION(defaultRnf, "$defaultrnf", 3);
NV_FUNCTION(defaultLiftRnf, "$defaultliftRnf", 4);

/* GNFData instances: static records (the grnf function) of the arity
 * argument and the value, or functions of their constraints first. */
NV_FUNCTION(gV1, "GNFData@V1", 2);
NV_FUNCTION(gU1, "GNFData@U1", 2);
NV_FUNCTION(gURec, "GNFData@URec", 2);
NV_FUNCTION(gPar1, "GNFData@Par1", 2);
NV_FUNCTION(gK1, "GNFData@K1", 3);
NV_FUNCTION(gM1, "GNFData@M1", 2);
NV_FUNCTION(gProduct, "GNFData@:*:", 4);
NV_FUNCTION(gSum, "GNFData@:+:", 4);
NV_FUNCTION(gRec1, "GNFData@Rec1", 2);
NV_FUNCTION(gComp, "GNFData@:.:", 3);

/* The Unit monoid: a Unit is the unit value itself. */
NV_FUNCTION(runUnit, "runUnit", 1);
NV_FUNCTION(appendUnit, "appendUnit", 2);
NV_FUNCTION(sconcatUnit, "sconcatUnit", 1);
NV_FUNCTION(mconcatUnit, "mconcatUnit", 1);
NV_FUNCTION(stimesUnit, "stimesUnit", 3);
rt_obj SemigroupUnit_val = {RT_DESC(SemigroupRecord_con), RT_CCS_DONT_CARE,
                            {NV_FN(appendUnit_val, 2), NV_FN(sconcatUnit_val, 1),
                             NV_FN(stimesUnit_val, 3)}};
rt_obj MonoidUnit_val = {RT_DESC(MonoidRecord_con), RT_CCS_DONT_CARE,
                         {RT_SREF(SemigroupUnit_val, 1), RT_SREF(Unit_val, 1),
                          NV_FN(appendUnit_val, 2), NV_FN(mconcatUnit_val, 1)}};

/* stimes: the Integer literals it counts with, and its error, a constant
 * computed (raised) on first use and raised again on every later use. */
NV_HIDDEN rt_obj nvInteger0_val = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {0}};
NV_HIDDEN rt_obj nvInteger1_val = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {1}};
NV_HIDDEN rt_obj nvInteger2_val = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {2}};
NV_HIDDEN const rt_word nvIntegers[3] = {RT_SREF(nvInteger0_val, 1), RT_SREF(nvInteger1_val, 1),
                                         RT_SREF(nvInteger2_val, 1)};
NV_HIDDEN const char nvStimesMessage[] = "stimes: positive multiplier expected";
NV_HIDDEN RT_ENTRY(stimesError_fn);
NV_HIDDEN RT_CAF_INFO(stimesError_info, stimesError_fn, NV_NAME("stimesError"));
NV_HIDDEN RT_STATIC_CAF(stimesError_val, stimesError_info);
/* A function of a Real record and an Integer: fromInteger of the record's
 * Num superclass applied to the Integer. */
NV_HIDDEN_FUNCTION(numLiteral, "stimes literal", 2);
