/* Quon.Classes: equality and ordering of type constructors (by fingerprint
 * alone), equality of names (static names by the identity of their bytes,
 * others by text) and of modules (package name, then module name). */
#include "Record.h"
#include "quon/prim.h"
#include "quon/rt/core.h"
#include "Quon/Classes/TypeRep.syms.h"

#define BOOL(c) ((c) ? QC_TRUE : QC_FALSE)

/* ---- TyCon: by the fingerprint words alone; nothing else of the record is
 * read. */
static int fp_compare(rt_word x, rt_word y) {
  uint64_t x1 = rt_field(x, QP_TYCON_FINGERPRINT_HIGH), y1 = rt_field(y, QP_TYCON_FINGERPRINT_HIGH);
  if (x1 != y1) return x1 < y1 ? -1 : 1;
  uint64_t x2 = rt_field(x, QP_TYCON_FINGERPRINT_LOW), y2 = rt_field(y, QP_TYCON_FINGERPRINT_LOW);
  return x2 == y2 ? 0 : x2 < y2 ? -1 : 1;
}


/* Operands evaluated x first, or y first where the method says so; c is
 * the comparison of x's fingerprint with y's. */
#define TYCON_METHOD(base, y_first, result)                                     \
  RT_ENTRY(base##_fn) {                                                        \
    rt_word x, y;                                                              \
    if (y_first) {                                                             \
      y = rt_eval(R, a1);                                                      \
      x = rt_eval(R, a0);                                                      \
    } else {                                                                   \
      x = rt_eval(R, a0);                                                      \
      y = rt_eval(R, a1);                                                      \
    }                                                                          \
    int c = fp_compare(x, y);                                                  \
    return result;                                                             \
  }

TYCON_METHOD(eqTyCon, 0, BOOL(c == 0))
TYCON_METHOD(neTyCon, 0, BOOL(c != 0))
TYCON_METHOD(compareTyCon, 0, (c < 0 ? QC_LT : c == 0 ? QC_EQ : QC_GT))
TYCON_METHOD(ltTyCon, 1, BOOL(c < 0))
TYCON_METHOD(leTyCon, 0, BOOL(c <= 0))
TYCON_METHOD(gtTyCon, 0, BOOL(c > 0))
TYCON_METHOD(geTyCon, 1, BOOL(c >= 0))
TYCON_METHOD(maxTyCon, 0, c > 0 ? x : y)
TYCON_METHOD(minTyCon, 0, c > 0 ? y : x)

/* ---- TrName */

/* Names that are text are compared as character lists, with the list
 * equality of the [Char] instance; a static name meeting a list is first
 * unpacked, one character per byte. */
#include "Quon/CString.syms.h"
#include "Quon/Classes/List.syms.h"
extern RT_ENTRY(unpack_fn);  /* unpackCString# */
extern RT_ENTRY(charsEq_fn); /* eqListChar */

static int charlist_eq(rt_regs *R, rt_word xs, rt_word ys) {
  return qp_is_true(charsEq_fn(R, 0, xs, ys, 0, 0));
}

static rt_word text(rt_word name) { return rt_field(name, QP_TRNAME_TEXT); }
static rt_word unpacked(rt_regs *R, rt_word name) { return unpack_fn(R, 0, text(name), 0, 0, 0); }

static int trname_eq(rt_regs *R, rt_word x, rt_word y) {
  x = rt_eval(R, x);
  y = rt_eval(R, y);
  int xs = rt_tag_bits(x) == QP_TRNAME_S, ys = rt_tag_bits(y) == QP_TRNAME_S;
  if (xs && ys) return text(x) == text(y);
  if (!xs && !ys) return charlist_eq(R, text(x), text(y));
  if (xs) return charlist_eq(R, unpacked(R, x), text(y));
  return charlist_eq(R, text(x), unpacked(R, y));
}

/* ---- Module: package names first; the module names are looked at only
 * when the packages are equal. */
static int module_eq(rt_regs *R, rt_word x, rt_word y) {
  x = rt_eval(R, x);
  y = rt_eval(R, y);
  return trname_eq(R, rt_field(x, QP_MODULE_PACKAGE), rt_field(y, QP_MODULE_PACKAGE)) &&
         trname_eq(R, rt_field(x, QP_MODULE_NAME), rt_field(y, QP_MODULE_NAME));
}

#define EQ_METHODS(T, equal)                                                       \
  RT_ENTRY(eq##T##_fn) {                                                       \
    return BOOL(equal(R, a0, a1));                                                \
  }                                                                            \
  RT_ENTRY(ne##T##_fn) {                                                       \
    return BOOL(!equal(R, a0, a1));                                               \
  }

EQ_METHODS(TrName, trname_eq)
EQ_METHODS(Module, module_eq)

/* ---- the static instance records */
QC_EQ_RECORD(EqTyCon_val, eqTyCon_val, neTyCon_val);
QC_ORD_RECORD(OrdTyCon_val, EqTyCon_val, compareTyCon_val, ltTyCon_val, leTyCon_val, gtTyCon_val,
              geTyCon_val, maxTyCon_val, minTyCon_val);
QC_EQ_RECORD(EqTrName_val, eqTrName_val, neTrName_val);
QC_EQ_RECORD(EqModule_val, eqModule_val, neModule_val);
