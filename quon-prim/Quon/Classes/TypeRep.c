/* Quon.Classes: equality and ordering of type constructors (by fingerprint
 * alone), equality of names (static names by the identity of their bytes,
 * others by text) and of modules (package name, then module name). */
#include "Record.h"
#include "Quon/Classes/TypeRep.syms.h"

#define BOOL(c) ((c) ? QC_TRUE : QC_FALSE)

/* ---- TyCon: the fingerprint words are payload words 3 and 4, after the
 * module, name and kind references; nothing else of the record is read. */
static int fp_compare(rt_word x, rt_word y) {
  uint64_t x1 = rt_field(x, 3), y1 = rt_field(y, 3);
  if (x1 != y1) return x1 < y1 ? -1 : 1;
  uint64_t x2 = rt_field(x, 4), y2 = rt_field(y, 4);
  return x2 == y2 ? 0 : x2 < y2 ? -1 : 1;
}


/* Operands evaluated x first, or y first where the method says so; c is
 * the comparison of x's fingerprint with y's. */
#define TYCON_METHOD(base, y_first, result)                                     \
  RT_ENTRY(base##_fn) {                                                        \
    (void)self, (void)a2, (void)a3;                                            \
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
  return rt_con_tag(charsEq_fn(R, 0, xs, ys, 0, 0)) == 1;
}

static rt_word unpacked(rt_regs *R, rt_word name) { return unpack_fn(R, 0, rt_field(name, 0), 0, 0, 0); }

static int trname_eq(rt_regs *R, rt_word x, rt_word y) {
  x = rt_eval(R, x);
  y = rt_eval(R, y);
  int xs = rt_con_tag(x) == 0, ys = rt_con_tag(y) == 0; /* TrNameS */
  if (xs && ys) return rt_field(x, 0) == rt_field(y, 0);
  if (!xs && !ys) return charlist_eq(R, rt_field(x, 0), rt_field(y, 0));
  if (xs) return charlist_eq(R, unpacked(R, x), rt_field(y, 0));
  return charlist_eq(R, rt_field(x, 0), unpacked(R, y));
}

/* ---- Module: package names first; the module names are looked at only
 * when the packages are equal. */
static int module_eq(rt_regs *R, rt_word x, rt_word y) {
  x = rt_eval(R, x);
  y = rt_eval(R, y);
  return trname_eq(R, rt_field(x, 0), rt_field(y, 0)) && trname_eq(R, rt_field(x, 1), rt_field(y, 1));
}

#define EQ_METHODS(T, equal)                                                       \
  RT_ENTRY(eq##T##_fn) {                                                       \
    (void)self, (void)a2, (void)a3;                                            \
    return BOOL(equal(R, a0, a1));                                                \
  }                                                                            \
  RT_ENTRY(ne##T##_fn) {                                                       \
    (void)self, (void)a2, (void)a3;                                            \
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
