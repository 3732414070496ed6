/* Quon.Types: the type-representation types TyCon, Module, TrName, KindRep
 * and TypeLitSort.  Their static records are laid out by tools/gentyperecs
 * from quon-prim/type-records.tbl; the constructor functions below exist for
 * code that builds a representation at run time. */
#include "quon/rt.h"
#include "Quon/Types/TypeRep.syms.h"

#define Q(name) "quon-prim:Quon.Types." name

/* Reference fields come first: TyCon stores module, name and kind, then the
 * two fingerprint words and the number of kind variables. */
RT_CON_INFO(TyCon_con, Q("TyCon"), 0, 1, 3, 3);
RT_CON_INFO(Module_con, Q("Module"), 0, 1, 2, 0);
RT_CON_INFO(TrNameS_con, Q("TrNameS"), 0, 2, 0, 1);
RT_CON_INFO(TrNameD_con, Q("TrNameD"), 1, 2, 1, 0);
RT_CON_INFO(KindRepTyConApp_con, Q("KindRepTyConApp"), 0, 7, 2, 0);
RT_CON_INFO(KindRepVar_con, Q("KindRepVar"), 1, 7, 0, 1);
RT_CON_INFO(KindRepApp_con, Q("KindRepApp"), 2, 7, 2, 0);
RT_CON_INFO(KindRepFun_con, Q("KindRepFun"), 3, 7, 2, 0);
RT_CON_INFO(KindRepTYPE_con, Q("KindRepTYPE"), 4, 7, 1, 0);
RT_CON_INFO(KindRepTypeLitS_con, Q("KindRepTypeLitS"), 5, 7, 1, 1);
RT_CON_INFO(KindRepTypeLitD_con, Q("KindRepTypeLitD"), 6, 7, 2, 0);

/* ---- TypeLitSort: static values only */
RT_CON_INFO(TypeLitSymbol_con, Q("TypeLitSymbol"), 0, 3, 0, 0);
RT_CON_INFO(TypeLitNat_con, Q("TypeLitNat"), 1, 3, 0, 0);
RT_CON_INFO(TypeLitChar_con, Q("TypeLitChar"), 2, 3, 0, 0);
RT_STATIC0(TypeLitSymbol_val, TypeLitSymbol_con);
RT_STATIC0(TypeLitNat_val, TypeLitNat_con);
RT_STATIC0(TypeLitChar_val, TypeLitChar_con);
const rt_word TypeLitSort_tbl[3] = {RT_SREF(TypeLitSymbol_val, 1), RT_SREF(TypeLitNat_val, 2),
                                    RT_SREF(TypeLitChar_val, 3)};

/* ---- constructor functions: evaluate nothing, store each field as given */
#define REP_FUN(base, name, kinds, arity, ...)                                  \
  RT_ENTRY(base##_fn) {                                                        \
    (void)self, (void)a0, (void)a1, (void)a2, (void)a3;                        \
    rt_word f[] = {__VA_ARGS__};                                               \
    return rt_con(R, &base##_con, f, sizeof f / sizeof f[0]);                  \
  }                                                                            \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), kinds, arity, 0);               \
  RT_STATIC0(base##_val, base##_info);

/* Arguments in declared order: first word, second word, module, name,
 * number of kind variables, kind. */
REP_FUN(TyCon, "TyCon", "wwppwp", 6, a2, a3, R->args[5], a0, a1, R->args[4])
REP_FUN(Module, "Module", "pp", 2, a0, a1)
REP_FUN(TrNameS, "TrNameS", "w", 1, a0)
REP_FUN(TrNameD, "TrNameD", "p", 1, a0)
REP_FUN(KindRepTyConApp, "KindRepTyConApp", "pp", 2, a0, a1)
REP_FUN(KindRepVar, "KindRepVar", "w", 1, a0)
REP_FUN(KindRepApp, "KindRepApp", "pp", 2, a0, a1)
REP_FUN(KindRepFun, "KindRepFun", "pp", 2, a0, a1)
REP_FUN(KindRepTypeLitS, "KindRepTypeLitS", "pw", 2, a0, a1)
REP_FUN(KindRepTypeLitD, "KindRepTypeLitD", "pp", 2, a0, a1)

/* KindRepVar's field is a strict Int held as its machine value: the wrapper
 * takes the boxed Int, evaluates it and stores the I# payload. */
RT_ENTRY(KindRepVarW_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word i = rt_field(rt_eval(R, a0), 0);
  return rt_con(R, &KindRepVar_con, &i, 1);
}
RT_FUN_INFO(KindRepVarW_info, KindRepVarW_fn, Q("wrap:KindRepVar"), "p", 1, 0);
RT_STATIC0(KindRepVarW_val, KindRepVarW_info);

/* KindRepTYPE's field is strict: the record holds the evaluated RuntimeRep,
 * never a suspension.  Its wrapper does the same. */
RT_ENTRY(KindRepTYPE_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word rep = rt_eval(R, a0);
  return rt_con(R, &KindRepTYPE_con, &rep, 1);
}
RT_FUN_INFO(KindRepTYPE_info, KindRepTYPE_fn, Q("KindRepTYPE"), "p", 1, 0);
RT_STATIC0(KindRepTYPE_val, KindRepTYPE_info);
RT_FUN_INFO(KindRepTYPEW_info, KindRepTYPE_fn, Q("wrap:KindRepTYPE"), "p", 1, 0);
RT_STATIC0(KindRepTYPEW_val, KindRepTYPEW_info);
