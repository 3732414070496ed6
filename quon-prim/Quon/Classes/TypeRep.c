/* Quon.Classes: equality and ordering of type constructors (by fingerprint
 * alone), equality of names (static names by the identity of their bytes,
 * others by text) and of modules (package name, then module name). */
#include "quon/rt.h"
#include "Quon/Classes/TypeRep.syms.h"
#include "Quon/Types.syms.h"

extern const rt_word Bool_tbl[2], Ordering_tbl[3];

#define Q(name) "quon-prim:Quon.Classes." name
#define BOOL(c) (Bool_tbl[(c) ? 1 : 0])

/* ---- TyCon: the fingerprint words are payload words 3 and 4, after the
 * module, name and kind references; nothing else of the record is read. */
static int fp_compare(rt_word x, rt_word y) {
  uint64_t x1 = rt_field(x, 3), y1 = rt_field(y, 3);
  if (x1 != y1) return x1 < y1 ? -1 : 1;
  uint64_t x2 = rt_field(x, 4), y2 = rt_field(y, 4);
  return x2 == y2 ? 0 : x2 < y2 ? -1 : 1;
}

/* Operands evaluated x first, or y first where the method says so. */
#define TYCON_METHOD(base, name, y_first, result)                               \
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
    (void)c;                                                                   \
    return result;                                                             \
  }                                                                            \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), "pp", 2, 0);                    \
  RT_STATIC0(base##_val, base##_info);

TYCON_METHOD(eqTyCon, "eqTyCon", 0, BOOL(c == 0))
TYCON_METHOD(neTyCon, "neTyCon", 0, BOOL(c != 0))
TYCON_METHOD(compareTyCon, "compareTyCon", 0, Ordering_tbl[c + 1])
TYCON_METHOD(ltTyCon, "ltTyCon", 1, BOOL(c < 0))
TYCON_METHOD(leTyCon, "leTyCon", 0, BOOL(c <= 0))
TYCON_METHOD(gtTyCon, "gtTyCon", 0, BOOL(c > 0))
TYCON_METHOD(geTyCon, "geTyCon", 1, BOOL(c >= 0))
TYCON_METHOD(maxTyCon, "maxTyCon", 0, c > 0 ? x : y)
TYCON_METHOD(minTyCon, "minTyCon", 0, c > 0 ? y : x)

/* ---- TrName */

/* Character-list equality: per pair of cells, xs, then ys, then the head
 * of xs, then the head of ys; equal code points. */
static int charlist_eq(rt_regs *R, rt_word xs, rt_word ys) {
  for (;;) {
    xs = rt_eval(R, xs);
    ys = rt_eval(R, ys);
    int xnil = rt_con_tag(xs) == 0, ynil = rt_con_tag(ys) == 0;
    if (xnil || ynil) return xnil && ynil;
    rt_word x = rt_eval(R, rt_field(xs, 0));
    rt_word y = rt_eval(R, rt_field(ys, 0));
    if (rt_field(x, 0) != rt_field(y, 0)) return 0;
    xs = rt_field(xs, 1);
    ys = rt_field(ys, 1);
  }
}

/* A static name against a character list, with the outcome and the
 * evaluations of the list equality above applied to the bytes' characters
 * (one per byte, unsigned) and the list, whichever side the static name is
 * on: the static side's cells and heads cannot fail and have no effect, so
 * the list's cell, then its head, are evaluated per pair either way, and
 * no list is built from the bytes. */
static int bytes_charlist_eq(rt_regs *R, const unsigned char *s, rt_word ys) {
  for (;; s++) {
    ys = rt_eval(R, ys);
    int ynil = rt_con_tag(ys) == 0;
    if (*s == 0 || ynil) return *s == 0 && ynil;
    rt_word y = rt_eval(R, rt_field(ys, 0));
    if (rt_field(y, 0) != *s) return 0;
    ys = rt_field(ys, 1);
  }
}

static int trname_eq(rt_regs *R, rt_word x, rt_word y) {
  x = rt_eval(R, x);
  y = rt_eval(R, y);
  int xs = rt_con_tag(x) == 0, ys = rt_con_tag(y) == 0; /* TrNameS */
  if (xs && ys) return rt_field(x, 0) == rt_field(y, 0);
  if (!xs && !ys) return charlist_eq(R, rt_field(x, 0), rt_field(y, 0));
  if (xs) return bytes_charlist_eq(R, (const unsigned char *)rt_field(x, 0), rt_field(y, 0));
  return bytes_charlist_eq(R, (const unsigned char *)rt_field(y, 0), rt_field(x, 0));
}

#define NAME_METHOD(base, name, result)                                         \
  RT_ENTRY(base##_fn) {                                                        \
    (void)self, (void)a2, (void)a3;                                            \
    return result;                                                             \
  }                                                                            \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), "pp", 2, 0);                    \
  RT_STATIC0(base##_val, base##_info);

NAME_METHOD(eqTrName, "eqTrName", BOOL(trname_eq(R, a0, a1)))
NAME_METHOD(neTrName, "neTrName", BOOL(!trname_eq(R, a0, a1)))

/* ---- Module: package names first; the module names are looked at only
 * when the packages are equal. */
static int module_eq(rt_regs *R, rt_word x, rt_word y) {
  x = rt_eval(R, x);
  y = rt_eval(R, y);
  return trname_eq(R, rt_field(x, 0), rt_field(y, 0)) && trname_eq(R, rt_field(x, 1), rt_field(y, 1));
}

NAME_METHOD(eqModule, "eqModule", BOOL(module_eq(R, a0, a1)))
NAME_METHOD(neModule, "neModule", BOOL(!module_eq(R, a0, a1)))
