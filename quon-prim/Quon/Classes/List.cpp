// Quon.Classes: equality and lexicographic ordering of lists.
//
// One loop per relation walks the two lists cell by cell: evaluate xs, then
// ys, then compare the heads, and stop at the first pair that decides.  The
// element comparison is a policy: through the element's class record (the
// generic instances), or done in place for Int, Char and [Char].  Each
// element comparison returns before the next cell is looked at, so every
// loop runs in constant native stack and allocates nothing of its own; over
// evaluated lists it need not apply or evaluate anything either, so each
// cell passes a safe point (rt_poll: one load).
#include "Record.h"
#include "quon/prim.h"
#include "quon/rt/core.h"
#include "Quon/Classes/List.syms.h"

extern "C" RT_ENTRY(listOrdSuper_fn);

namespace {


// ---- element comparisons: x and y arrive unevaluated.

// Through the element record d: its == or compare, selected at the first
// pair (the record evaluated, then the field: an evaluated record and
// field give the same method for every later pair) and applied to every
// pair, by known calls when it is a function of two arguments.
struct ByRecord {
  rt_word d;
  struct Method {
    rt_word fn = 0;
    rt_fn code = nullptr;
    [[gnu::noinline]] void select(rt_regs *R, rt_word d, unsigned field) {
      fn = qc_method(R, d, field);
      code = rt_known_code(fn, 2);
    }
    rt_word apply(rt_regs *R, rt_word d, unsigned field, rt_word x, rt_word y) {
      if (__builtin_expect(!fn, 0)) select(R, d, field);
      return rt_eval(R, rt_known_call(R, 2, code, fn, x, y, 0, 0));
    }
  };
  Method eq_method = {}, compare_method = {};
  bool eq(rt_regs *R, rt_word x, rt_word y) {
    return qp_is_true(eq_method.apply(R, d, QP_EQ_EQ, x, y));
  }
  rt_word compare(rt_regs *R, rt_word x, rt_word y) {
    return compare_method.apply(R, d, QP_ORD_COMPARE, x, y);
  }
};

// Boxed machine words (Int signed, Char unsigned): x evaluated, then y.
template <class T>
struct ByWord {
  static void unbox(rt_regs *R, rt_word x, rt_word y, T *a, T *b) {
    *a = static_cast<T>(qp_word(rt_eval(R, x)));
    *b = static_cast<T>(qp_word(rt_eval(R, y)));
  }
  bool eq(rt_regs *R, rt_word x, rt_word y) const {
    T a, b;
    unbox(R, x, y, &a, &b);
    return a == b;
  }
  rt_word compare(rt_regs *R, rt_word x, rt_word y) const {
    T a, b;
    unbox(R, x, y, &a, &b);
    return a == b ? QC_EQ : a > b ? QC_GT : QC_LT;
  }
};
using ByInt = ByWord<int64_t>;
using ByChar = ByWord<uint64_t>;

// ---- the two loops.

template <class E>
bool list_eq(rt_regs *R, E e, rt_word xs, rt_word ys) {
  for (;;) {
    rt_poll(R);
    xs = rt_eval(R, xs);
    ys = rt_eval(R, ys);
    if (qp_is_nil(xs)) return qp_is_nil(ys);
    if (qp_is_nil(ys) || !e.eq(R, qp_cell_head(xs), qp_cell_head(ys))) return false;
    xs = qp_cell_tail(xs);
    ys = qp_cell_tail(ys);
  }
}

// The Ordering of xs against ys: the first element comparison that is not
// EQ, as the element gave it, or the order of the lengths.
template <class E>
rt_word list_compare(rt_regs *R, E e, rt_word xs, rt_word ys) {
  for (;;) {
    rt_poll(R);
    xs = rt_eval(R, xs);
    ys = rt_eval(R, ys);
    if (qp_is_nil(xs)) return qp_is_nil(ys) ? QC_EQ : QC_LT;
    if (qp_is_nil(ys)) return QC_GT;
    rt_word r = e.compare(R, qp_cell_head(xs), qp_cell_head(ys));
    if (qp_ordering_sign(r) != 0) return r;
    xs = qp_cell_tail(xs);
    ys = qp_cell_tail(ys);
  }
}

// Character lists as elements of [[Char]].
struct ByCharList {
  bool eq(rt_regs *R, rt_word x, rt_word y) const { return list_eq(R, ByChar{}, x, y); }
  rt_word compare(rt_regs *R, rt_word x, rt_word y) const {
    return list_compare(R, ByChar{}, x, y);
  }
};

// ---- the methods.  Every ordering method but == and /= is one compare;
// < and >= compare ys with xs.  max and min answer an operand itself,
// evaluated by the comparison.

bool greater(rt_word ordering) { return qp_ordering_sign(ordering) > 0; }

template <class E>
struct Methods {
  static rt_word eq(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return Bool_tbl[list_eq(R, e, xs, ys)];
  }
  static rt_word ne(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return Bool_tbl[!list_eq(R, e, xs, ys)];
  }
  static rt_word compare(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return list_compare(R, e, xs, ys);
  }
  static rt_word lt(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return Bool_tbl[greater(list_compare(R, e, ys, xs))];
  }
  static rt_word le(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return Bool_tbl[!greater(list_compare(R, e, xs, ys))];
  }
  static rt_word gt(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return Bool_tbl[greater(list_compare(R, e, xs, ys))];
  }
  static rt_word max(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return rt_eval(R, greater(list_compare(R, e, xs, ys)) ? xs : ys);
  }
  static rt_word min(rt_regs *R, const E &e, rt_word xs, rt_word ys) {
    return rt_eval(R, greater(list_compare(R, e, xs, ys)) ? ys : xs);
  }
};

// A function of two lists with the element record bound, and the suspended
// computation that yields it: the fields of the records that the instance
// functions build.  The element record is the only free variable of both.
enum { ELEMENT_RECORD };
rt_word bind(rt_regs *R, const rt_info &code, rt_word d) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  o->info = RT_DESC(code);
  o->ccs = R->cur_ccs;
  o->p[ELEMENT_RECORD] = d;
  return rt_ref(o, code.ptag);
}
rt_word suspend(rt_regs *R, const rt_info &code, rt_word d) {
  rt_thunk_obj *o = reinterpret_cast<rt_thunk_obj *>(rt_alloc(R, RT_HDR_WORDS + 2));
  o->info = RT_DESC(code);
  o->ccs = R->cur_ccs;
  o->state = 0;
  o->fv[ELEMENT_RECORD] = d;
  return rt_ref(o, 0);
}
rt_word bound_record(rt_word self) { return rt_obj_of(self)->p[ELEMENT_RECORD]; }
rt_word suspended_record(rt_word self) { return rt_thunk_of(self)->fv[ELEMENT_RECORD]; }
constexpr rt_info bound_info(rt_fn code, const char *name) {
  return {code, name, "pp", 1, 0, RT_FUN, RT_FUN_PTAG(2), 2, 0, 0};
}
constexpr rt_info suspended_info(rt_fn code, const char *name) {
  return {code, name, nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};
}

}  // namespace

// ---- exported methods.  Generic: a0 the element record, a1 xs, a2 ys;
// specialised: a0 xs, a1 ys.

#define GENERIC(base, m)                                                        \
  extern "C" RT_ENTRY(base##_fn) {                                             \
    return Methods<ByRecord>::m(R, ByRecord{a0}, a1, a2);                      \
  }
GENERIC(listEq, eq)
GENERIC(listNe, ne)
GENERIC(listCompare, compare)
GENERIC(listLt, lt)
GENERIC(listLe, le)
GENERIC(listGt, gt)
GENERIC(listMax, max)
GENERIC(listMin, min)

#define SPECIALISED_METHOD(base, E, m)                                          \
  extern "C" RT_ENTRY(base##_fn) {                                             \
    return Methods<E>::m(R, E{}, a0, a1);                                      \
  }
#define SPECIALISED(T, E)                                                       \
  SPECIALISED_METHOD(T##Eq, E, eq)                                             \
  SPECIALISED_METHOD(T##Ne, E, ne)                                             \
  SPECIALISED_METHOD(T##Compare, E, compare)                                   \
  SPECIALISED_METHOD(T##Lt, E, lt)                                             \
  SPECIALISED_METHOD(T##Le, E, le)                                             \
  SPECIALISED_METHOD(T##Gt, E, gt)                                             \
  SPECIALISED_METHOD(T##Max, E, max)                                           \
  SPECIALISED_METHOD(T##Min, E, min)                                           \
  extern "C" RT_ENTRY(T##Ge_fn) { /* xs >= ys is ys <= xs */                    \
    [[clang::musttail]] return T##Le_fn(R, self, a1, a0, a2, a3);              \
  }
SPECIALISED(ints, ByInt)
SPECIALISED(chars, ByChar)
SPECIALISED(strings, ByCharList)

// ---- the fields of the records built by the instance functions.

namespace {

#define BOUND(base, name)                                                       \
  RT_ENTRY(base##_bound) {                                                     \
    [[clang::musttail]] return base##_fn(R, self, bound_record(self), a0, a1, 0);  \
  }                                                                            \
  constexpr rt_info base##_bound_info = bound_info(base##_bound, QC_NAME(name)); \
  RT_ENTRY(base##_suspended) {                                                 \
    return bind(R, base##_bound_info, suspended_record(self));                \
  }                                                                            \
  constexpr rt_info base##_suspended_info = suspended_info(base##_suspended, QC_NAME(name));
BOUND(listEq, "eqList bound")
BOUND(listNe, "neList bound")
BOUND(listCompare, "compareList bound")
BOUND(listLt, "ltList bound")
BOUND(listLe, "leList bound")
BOUND(listGt, "gtList bound")
BOUND(listMax, "maxList bound")
BOUND(listMin, "minList bound")

// The generic >= exists only in records: xs >= ys is ys <= xs.
RT_ENTRY(listGe_bound) {
  [[clang::musttail]] return listLe_fn(R, self, bound_record(self), a1, a0, 0);
}
constexpr rt_info listGe_bound_info = bound_info(listGe_bound, QC_NAME("geList bound"));

// The Eq field of a built Ord record: the superclass function on d.
RT_ENTRY(listOrdSuper_suspended) {
  [[clang::musttail]] return listOrdSuper_fn(R, self, suspended_record(self), 0, 0, 0);
}
constexpr rt_info listOrdSuper_suspended_info =
    suspended_info(listOrdSuper_suspended, QC_NAME("$p0Ord@[] suspended"));

rt_word eq_record(rt_regs *R, rt_word d) {
  return qc_new_eq(R, suspend(R, listEq_suspended_info, d), suspend(R, listNe_suspended_info, d));
}

}  // namespace

// ---- instance functions: a fresh record on every call; nothing, not even
// the element record, is evaluated.

extern "C" RT_ENTRY(listEqInstance_fn) {
  return eq_record(R, a0);
}

extern "C" RT_ENTRY(listOrdInstance_fn) {
  const rt_word d = a0;
  rt_word f[QP_ORD_FIELDS];
  f[QP_ORD_EQREC] = suspend(R, listOrdSuper_suspended_info, d);
  f[QP_ORD_COMPARE] = suspend(R, listCompare_suspended_info, d);
  f[QP_ORD_LT] = suspend(R, listLt_suspended_info, d);
  f[QP_ORD_LE] = suspend(R, listLe_suspended_info, d);
  f[QP_ORD_GT] = suspend(R, listGt_suspended_info, d);
  f[QP_ORD_GE] = bind(R, listGe_bound_info, d);
  f[QP_ORD_MAX] = suspend(R, listMax_suspended_info, d);
  f[QP_ORD_MIN] = suspend(R, listMin_suspended_info, d);
  return qc_new_ord(R, f);
}

// The Eq record of lists from the element Ord record: the element's Eq
// record is taken out of d as the superclass selector does.
extern "C" RT_ENTRY(listOrdSuper_fn) {
  return eq_record(R, qc_method(R, a0, QP_ORD_EQREC));
}
