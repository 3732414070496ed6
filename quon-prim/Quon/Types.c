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

/* ---- the other enumerations: every constructor exists once, statically. */
#define NULLARY(base, name, tag, ntags)                                         \
  RT_CON_INFO(base##_con, Q(name), tag, ntags, 0, 0);                          \
  RT_STATIC0(base##_val, base##_con);
#define TAGGED(base, tag, ntags) RT_SREF(base##_val, RT_PTAG(tag, ntags))

NULLARY(One, "One", 0, 2)
NULLARY(Many, "Many", 1, 2)
const rt_word Multiplicity_tbl[2] = {TAGGED(One, 0, 2), TAGGED(Many, 1, 2)};

NULLARY(SPEC, "SPEC", 0, 2)
NULLARY(SPEC2, "SPEC2", 1, 2)
const rt_word SPEC_tbl[2] = {TAGGED(SPEC, 0, 2), TAGGED(SPEC2, 1, 2)};

NULLARY(Lifted, "Lifted", 0, 2)
NULLARY(Unlifted, "Unlifted", 1, 2)
const rt_word Levity_tbl[2] = {TAGGED(Lifted, 0, 2), TAGGED(Unlifted, 1, 2)};

NULLARY(Vec2, "Vec2", 0, 6)
NULLARY(Vec4, "Vec4", 1, 6)
NULLARY(Vec8, "Vec8", 2, 6)
NULLARY(Vec16, "Vec16", 3, 6)
NULLARY(Vec32, "Vec32", 4, 6)
NULLARY(Vec64, "Vec64", 5, 6)
const rt_word VecCount_tbl[6] = {TAGGED(Vec2, 0, 6),  TAGGED(Vec4, 1, 6),  TAGGED(Vec8, 2, 6),
                                 TAGGED(Vec16, 3, 6), TAGGED(Vec32, 4, 6), TAGGED(Vec64, 5, 6)};

/* Ten constructors: references to the last four carry 7 and the runtime
 * reads their tag from the descriptor. */
NULLARY(Int8ElemRep, "Int8ElemRep", 0, 10)
NULLARY(Int16ElemRep, "Int16ElemRep", 1, 10)
NULLARY(Int32ElemRep, "Int32ElemRep", 2, 10)
NULLARY(Int64ElemRep, "Int64ElemRep", 3, 10)
NULLARY(Word8ElemRep, "Word8ElemRep", 4, 10)
NULLARY(Word16ElemRep, "Word16ElemRep", 5, 10)
NULLARY(Word32ElemRep, "Word32ElemRep", 6, 10)
NULLARY(Word64ElemRep, "Word64ElemRep", 7, 10)
NULLARY(FloatElemRep, "FloatElemRep", 8, 10)
NULLARY(DoubleElemRep, "DoubleElemRep", 9, 10)
const rt_word VecElem_tbl[10] = {
    TAGGED(Int8ElemRep, 0, 10),   TAGGED(Int16ElemRep, 1, 10),  TAGGED(Int32ElemRep, 2, 10),
    TAGGED(Int64ElemRep, 3, 10),  TAGGED(Word8ElemRep, 4, 10),  TAGGED(Word16ElemRep, 5, 10),
    TAGGED(Word32ElemRep, 6, 10), TAGGED(Word64ElemRep, 7, 10), TAGGED(FloatElemRep, 8, 10),
    TAGGED(DoubleElemRep, 9, 10)};

/* ---- RuntimeRep: seventeen constructors, the first four with fields. */
RT_CON_INFO(VecRep_con, Q("VecRep"), 0, 17, 2, 0);
RT_CON_INFO(TupleRep_con, Q("TupleRep"), 1, 17, 1, 0);
RT_CON_INFO(SumRep_con, Q("SumRep"), 2, 17, 1, 0);
RT_CON_INFO(BoxedRep_con, Q("BoxedRep"), 3, 17, 1, 0);
CON_FUN(VecRep, "VecRep", "pp", 2, o->p[0] = a0; o->p[1] = a1)
CON_FUN(TupleRep, "TupleRep", "p", 1, (void)a1; o->p[0] = a0)
CON_FUN(SumRep, "SumRep", "p", 1, (void)a1; o->p[0] = a0)
CON_FUN(BoxedRep, "BoxedRep", "p", 1, (void)a1; o->p[0] = a0)
NULLARY(IntRep, "IntRep", 4, 17)
NULLARY(Int8Rep, "Int8Rep", 5, 17)
NULLARY(Int16Rep, "Int16Rep", 6, 17)
NULLARY(Int32Rep, "Int32Rep", 7, 17)
NULLARY(Int64Rep, "Int64Rep", 8, 17)
NULLARY(WordRep, "WordRep", 9, 17)
NULLARY(Word8Rep, "Word8Rep", 10, 17)
NULLARY(Word16Rep, "Word16Rep", 11, 17)
NULLARY(Word32Rep, "Word32Rep", 12, 17)
NULLARY(Word64Rep, "Word64Rep", 13, 17)
NULLARY(AddrRep, "AddrRep", 14, 17)
NULLARY(FloatRep, "FloatRep", 15, 17)
NULLARY(DoubleRep, "DoubleRep", 16, 17)

/* The representations of ordinary and of unlifted types, held by the kind
 * records of the type-representation data. */
rt_obj liftedRep_val = {RT_DESC(BoxedRep_con), RT_CCS_DONT_CARE, {TAGGED(Lifted, 0, 2)}};
rt_obj unliftedRep_val = {RT_DESC(BoxedRep_con), RT_CCS_DONT_CARE, {TAGGED(Unlifted, 1, 2)}};

/* ---- representation boxes: one field each, sub-word values written at
 * their width only (the caller's upper bits are unspecified). */
#define BOX(base, kinds, ptrs, store)                                           \
  RT_CON_INFO(base##_con, Q(#base), 0, 1, ptrs, 1 - ptrs);                     \
  CON_FUN(base, #base, kinds, 1, (void)a1; store)
#define AT_WIDTH(T) *(T *)&o->p[0] = (T)a0
BOX(MkIntBox, "w", 0, o->p[0] = a0)
BOX(MkInt8Box, "w", 0, AT_WIDTH(uint8_t))
BOX(MkInt16Box, "w", 0, AT_WIDTH(uint16_t))
BOX(MkInt32Box, "w", 0, AT_WIDTH(uint32_t))
BOX(MkInt64Box, "w", 0, o->p[0] = a0)
BOX(MkWordBox, "w", 0, o->p[0] = a0)
BOX(MkWord8Box, "w", 0, AT_WIDTH(uint8_t))
BOX(MkWord16Box, "w", 0, AT_WIDTH(uint16_t))
BOX(MkWord32Box, "w", 0, AT_WIDTH(uint32_t))
BOX(MkWord64Box, "w", 0, o->p[0] = a0)
BOX(MkFloatBox, "f", 0, AT_WIDTH(uint32_t))
BOX(MkDoubleBox, "d", 0, o->p[0] = a0)
BOX(MkLiftBox, "p", 1, o->p[0] = a0)
BOX(MkDictBox, "p", 1, o->p[0] = a0)

/* ---- class boxes of Coercible, ~ and ~~.  Their one superclass is a
 * zero-width coercion, so an object is its descriptor alone.  The
 * constructor function takes that evidence as an argument that, like the
 * state token, counts toward its arity and passes nothing. */
#define CLASS_BOX(base, name, sel)                                              \
  RT_CON_INFO(base##_con, Q(name), 0, 1, 0, 0);                                \
  CON_FN(base##_fn, base##_con, 0, (void)a0; (void)a1)                         \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), "v", 1, RT_F_TOKEN);            \
  RT_STATIC0(base##_val, base##_info);                                         \
  /* The superclass selector: evaluates the box; the coercion it yields has   \
   * no width, so nothing is read and nothing is returned. */                  \
  RT_ENTRY(base##_sel_fn) {                                                    \
    (void)self, (void)a1, (void)a2, (void)a3;                                  \
    (void)rt_eval(R, a0);                                                      \
    return 0;                                                                  \
  }                                                                            \
  RT_FUN_INFO(base##_sel_info, base##_sel_fn, Q(sel), "p", 1, 0);              \
  RT_STATIC0(base##_sel_val, base##_sel_info);
CLASS_BOX(MkCoercible, "MkCoercible", "coercible_sel")
CLASS_BOX(EqHash, "Eq#", "eq_sel")
CLASS_BOX(HEqHash, "HEq#", "heq_sel")
