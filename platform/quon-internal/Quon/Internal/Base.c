/* Quon.Internal.Base: the static monad records of Identity, functions,
 * Maybe and Either, with the methods that need no allocation; Base.cpp has
 * the others, Monad@(,) and fix (quon/internal-monad.h). */
#include "quon/internal-monad.h"

#define Q(name) "quon-internal:Quon.Internal.Base." name



/* Identity: an action is its value. */
static RT_ENTRY(identityBind_fn) { /* m >>= k = k m */
  __attribute__((musttail)) return rt_ap1(R, a1, a0, 0, 0, 0);
}
static RT_ENTRY(identityThen_fn) { /* m >> k = k */
  __attribute__((musttail)) return rt_ap_0_fast(R, a1, 0, 0, 0, 0);
}
static RT_ENTRY(identityReturn_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}
static RT_ENTRY(identityAp_fn) { /* f <*> x = f x */
  __attribute__((musttail)) return rt_ap1(R, a0, a1, 0, 0, 0);
}
QN_FUN_VALUE(static, identityBind, identityBind_fn, Q(">>=@Identity"), "pp", 2, 0);
QN_FUN_VALUE(static, identityThen, identityThen_fn, Q(">>@Identity"), "pp", 2, 0);
QN_FUN_VALUE(static, identityReturn, identityReturn_fn, Q("return@Identity"), "p", 1, 0);
QN_FUN_VALUE(static, identityAp, identityAp_fn, Q("<*>@Identity"), "pp", 2, 0);

/* fmap f m = f m: the same code as <*>. */
QM_STATIC_MONAD(identity, MonadIdentity_val, identityAp_val, identityReturn_val, identityAp_val,
                identityBind_val, identityThen_val, 2);

/* id x = x. */
RT_ENTRY(id_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}

/* Functions from an environment: m >>= k = r -> k (m r) r; m >> k = k;
 * return a = const a; fmap f g = f . g; f <*> g = r -> f r (g r). */
QM_HIDDEN RT_ENTRY(functionBind_fn);
QM_HIDDEN RT_ENTRY(functionAp_fn);
QM_HIDDEN RT_ENTRY(functionFmap_fn);
static RT_ENTRY(functionThen_fn) { /* m, k, r */
  __attribute__((musttail)) return rt_ap1(R, a1, a2, 0, 0, 0);
}
static RT_ENTRY(functionReturn_fn) { /* a, r */
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}
QN_FUN_VALUE(static, functionBind, functionBind_fn, Q(">>=@->"), "ppp", 3, 0);
QN_FUN_VALUE(static, functionThen, functionThen_fn, Q(">>@->"), "ppp", 3, 0);
QN_FUN_VALUE(static, functionReturn, functionReturn_fn, Q("return@->"), "pp", 2, 0);
QN_FUN_VALUE(static, functionFmap, functionFmap_fn, Q("fmap@->"), "ppp", 3, 0);
QN_FUN_VALUE(static, functionAp, functionAp_fn, Q("<*>@->"), "ppp", 3, 0);
QM_STATIC_MONAD(function, MonadFunction_val, functionFmap_val, functionReturn_val, functionAp_val,
                functionBind_val, functionThen_val, 3);

/* Maybe and Either: the failure (Nothing, Left) is tag 0 in both and passes
 * through >>= unchanged; return is Just or Right. */
QM_HIDDEN RT_ENTRY(failBind_fn);
QM_HIDDEN RT_ENTRY(failThen_fn);
QM_HIDDEN RT_ENTRY(justReturn_fn);
QM_HIDDEN RT_ENTRY(rightReturn_fn);
QM_HIDDEN RT_ENTRY(justFmap_fn);
QM_HIDDEN RT_ENTRY(rightFmap_fn);
QM_HIDDEN RT_ENTRY(justAp_fn);
QM_HIDDEN RT_ENTRY(rightAp_fn);
QN_FUN_VALUE(static, failBind, failBind_fn, Q("failBind"), "pp", 2, 0);
QN_FUN_VALUE(static, failThen, failThen_fn, Q("failThen"), "pp", 2, 0);
QN_FUN_VALUE(static, justReturn, justReturn_fn, Q("justReturn"), "p", 1, 0);
QN_FUN_VALUE(static, rightReturn, rightReturn_fn, Q("rightReturn"), "p", 1, 0);
QN_FUN_VALUE(static, justFmap, justFmap_fn, Q("justFmap"), "pp", 2, 0);
QN_FUN_VALUE(static, rightFmap, rightFmap_fn, Q("rightFmap"), "pp", 2, 0);
QN_FUN_VALUE(static, justAp, justAp_fn, Q("justAp"), "pp", 2, 0);
QN_FUN_VALUE(static, rightAp, rightAp_fn, Q("rightAp"), "pp", 2, 0);
QM_STATIC_MONAD(Maybe, MonadMaybe_val, justFmap_val, justReturn_val, justAp_val, failBind_val,
                failThen_val, 2);
QM_STATIC_MONAD(Either, MonadEither_val, rightFmap_val, rightReturn_val, rightAp_val, failBind_val,
                failThen_val, 2);
