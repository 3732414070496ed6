/*
 * Control.Concurrent.Kyrn.TArray: a mutable array whose every slot is a
 * transactional cell of its own.
 *   TArray   lower bound, upper bound, the frozen Array# of cells (slot k
 *            holds the element of the k-th index, from 0), then the count
 *            as a machine integer
 * It is used through the array library's mutable-array class: in Kyrn its
 * reads and writes join the caller's transaction; in IO a read takes the
 * committed value and a write is a transaction of its own.
 */
#include "kyrn/support.h"
#include "quon/array.h"
#include "quon/internal-ix.h"
#include "quon/internal-monad-records.h"
#include "kyrn/callstack.h"
#include "Control/Concurrent/Kyrn/TArray.syms.h"
#include "quon/rt/array.h"
#include "quon/rt/stm.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn.TArray." name

enum { LOWER, UPPER, CELLS, COUNT, TARRAY_FIELDS };

static rt_word tarray(rt_regs *R, rt_word lower, rt_word upper, rt_word cells, rt_word n) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + TARRAY_FIELDS);
  o->info = RT_DESC(TArray_con);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[LOWER] = lower;
  o->p[UPPER] = upper;
  o->p[CELLS] = cells;
  o->p[COUNT] = n;
  return rt_ref(o, 1);
}
static rt_word cell_at(rt_word array, rt_word slot) { return rt_array_elems(rt_field(array, CELLS))[slot]; }

/* The wrapper takes the count boxed and evaluates the lower bound, the
 * upper bound, then the count; the plain constructor takes it unboxed. */
RT_ENTRY(wrapTArray_fn) {
  rt_word lower = rt_eval(R, a0), upper = rt_eval(R, a1), n = (rt_word)qp_int(rt_eval(R, a2));
  return tarray(R, lower, upper, a3, n);
}
RT_ENTRY(TArray_fn) {
  rt_word lower = rt_eval(R, a0), upper = rt_eval(R, a1);
  return tarray(R, lower, upper, a3, a2);
}

/* The suspended construction newTArray# returns. */
enum { BUILD_LOWER, BUILD_UPPER, BUILD_CELLS, BUILD_FVS };
static RT_ENTRY(construct_fn) {
  rt_word lower = rt_eval(R, ky_thunk_fv(self, BUILD_LOWER));
  rt_word upper = rt_eval(R, ky_thunk_fv(self, BUILD_UPPER));
  rt_word cells = ky_thunk_fv(self, BUILD_CELLS);
  return tarray(R, lower, upper, cells, rt_array_count(cells));
}
static KY_THUNK_INFO(construct_info, construct_fn, Q("newTArray#.array"), BUILD_FVS);

/* A negative range size: the array library's error, with its call stack. */
QI_LITERAL(arrayPackage, "array-0.5.8.0-5ba9")
QI_LITERAL(arrayModule, "Data.Array.Base")
QI_LITERAL(arrayFile, "libraries/array/Data/Array/Base")
QI_LITERAL(errorName, "error")
QI_LITERAL(negativeRangeMessage, "Negative range size")
QI_CALL_STACK(static, negativeRangeStack, errorName, arrayPackage, arrayModule, arrayFile, 98, 40, 45)
QI_ERROR_CONSTANT(negRange, negativeRangeMessage, negativeRangeStack)

/* The same code serves both monads: in Kyrn the cells are made within the
 * transaction, in IO outside one. */
static rt_word new_tarray(rt_regs *R, rt_word ix, rt_word bounds, rt_word v) {
  bounds = rt_eval(R, bounds);
  ix = rt_eval(R, ix);
  rt_word lower = qp_fst(bounds), upper = qp_snd(bounds);
  rt_word range_size = rt_eval(R, rt_field(ix, QI_IX_RANGESIZE));
  rt_word n_boxed = rt_eval(R, rt_ap1(R, range_size, qp_pair(R, lower, upper), 0, 0, 0));
  int64_t n = qp_int(n_boxed);
  if (n < 0) rt_eval(R, rt_ref(&negRange_val, 0));
  rt_word cells = rt_newArray(R, (rt_word)n, v, 0, 0, 0);
  /* Each store by the write protocol: a collection while the cells are
   * made may leave the array old, and it reads only its dirty cards. */
  for (int64_t k = 0; k < n; k++) rt_array_store(R, cells, (rt_word)k, ky_new(R, v));
  rt_obj_of(cells)->info = RT_DESC(rt_MUT_ARR_PTRS_FROZEN_DIRTY_info);
  rt_word fv[BUILD_FVS] = {[BUILD_LOWER] = lower, [BUILD_UPPER] = upper, [BUILD_CELLS] = cells};
  return rt_thunk(R, &construct_info, fv, BUILD_FVS);
}
RT_ENTRY(newTArrayH_fn) { return new_tarray(R, a0, a1, a2); }
RT_ENTRY(newTArrayBottomH_fn) {
  return new_tarray(R, a0, a1, rt_ref(&arrEleBottom_val, 0));
}

RT_ENTRY(getBoundsTArray_fn) {
  rt_word a = rt_eval(R, a1);
  return qp_pair(R, rt_field(a, LOWER), rt_field(a, UPPER));
}
RT_ENTRY(getNumElementsTArray_fn) {
  rt_word n = rt_field(rt_eval(R, a1), COUNT);
  return rt_con(R, &qp_I_con, &n, 1);
}

/* Reads and writes: the array is evaluated, then the slot number. */
#define ARRAY_AND_SLOT                                                          \
  rt_word array = rt_eval(R, a1);                                              \
  rt_word cell = cell_at(array, (rt_word)qp_int(rt_eval(R, a2)))

RT_ENTRY(unsafeReadTArrayKyrn_fn) {
  ARRAY_AND_SLOT;
  return ky_read(R, cell);
}
RT_ENTRY(unsafeWriteTArrayKyrn_fn) {
  rt_word v = a3;
  ARRAY_AND_SLOT;
  ky_write(R, cell, v);
  return qp_unit();
}
RT_ENTRY(unsafeReadTArrayIO_fn) {
  ARRAY_AND_SLOT;
  return rt_readTVarIO(R, cell, 0, 0, 0, 0);
}

/* One write as a transaction of its own. */
enum { WRITE_CELL, WRITE_VALUE, WRITE_FVS };
static RT_ENTRY(writeOne_fn) {
  ky_write(R, rt_field(self, WRITE_CELL), rt_field(self, WRITE_VALUE));
  return qp_unit();
}
static KY_ACTION_INFO(writeOne_info, writeOne_fn, Q("unsafeWrite.commit"), WRITE_FVS);
RT_ENTRY(unsafeWriteTArrayIO_fn) {
  rt_word v = a3;
  ARRAY_AND_SLOT;
  rt_word fv[WRITE_FVS] = {[WRITE_CELL] = cell, [WRITE_VALUE] = v};
  return rt_atomically(R, ky_action(R, &writeOne_info, fv, WRITE_FVS), 0, 0, 0, 0);
}

#define FN(val, arity) RT_SREF(val, RT_FUN_PTAG(arity))
rt_obj MArrayTArrayKyrn_val = {
    RT_DESC(MArrayRecord_con), RT_CCS_DONT_CARE,
    {RT_SREF(MonadKyrn_val, 1), FN(getBoundsTArray_val, 3), FN(getNumElementsTArray_val, 3),
     FN(newTArrayH_val, 4), FN(newTArrayBottomH_val, 3), FN(newTArrayBottomH_val, 3),
     FN(unsafeReadTArrayKyrn_val, 4), FN(unsafeWriteTArrayKyrn_val, 5)}};
rt_obj MArrayTArrayIO_val = {
    RT_DESC(MArrayRecord_con), RT_CCS_DONT_CARE,
    {RT_SREF(MonadIO_val, 1), FN(getBoundsTArray_val, 3), FN(getNumElementsTArray_val, 3),
     FN(newTArrayH_val, 4), FN(newTArrayBottomH_val, 3), FN(newTArrayBottomH_val, 3),
     FN(unsafeReadTArrayIO_val, 4), FN(unsafeWriteTArrayIO_val, 5)}};

/* Eq: a fresh record per call, its methods holding both class records. */
static int same_array(rt_regs *R, rt_word eq_ix, rt_word a, rt_word b) {
  a = rt_eval(R, a);
  b = rt_eval(R, b);
  if (rt_field(a, COUNT) == 0) return rt_field(b, COUNT) == 0;
  rt_word eq = rt_eval(R, rt_field(rt_eval(R, eq_ix), QP_EQ_EQ));
  if (!qp_is_true(rt_eval(R, rt_ap2(R, eq, rt_field(a, LOWER), rt_field(b, LOWER), 0, 0)))) return 0;
  if (!qp_is_true(rt_eval(R, rt_ap2(R, eq, rt_field(a, UPPER), rt_field(b, UPPER), 0, 0)))) return 0;
  /* Bounds equal by the index type's == need not give equal counts (its ==
   * may be coarser than identity): an array without slots is not a. */
  if (rt_field(b, COUNT) == 0) return 0;
  return cell_at(a, 0) == cell_at(b, 0);
}
enum { METHOD_EQ_INDEX, METHOD_EQ_ELEMENT, METHOD_FVS };
static RT_ENTRY(eqMethod_fn) {
  return qp_bool(same_array(R, rt_field(self, METHOD_EQ_INDEX), a0, a1));
}
static RT_ENTRY(neMethod_fn) {
  return qp_bool(!same_array(R, rt_field(self, METHOD_EQ_INDEX), a0, a1));
}
static const rt_info eqMethod_info = {eqMethod_fn, Q("$c==@TArray"), "pp", METHOD_FVS, 0, RT_FUN, 2, 2, 0, 0};
static const rt_info neMethod_info = {neMethod_fn, Q("$c/=@TArray"), "pp", METHOD_FVS, 0, RT_FUN, 2, 2, 0, 0};
static rt_word method(rt_regs *R, const rt_info *info, rt_word eq_index, rt_word eq_element) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + METHOD_FVS);
  o->info = RT_DESC(*info);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[METHOD_EQ_INDEX] = eq_index;
  o->p[METHOD_EQ_ELEMENT] = eq_element;
  return rt_ref(o, 2);
}
RT_ENTRY(EqTArray_fn) {
  rt_word f[QP_EQ_FIELDS] = {[QP_EQ_EQ] = method(R, &eqMethod_info, a0, a1),
                             [QP_EQ_NE] = method(R, &neMethod_info, a0, a1)};
  return rt_con(R, &qp_EqRecord_con, f, QP_EQ_FIELDS);
}
