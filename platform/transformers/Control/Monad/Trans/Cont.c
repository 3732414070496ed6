/* Control.Monad.Trans.Cont: exports (quon/transformers.h). */
#include "quon/transformers.h"

/* ContT's records are static: its operations need no inner record. */
QM_HIDDEN RT_ENTRY(contBind_fn);
QM_HIDDEN RT_ENTRY(contThen_fn);
QM_HIDDEN RT_ENTRY(contReturn_fn);
QM_HIDDEN RT_ENTRY(contFmap_fn);
QM_HIDDEN RT_ENTRY(contAp_fn);
#define C(name) "transformers:Control.Monad.Trans.Cont." name
QN_FUN_VALUE(static, contBind, contBind_fn, C(">>=@ContT"), "ppp", 3, 0);
QN_FUN_VALUE(static, contThen, contThen_fn, C(">>@ContT"), "ppp", 3, 0);
QN_FUN_VALUE(static, contReturn, contReturn_fn, C("return@ContT"), "pp", 2, 0);
QN_FUN_VALUE(static, contFmap, contFmap_fn, C("fmap@ContT"), "ppp", 3, 0);
QN_FUN_VALUE(static, contAp, contAp_fn, C("<*>@ContT"), "ppp", 3, 0);
QM_DERIVED_DECLARE(cont);
QM_DERIVED_RECORDS(cont, contFmap_val, 3, contReturn_val, 2, contAp_val, 3);
rt_obj ContMonad_val = {RT_DESC(MonadRecord_con), RT_CCS_DONT_CARE,
                        {RT_SREF(contApplicative_val, 1), RT_SREF(contBind_val, 3),
                         RT_SREF(contThen_val, 3), RT_SREF(contReturn_val, 2)}};
