/* Control.Nulva: the static values the table leaves to the module (the
 * arity argument of Zero, the Unit monoid's records) and its private
 * constants.  The code is in Nulva.cpp. */
#include "Nulva.h"
#include "quon/bignum.h"
#include "quon/internal-monad.h"
#include "quon/base-internal.h"
#include "quon/internal-generics.h"
#include "quon/internal-monoid.h"
#include "quon/internal-typeable.h"
#include "quon/internal-void.h"

/* The arity argument of Zero. */
RT_STATIC0(RnfArgs0_val, RnfArgs0_con);

/* The Unit monoid: a Unit is the unit value itself. */
rt_obj SemigroupUnit_val = {RT_DESC(SemigroupRecord_con), RT_CCS_DONT_CARE,
                            {NV_FN(appendUnit_val, 2), NV_FN(sconcatUnit_val, 1),
                             NV_FN(stimesUnit_val, 3)}};
rt_obj MonoidUnit_val = {RT_DESC(MonoidRecord_con), RT_CCS_DONT_CARE,
                         {RT_SREF(SemigroupUnit_val, 1), RT_SREF(qp_Unit_val, QP_UNIT),
                          NV_FN(appendUnit_val, 2), NV_FN(mconcatUnit_val, 1)}};

/* stimes: the Integer literals it counts with, and its error, a constant
 * computed (raised) on first use and raised again on every later use. */
rt_obj nvInteger0_val = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {0}};
rt_obj nvInteger1_val = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {1}};
rt_obj nvInteger2_val = {RT_DESC(IS_con), RT_CCS_DONT_CARE, {2}};
const rt_word nvIntegers[3] = {RT_SREF(nvInteger0_val, 1), RT_SREF(nvInteger1_val, 1),
                                         RT_SREF(nvInteger2_val, 1)};
const char nvStimesMessage[] = "stimes: positive multiplier expected";
RT_ENTRY(stimesError_fn);
RT_CAF_INFO(stimesError_info, stimesError_fn, NV_NAME("stimesError"));
RT_STATIC_CAF(stimesError_val, stimesError_info);
/* A function of a Real record and an Integer: fromInteger of the record's
 * Num superclass applied to the Integer. */
NV_LOCAL_FUNCTION(numLiteral, "stimes literal", 2);
