/*
 * quon/prim.h -- quon-prim's values for the other libraries and for C
 * programs: the static values and descriptors of Quon.Types, Quon.Tuple and
 * Quon.Classes (declared from their tables, every name prefixed qp_), the
 * tag bits their evaluated references carry, typed accessors, and the field
 * indices of the class records.
 *
 * Accessors that read take an evaluated reference (rt_eval first); those
 * that build allocate in the collected heap.
 */
#ifndef QUON_PRIM_H
#define QUON_PRIM_H

#include "quon/export.h"
#include "quon/prim-decls.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tag bits of evaluated references (constructor tag + 1). */
enum qp_tag {
  QP_FALSE = 1, QP_TRUE = 2,          /* Bool */
  QP_NIL = 1, QP_CONS = 2,            /* lists */
  QP_LT = 1, QP_EQ = 2, QP_GT = 3,    /* Ordering */
  QP_UNIT = 1, QP_TUPLE = 1, QP_BOX = 1,
  QP_RECORD = 1                       /* class records: one constructor */
};

/* Fields of the class records of Quon.Classes. */
enum qp_eq_field { QP_EQ_EQ, QP_EQ_NE, QP_EQ_FIELDS };
enum qp_ord_field {
  QP_ORD_EQREC, QP_ORD_COMPARE, QP_ORD_LT, QP_ORD_LE, QP_ORD_GT, QP_ORD_GE, QP_ORD_MAX,
  QP_ORD_MIN, QP_ORD_FIELDS
};

/* Fields of the type representations of Quon.Types: references first.
 * TyCon: its module, name and kind, the two words of its fingerprint (the
 * first the more significant) and the number of its kind variables.
 * Module: package name, module name (TrNames).  TrName: one field, the
 * address of static bytes (TrNameS) or a character list (TrNameD). */
enum qp_tycon_field {
  QP_TYCON_MODULE, QP_TYCON_NAME, QP_TYCON_KIND, QP_TYCON_FINGERPRINT_HIGH, QP_TYCON_FINGERPRINT_LOW,
  QP_TYCON_KIND_VARS, QP_TYCON_FIELDS
};
enum qp_module_field { QP_MODULE_PACKAGE, QP_MODULE_NAME, QP_MODULE_FIELDS };
enum qp_trname_field { QP_TRNAME_TEXT };
enum qp_trname_tag { QP_TRNAME_S = 1, QP_TRNAME_D = 2 };

/* The constructor index of an evaluated value of a type with at most six
 * constructors (Bool, lists, Ordering, tuples, boxes, Maybe-like sums):
 * its tag bits less one. */
static inline unsigned qp_con_index(rt_word evaluated) { return rt_tag_bits(evaluated) - 1; }

/* () */
static inline rt_word qp_unit(void) { return rt_ref(&qp_Unit_val, QP_UNIT); }

/* Bool */
static inline rt_word qp_bool(int b) { return rt_ref(b ? &qp_True_val : &qp_False_val, b ? QP_TRUE : QP_FALSE); }
static inline rt_word qp_true(void) { return qp_bool(1); }
static inline rt_word qp_false(void) { return qp_bool(0); }
static inline int qp_is_true(rt_word evaluated) { return rt_tag_bits(evaluated) == QP_TRUE; }

/* Ordering: of the sign of c, and back. */
static inline rt_word qp_ordering(int c) {
  return c < 0 ? rt_ref(&qp_LT_val, QP_LT) : c == 0 ? rt_ref(&qp_EQ_val, QP_EQ) : rt_ref(&qp_GT_val, QP_GT);
}
static inline int qp_ordering_sign(rt_word evaluated) { return (int)rt_tag_bits(evaluated) - QP_EQ; }

/* A constructor of two reference fields, built inline: list cells and
 * pairs are built in loops (reversals, unpacking) where a call to the
 * general builder would cost more than the object. */
static inline rt_word qp_con2(rt_regs *R, const rt_info *con, unsigned tag_bits, rt_word a, rt_word b) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 2);
  o->info = RT_DESC(*con);
  o->ccs = R->cur_ccs;
  o->p[0] = a;
  o->p[1] = b;
  return rt_ref(o, tag_bits);
}

/* Lists. */
static inline rt_word qp_nil(void) { return rt_ref(&qp_Nil_val, QP_NIL); }
static inline int qp_is_nil(rt_word evaluated) { return rt_tag_bits(evaluated) == QP_NIL; }
static inline int qp_is_cons(rt_word evaluated) { return rt_tag_bits(evaluated) == QP_CONS; }
static inline rt_word qp_cons(rt_regs *R, rt_word head, rt_word tail) {
  return qp_con2(R, &qp_Cons_con, QP_CONS, head, tail);
}
enum qp_cons_field { QP_HEAD, QP_TAIL };
static inline rt_word qp_head(rt_word cons) { return rt_field(cons, QP_HEAD); }
static inline rt_word qp_tail(rt_word cons) { return rt_field(cons, QP_TAIL); }
/* The same of a cons cell known to be evaluated (its tag bits QP_CONS, as
 * rt_eval gives it): a load at a constant offset from the reference, with
 * no masking, so that a walk's step from cell to cell is one load. */
static inline rt_word qp_cell_head(rt_word cell) {
  return ((const rt_obj *)(cell - QP_CONS))->p[QP_HEAD];
}
static inline rt_word qp_cell_tail(rt_word cell) {
  return ((const rt_obj *)(cell - QP_CONS))->p[QP_TAIL];
}

/* Tuples of 2 to 7 fields, and their components. */
static inline rt_word qp_tuple(rt_regs *R, const rt_word *fields, size_t n) {
  static const rt_info *const con[8] = {0, 0, &qp_Tuple2_con, &qp_Tuple3_con, &qp_Tuple4_con,
                                        &qp_Tuple5_con, &qp_Tuple6_con, &qp_Tuple7_con};
  return rt_con(R, con[n], fields, n);
}
static inline rt_word qp_pair(rt_regs *R, rt_word a, rt_word b) {
  return qp_con2(R, &qp_Tuple2_con, QP_TUPLE, a, b);
}
static inline rt_word qp_component(rt_word tuple, unsigned i) { return rt_field(tuple, i); }
/* A pair's components by name (also the indices of its fields). */
enum qp_pair_field { QP_FST, QP_SND };
static inline rt_word qp_fst(rt_word pair) { return rt_field(pair, QP_FST); }
static inline rt_word qp_snd(rt_word pair) { return rt_field(pair, QP_SND); }

/* Boxes: Int, Word, Char, Double, Float.  The payload is one word, the
 * box's only field. */
enum qp_box_field { QP_PAYLOAD };
static inline rt_word qp_box(rt_regs *R, const rt_info *con, rt_word payload) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  o->info = RT_DESC(*con);
  o->ccs = R->cur_ccs;
  o->p[QP_PAYLOAD] = payload;
  return rt_ref(o, QP_BOX);
}
static inline rt_word qp_box_int(rt_regs *R, int64_t i) { return qp_box(R, &qp_I_con, (rt_word)i); }
static inline rt_word qp_box_word(rt_regs *R, uint64_t w) { return qp_box(R, &qp_W_con, (rt_word)w); }
static inline rt_word qp_box_char(rt_regs *R, uint32_t c) { return qp_box(R, &qp_C_con, c); }
static inline rt_word qp_box_double(rt_regs *R, double d) { return qp_box(R, &qp_D_con, rt_double_w(d)); }
static inline rt_word qp_box_float(rt_regs *R, float f) { return qp_box(R, &qp_F_con, rt_float_w(f)); }
static inline int64_t qp_int(rt_word box) { return (int64_t)rt_field(box, QP_PAYLOAD); }
static inline uint64_t qp_word(rt_word box) { return rt_field(box, QP_PAYLOAD); }
static inline uint32_t qp_char(rt_word box) { return (uint32_t)rt_field(box, QP_PAYLOAD); }
static inline double qp_double(rt_word box) { return rt_w_double(rt_field(box, QP_PAYLOAD)); }
static inline float qp_float(rt_word box) { return rt_w_float(rt_field(box, QP_PAYLOAD)); }

#ifdef __cplusplus
}
#endif

#endif
