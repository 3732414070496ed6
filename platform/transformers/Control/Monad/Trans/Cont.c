/* Control.Monad.Trans.Cont: exports (quon/transformers.h). */
#include "quon/transformers.h"

/* ContT's records are static: its operations need no inner record. */
QM_HIDDEN RT_ENTRY(contBind_fn);
QM_HIDDEN RT_ENTRY(contThen_fn);
QM_HIDDEN RT_ENTRY(contReturn_fn);
QM_HIDDEN RT_ENTRY(contFmap_fn);
QM_HIDDEN RT_ENTRY(contAp_fn);
#define C(name) "transformers:Control.Monad.Trans.Cont." name
/* Arity 3 counts the two operands plus the continuation c, so m >>= k applied to its operands
   alone is the ContT action still awaiting c. */
QN_FUN_VALUE(static, contBind, contBind_fn, C(">>=@ContT"), "ppp", 3, 0);
QN_FUN_VALUE(static, contThen, contThen_fn, C(">>@ContT"), "ppp", 3, 0);
QN_FUN_VALUE(static, contReturn, contReturn_fn, C("return@ContT"), "pp", 2, 0);
QN_FUN_VALUE(static, contFmap, contFmap_fn, C("fmap@ContT"), "ppp", 3, 0);
QN_FUN_VALUE(static, contAp, contAp_fn, C("<*>@ContT"), "ppp", 3, 0);
/* Fills the static ContMonad_val record with these five closures, so ContT's instance needs no
   inner Monad record. */
QM_STATIC_MONAD(cont, ContMonad_val, contFmap_val, contReturn_val, contAp_val, contBind_val,
                contThen_val, 3);
