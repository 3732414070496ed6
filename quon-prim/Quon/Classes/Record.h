/*
 * Quon.Classes: the layout of the Eq and Ord class records, shared by every
 * file that builds, fills or reads them (C static data and C++ code); the
 * field indices are quon/prim.h's (QP_EQ_*, QP_ORD_*).
 *
 *   Eq record   C:Eq, tag 0 (tag bits 1)    Ord record   C:Ord, tag 0 (tag bits 1)
 *     p[0]  ==                                p[0]  the Eq record of the type
 *     p[1]  /=                                p[1]  compare
 *                                             p[2]  <      p[3]  <=
 *                                             p[4]  >      p[5]  >=
 *                                             p[6]  max    p[7]  min
 *
 * A method field holds a function of two operands, evaluated or still
 * suspended; the selectors evaluate the record, then the field.  In static
 * records every method field is an evaluated reference with tag bits 2 (the
 * arity) and the Eq field of an Ord record one with tag bits 1.
 */
#ifndef QUON_CLASSES_RECORD_H
#define QUON_CLASSES_RECORD_H

#include "quon/export.h"
#include "quon/rt/core.h"
#include "quon/prim.h"
#include "Quon/Classes.syms.h"
#include "Quon/Types.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results are the static values of Quon.Types. */
#define QC_FALSE (Bool_tbl[0])
#define QC_TRUE (Bool_tbl[1])
#define QC_LT (Ordering_tbl[0])
#define QC_EQ (Ordering_tbl[1])
#define QC_GT (Ordering_tbl[2])

/* The tag of an evaluated Bool or Ordering (types of at most 7 constructors). */
static inline unsigned qc_tag(rt_word evaluated) { return rt_tag_bits(evaluated) - 1; }

/* Field k of a class record, as the selectors take it: the record is
 * evaluated first, then the field. */
static inline rt_word qc_method(rt_regs *R, rt_word record, unsigned k) {
  return rt_eval(R, rt_field(rt_eval(R, record), k));
}

/* Fresh records holding their fields as given, unevaluated. */
static inline rt_word qc_new_eq(rt_regs *R, rt_word eq, rt_word ne) {
  rt_word f[QP_EQ_FIELDS] = {eq, ne};
  return rt_con(R, &EqRecord_con, f, QP_EQ_FIELDS);
}
static inline rt_word qc_new_ord(rt_regs *R, const rt_word fields[QP_ORD_FIELDS]) {
  return rt_con(R, &OrdRecord_con, fields, QP_ORD_FIELDS);
}

/* Static data (C only: tagged addresses are not C++ constant expressions).
 * The methods are static function values of two arguments. */
#define QC_NAME(name) "quon-prim:Quon.Classes." name
#define QC_FN2(val) RT_SREF(val, 2)
#define QC_EQ_RECORD(sym, eq, ne)                                               \
  rt_obj sym = {RT_DESC(EqRecord_con), RT_CCS_DONT_CARE, {QC_FN2(eq), QC_FN2(ne)}}
#define QC_ORD_RECORD(sym, eqrec, cmp, lt, le, gt, ge, max, min)                \
  rt_obj sym = {RT_DESC(OrdRecord_con), RT_CCS_DONT_CARE,                       \
                {RT_SREF(eqrec, 1), QC_FN2(cmp), QC_FN2(lt), QC_FN2(le),        \
                 QC_FN2(gt), QC_FN2(ge), QC_FN2(max), QC_FN2(min)}}

#ifdef __cplusplus
}
#endif

#endif
