/* Quon.Types: the built-in data types. */
#include "quon/prim.h"
#include "quon/rt/core.h"
#include "Quon/Types.syms.h"

/* ---- Bool */
RT_STATIC0(False_val, False_con);
RT_STATIC0(True_val, True_con);
const rt_word Bool_tbl[2] = {RT_SREF(False_val, 1), RT_SREF(True_val, 2)};

/* isTrue#: entry x of the Bool table; x is a machine comparison result. */
RT_ENTRY(isTrue_fn) {
  return Bool_tbl[a0];
}

/* ---- lists */
RT_STATIC0(Nil_val, Nil_con);

/* ---- constructor functions: allocate, store each field unchanged, tag. */
#define CON_FN(fn, con, nfields, ...)                                           \
  RT_ENTRY(fn) {                                                               \
    rt_obj *o = rt_alloc(R, RT_HDR_WORDS + nfields);                           \
    o->info = RT_DESC(con);                                                    \
    o->ccs = R->cur_ccs;                                                       \
    __VA_ARGS__;                                                               \
    return rt_ref(o, con.ptag);                                                \
  }
#define CON_FUN(base, nfields, ...) CON_FN(base##_fn, base##_con, nfields, __VA_ARGS__)

CON_FUN(Cons, 2, o->p[QP_HEAD] = a0; o->p[QP_TAIL] = a1)

CON_FUN(C, 1, o->p[QP_PAYLOAD] = a0)
CON_FUN(I, 1, o->p[QP_PAYLOAD] = a0)
CON_FUN(W, 1, o->p[QP_PAYLOAD] = a0)
/* A Float# is written at its width: the low four bytes of the word, the
 * rest 0 (the heap hands out memory uncleared). */
CON_FUN(F, 1, o->p[QP_PAYLOAD] = (uint32_t)a0)
CON_FUN(D, 1, o->p[QP_PAYLOAD] = a0)

/* ---- Ordering */
RT_STATIC0(LT_val, LT_con);
RT_STATIC0(EQ_val, EQ_con);
RT_STATIC0(GT_val, GT_con);
const rt_word Ordering_tbl[3] = {RT_SREF(LT_val, 1), RT_SREF(EQ_val, 2), RT_SREF(GT_val, 3)};

/* ---- the other enumerations: every constructor exists once, statically. */
#define NULLARY(base) RT_STATIC0(base##_val, base##_con);
#define TAGGED(base, tag, ntags) RT_SREF(base##_val, RT_PTAG(tag, ntags))

NULLARY(One)
NULLARY(Many)
const rt_word Multiplicity_tbl[2] = {TAGGED(One, 0, 2), TAGGED(Many, 1, 2)};

NULLARY(SPEC)
NULLARY(SPEC2)
const rt_word SPEC_tbl[2] = {TAGGED(SPEC, 0, 2), TAGGED(SPEC2, 1, 2)};

NULLARY(Lifted)
NULLARY(Unlifted)
const rt_word Levity_tbl[2] = {TAGGED(Lifted, 0, 2), TAGGED(Unlifted, 1, 2)};

NULLARY(Vec2)
NULLARY(Vec4)
NULLARY(Vec8)
NULLARY(Vec16)
NULLARY(Vec32)
NULLARY(Vec64)
const rt_word VecCount_tbl[6] = {TAGGED(Vec2, 0, 6),  TAGGED(Vec4, 1, 6),  TAGGED(Vec8, 2, 6),
                                 TAGGED(Vec16, 3, 6), TAGGED(Vec32, 4, 6), TAGGED(Vec64, 5, 6)};

/* Ten constructors: references to the last four carry 7 and the runtime
 * reads their tag from the descriptor. */
NULLARY(Int8ElemRep)
NULLARY(Int16ElemRep)
NULLARY(Int32ElemRep)
NULLARY(Int64ElemRep)
NULLARY(Word8ElemRep)
NULLARY(Word16ElemRep)
NULLARY(Word32ElemRep)
NULLARY(Word64ElemRep)
NULLARY(FloatElemRep)
NULLARY(DoubleElemRep)
const rt_word VecElem_tbl[10] = {
    TAGGED(Int8ElemRep, 0, 10),   TAGGED(Int16ElemRep, 1, 10),  TAGGED(Int32ElemRep, 2, 10),
    TAGGED(Int64ElemRep, 3, 10),  TAGGED(Word8ElemRep, 4, 10),  TAGGED(Word16ElemRep, 5, 10),
    TAGGED(Word32ElemRep, 6, 10), TAGGED(Word64ElemRep, 7, 10), TAGGED(FloatElemRep, 8, 10),
    TAGGED(DoubleElemRep, 9, 10)};

/* ---- RuntimeRep: seventeen constructors, the first four with fields. */
enum { VECREP_COUNT, VECREP_ELEM };
enum { TUPLEREP_REPS = 0, SUMREP_REPS = 0, BOXEDREP_LEVITY = 0 };
CON_FUN(VecRep, 2, o->p[VECREP_COUNT] = a0; o->p[VECREP_ELEM] = a1)
CON_FUN(TupleRep, 1, o->p[TUPLEREP_REPS] = a0)
CON_FUN(SumRep, 1, o->p[SUMREP_REPS] = a0)
CON_FUN(BoxedRep, 1, o->p[BOXEDREP_LEVITY] = a0)
NULLARY(IntRep)
NULLARY(Int8Rep)
NULLARY(Int16Rep)
NULLARY(Int32Rep)
NULLARY(Int64Rep)
NULLARY(WordRep)
NULLARY(Word8Rep)
NULLARY(Word16Rep)
NULLARY(Word32Rep)
NULLARY(Word64Rep)
NULLARY(AddrRep)
NULLARY(FloatRep)
NULLARY(DoubleRep)

/* The representations of ordinary and of unlifted types, held by the kind
 * records of the type-representation data. */
rt_obj liftedRep_val = {RT_DESC(BoxedRep_con), RT_CCS_DONT_CARE, {TAGGED(Lifted, 0, 2)}};
rt_obj unliftedRep_val = {RT_DESC(BoxedRep_con), RT_CCS_DONT_CARE, {TAGGED(Unlifted, 1, 2)}};

/* ---- representation boxes: one field each, sub-word values written at
 * their width only (the caller's upper bits are unspecified), the rest of
 * the field's word as zeros (the heap hands out memory uncleared). */
#define BOX(base, store) CON_FUN(base, 1, store)
#define AT_WIDTH(T) o->p[QP_PAYLOAD] = (T)a0
#define WHOLE o->p[QP_PAYLOAD] = a0
BOX(MkIntBox, WHOLE)
BOX(MkInt8Box, AT_WIDTH(uint8_t))
BOX(MkInt16Box, AT_WIDTH(uint16_t))
BOX(MkInt32Box, AT_WIDTH(uint32_t))
BOX(MkInt64Box, WHOLE)
BOX(MkWordBox, WHOLE)
BOX(MkWord8Box, AT_WIDTH(uint8_t))
BOX(MkWord16Box, AT_WIDTH(uint16_t))
BOX(MkWord32Box, AT_WIDTH(uint32_t))
BOX(MkWord64Box, WHOLE)
BOX(MkFloatBox, AT_WIDTH(uint32_t))
BOX(MkDoubleBox, WHOLE)
BOX(MkLiftBox, WHOLE)
BOX(MkDictBox, WHOLE)

/* ---- class boxes of Coercible, ~ and ~~.  Their one superclass is a
 * zero-width coercion, so an object is its descriptor alone.  The
 * constructor function takes that evidence as an argument that, like the
 * state token, counts toward its arity and passes nothing. */
#define CLASS_BOX(base)                                                         \
  CON_FN(base##_fn, base##_con, 0, )                                           \
  /* The superclass selector: evaluates the box; the coercion it yields has   \
   * no width, so nothing is read and nothing is returned. */                  \
  RT_ENTRY(base##_sel_fn) {                                                    \
    (void)rt_eval(R, a0);                                                      \
    return 0;                                                                  \
  }
CLASS_BOX(MkCoercible)
CLASS_BOX(EqHash)
CLASS_BOX(HEqHash)
