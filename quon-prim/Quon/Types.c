/* Quon.Types: the built-in data types. */
#include "quon/rt.h"
#include "Quon/Types.syms.h"

#define Q(name) "quon-prim:Quon.Types." name

/* ---- Bool */
RT_CON_INFO(False_con, Q("False"), 0, 2, 0, 0);
RT_CON_INFO(True_con, Q("True"), 1, 2, 0, 0);
RT_STATIC0(False_val, False_con);
RT_STATIC0(True_val, True_con);
const rt_word Bool_tbl[2] = {RT_SREF(False_val, 1), RT_SREF(True_val, 2)};

/* isTrue#: entry x of the Bool table; x is a machine comparison result. */
RT_ENTRY(isTrue_fn) {
  RT_UNUSED_ARGS;
  return Bool_tbl[a0];
}
RT_FUN_INFO(isTrue_info, isTrue_fn, Q("isTrue#"), "w", 1, 0);
RT_STATIC0(isTrue_val, isTrue_info);

/* ---- lists */
RT_CON_INFO(Nil_con, Q("[]"), 0, 2, 0, 0);
RT_CON_INFO(Cons_con, Q(":"), 1, 2, 2, 0);
RT_STATIC0(Nil_val, Nil_con);

/* ---- constructor functions: allocate, store each field unchanged, tag. */
#define CON_FN(fn, con, nfields, ...)                                           \
  RT_ENTRY(fn) {                                                               \
    (void)self, (void)a2, (void)a3;                                            \
    rt_obj *o = rt_alloc(R, RT_HDR_WORDS + nfields);                           \
    o->info = RT_DESC(con);                                                    \
    o->ccs = R->cur_ccs;                                                       \
    __VA_ARGS__;                                                               \
    return rt_ref(o, con.ptag);                                                \
  }
#define CON_FUN(base, name, kinds, nfields, ...)                                \
  CON_FN(base##_fn, base##_con, nfields, __VA_ARGS__)                          \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), kinds, nfields, 0);             \
  RT_STATIC0(base##_val, base##_info);

CON_FUN(Cons, ":", "pp", 2, o->p[0] = a0; o->p[1] = a1)

RT_CON_INFO(C_con, Q("C#"), 0, 1, 0, 1);
RT_CON_INFO(I_con, Q("I#"), 0, 1, 0, 1);
RT_CON_INFO(W_con, Q("W#"), 0, 1, 0, 1);
RT_CON_INFO(F_con, Q("F#"), 0, 1, 0, 1);
RT_CON_INFO(D_con, Q("D#"), 0, 1, 0, 1);
CON_FUN(C, "C#", "w", 1, (void)a1; o->p[0] = a0)
CON_FUN(I, "I#", "w", 1, (void)a1; o->p[0] = a0)
CON_FUN(W, "W#", "w", 1, (void)a1; o->p[0] = a0)
/* A Float# is written at its width: the low four bytes of the word. */
CON_FUN(F, "F#", "f", 1, (void)a1; *(uint32_t *)&o->p[0] = (uint32_t)a0)
CON_FUN(D, "D#", "d", 1, (void)a1; o->p[0] = a0)

/* ---- Ordering */
RT_CON_INFO(LT_con, Q("LT"), 0, 3, 0, 0);
RT_CON_INFO(EQ_con, Q("EQ"), 1, 3, 0, 0);
RT_CON_INFO(GT_con, Q("GT"), 2, 3, 0, 0);
RT_STATIC0(LT_val, LT_con);
RT_STATIC0(EQ_val, EQ_con);
RT_STATIC0(GT_val, GT_con);
const rt_word Ordering_tbl[3] = {RT_SREF(LT_val, 1), RT_SREF(EQ_val, 2), RT_SREF(GT_val, 3)};
