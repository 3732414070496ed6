/* Quon.Types: the type-representation types TyCon, Module, TrName, KindRep
 * and TypeLitSort.  Their static records are laid out by tools/gentyperecs
 * from quon-prim/type-records.tbl; the constructor functions below exist for
 * code that builds a representation at run time. */
#include "quon/prim.h"
#include "quon/rt/core.h"
#include "Quon/Types/TypeRep.syms.h"

#define Q(name) "quon-prim:Quon.Types." name

/* The constructors are rows of the table; reference fields come first: TyCon
 * stores module, name and kind, then the two fingerprint words and the
 * number of kind variables. */

/* ---- TypeLitSort: static values only */
RT_STATIC0(TypeLitSymbol_val, TypeLitSymbol_con);
RT_STATIC0(TypeLitNat_val, TypeLitNat_con);
RT_STATIC0(TypeLitChar_val, TypeLitChar_con);
const rt_word TypeLitSort_tbl[3] = {RT_SREF(TypeLitSymbol_val, 1), RT_SREF(TypeLitNat_val, 2),
                                    RT_SREF(TypeLitChar_val, 3)};

/* ---- constructor functions: evaluate nothing, store each field as given */
#define REP_FUN(base, ...)                                                      \
  RT_ENTRY(base##_fn) {                                                        \
    rt_word f[] = {__VA_ARGS__};                                               \
    return rt_con(R, &base##_con, f, sizeof f / sizeof f[0]);                  \
  }

/* Arguments in declared order: first word, second word, module, name,
 * number of kind variables, kind. */
REP_FUN(TyCon, a2, a3, R->args[5], a0, a1, R->args[4])
REP_FUN(Module, a0, a1)
REP_FUN(TrNameS, a0)
REP_FUN(TrNameD, a0)
REP_FUN(KindRepTyConApp, a0, a1)
REP_FUN(KindRepVar, a0)
REP_FUN(KindRepApp, a0, a1)
REP_FUN(KindRepFun, a0, a1)
REP_FUN(KindRepTypeLitS, a0, a1)
REP_FUN(KindRepTypeLitD, a0, a1)

/* KindRepVar's field is a strict Int held as its machine value: the wrapper
 * takes the boxed Int, evaluates it and stores the I# payload. */
RT_ENTRY(KindRepVarW_fn) {
  rt_word i = (rt_word)qp_int(rt_eval(R, a0));
  return rt_con(R, &KindRepVar_con, &i, 1);
}

/* KindRepTYPE's field is strict: the record holds the evaluated RuntimeRep,
 * never a suspension.  Its wrapper does the same. */
RT_ENTRY(KindRepTYPE_fn) {
  rt_word rep = rt_eval(R, a0);
  return rt_con(R, &KindRepTYPE_con, &rep, 1);
}
QN_FUN_VALUE(, KindRepTYPEW, KindRepTYPE_fn, Q("wrap:KindRepTYPE"), "p", 1, 0);
