// Control.Nulva: complete evaluation of containers, functor combinators and
// wrappers.  Every walk visits its parts strictly one after the other,
// waiting for each part's unit before it touches the next.
#include <array>
#include <initializer_list>

#include "Control/Nulva.h"
#include "Control/Nulva/Containers.syms.h"
#include "quon/base-internal.h"
#include "quon/internal-generics.h"
#include "quon/internal-maybe.h"
#include "quon/internal-monoid.h"
#include "quon/internal-typeable.h"
#include "quon/internal-void.h"
#include "quon/rt/array.h"

#define TAIL_AP1(f, x) [[clang::musttail]] return rt_ap1(R, (f), (x), 0, 0, 0)
#define TAIL_AP2(f, x, y) [[clang::musttail]] return rt_ap2(R, (f), (x), (y), 0, 0)

extern "C" {
extern rt_obj nfEither_val, nfArg_val, nfArray_val;
extern rt_obj composeSuper_val, composeLift_val, sumSuper_val, sumLift_val, productSuper_val,
    productLift_val;
}

namespace {

using nv::fun_info;
using nv::thunk_info;

// ---- the walks of two functions.

// Either, and the functor Sum, whose InL and InR hold their value as Left
// and Right do.
rt_word either_walk(rt_regs *R, rt_word left, rt_word right, rt_word v) {
  rt_word e = rt_eval(R, v);
  return nv::call(R, rt_con_tag(e) == 0 ? left : right, rt_field(e, QI_EITHER_VALUE));
}
// Arg, and the functor Product, whose two parts lie as Arg's fields do.
static_assert(int{QI_FPRODUCT_LEFT} == int{QI_ARG_KEY} && int{QI_FPRODUCT_RIGHT} == int{QI_ARG_VALUE});
rt_word arg_walk(rt_regs *R, rt_word first, rt_word second, rt_word v) {
  rt_word a = rt_eval(R, v);
  nv::call(R, first, rt_field(a, QI_ARG_KEY));
  return nv::call(R, second, rt_field(a, QI_ARG_VALUE));
}
// Array: the bounds, then the elements in index order.
rt_word array_walk(rt_regs *R, rt_word bound, rt_word element, rt_word v) {
  rt_word a = rt_eval(R, v);
  nv::call(R, bound, rt_field(a, QI_ARRAY_LOWER));
  nv::call(R, bound, rt_field(a, QI_ARRAY_UPPER));
  rt_word elems = rt_field(a, QI_ARRAY_ELEMS), n = rt_field(a, QI_ARRAY_COUNT);
  for (rt_word k = 0; k < n; k++) nv::call(R, element, rt_array_elems(elems)[k]);
  return NV_UNIT;
}

// ---- Ratio: suspended selections of the numerator and the denominator.
struct SelectRatio {
  rt_word ratio;
};
template <qi_ratio_field F>
RT_ENTRY(selectRatio) {
  rt_word ratio = rt_eval(R, qm::free_vars(qm::thunk_desc<SelectRatio>{}, self).ratio);
  [[clang::musttail]] return rt_ap_0_fast(R, rt_field(ratio, F), 0, 0, 0, 0);
}
constexpr qm::thunk_desc<SelectRatio> numerator{
    thunk_info(selectRatio<QI_RATIO_NUMERATOR>, NV_NAME("numerator"), qm::fv_count<SelectRatio>())};
constexpr qm::thunk_desc<SelectRatio> denominator{
    thunk_info(selectRatio<QI_RATIO_DENOMINATOR>, NV_NAME("denominator"), qm::fv_count<SelectRatio>())};

// ---- closures of the building functions.

// The closures that hold one record.
struct OneRecord {
  rt_word record;
};

// Const's fields: ignore the first argument, the record of a on the second.
RT_ENTRY(constApply);
constexpr qm::fun_desc<OneRecord> const_apply{
    fun_info(constApply, NV_NAME("NFData1@Const field"), qm::fv_count<OneRecord>(), 2)};
RT_ENTRY(constApply) {
  TAIL_AP1(qm::free_vars(const_apply, self).record, a1);
}

// Either, Arg and Array from the fixed first record.
#define FIXED_FIRST(T, walk)                                                    \
  RT_ENTRY(T##Fixed);                                                          \
  constexpr qm::fun_desc<OneRecord> T##_fixed{                                 \
      fun_info(T##Fixed, NV_NAME("NFData1@" #T " field"), qm::fv_count<OneRecord>(), 2)}; \
  RT_ENTRY(T##Fixed) {                                                         \
    return walk(R, qm::free_vars(T##_fixed, self).record, a0, a1);             \
  }
FIXED_FIRST(Either, either_walk)
FIXED_FIRST(Arg, arg_walk)
FIXED_FIRST(Array, array_walk)

// The functor Sum or Product with the NFData records of f a and g a shared:
// the NFData instance on them.
struct TwoRecords {
  rt_word of_f, of_g;
};
RT_ENTRY(sumWithRecords);
constexpr qm::fun_desc<TwoRecords> sum_with_records{
    fun_info(sumWithRecords, NV_NAME("NFData@Sum of f a, g a"), qm::fv_count<TwoRecords>(), 1)};
RT_ENTRY(sumWithRecords) {
  TwoRecords fv = qm::free_vars(sum_with_records, self);
  return either_walk(R, fv.of_f, fv.of_g, a0);
}
RT_ENTRY(productWithRecords);
constexpr qm::fun_desc<TwoRecords> product_with_records{
    fun_info(productWithRecords, NV_NAME("NFData@Product of f a, g a"), qm::fv_count<TwoRecords>(), 1)};
RT_ENTRY(productWithRecords) {
  TwoRecords fv = qm::free_vars(product_with_records, self);
  return arg_walk(R, fv.of_f, fv.of_g, a0);
}

rt_word select_lift(rt_regs *R, rt_word rec) { return nv::method(R, rec, NV_LIFT); }
rt_word super_of(rt_regs *R, rt_word rec1, rt_word ra) {
  return rt_ap_thunk(R, RT_SREF(superNFData1_val, 1), std::array<rt_word, 2>{rec1, ra}.data(), 2);
}

// The building function of step "two NFData1 records": super and liftRnf
// suspended partial applications of the type's two functions.
rt_word built_from_two(rt_regs *R, rt_word super, rt_word lift, rt_word rf, rt_word rg) {
  rt_word both[2] = {rf, rg};
  return nv::lifted_record(R, NFData1Record_con, rt_ap_thunk(R, super, both, 2),
                           rt_ap_thunk(R, lift, both, 2));
}

}  // namespace

extern "C" {

// ---- one-function walks: a0 the record or element function, a1 the value.

RT_ENTRY(nfZipList_fn) {
  return nv::list_walk(R, a0, a1);
}
RT_ENTRY(nfNonEmpty_fn) {
  rt_word cell = rt_eval(R, a1);
  nv::call(R, a0, rt_field(cell, QI_NONEMPTY_HEAD));
  return nv::list_walk(R, a0, rt_field(cell, QI_NONEMPTY_TAIL));
}
RT_ENTRY(nfMaybe_fn) {
  rt_word m = rt_eval(R, a1);
  if (!qi_is_just(m)) return NV_UNIT;
  TAIL_AP1(a0, qi_from_just(m));
}
RT_ENTRY(nfRatio_fn) {
  nv::call(R, a0, qm::thunk(R, numerator, {.ratio = a1}));
  TAIL_AP1(a0, qm::thunk(R, denominator, {.ratio = a1}));
}
RT_ENTRY(nfComplex_fn) {
  rt_word c = rt_eval(R, a1);
  nv::call(R, a0, rt_field(c, QI_COMPLEX_REAL));
  TAIL_AP1(a0, rt_field(c, QI_COMPLEX_IMAG));
}
// Wrappers without run-time form, Const and Compose: the record on the value.
RT_ENTRY(wrapper_fn) { TAIL_AP1(a0, a1); }
RT_ENTRY(wrapperSuper_fn) { TAIL_AP1(a0, a1); }
RT_ENTRY(wrapperLift_fn) { TAIL_AP1(a0, a1); }

// ---- two-function walks: a0, a1 the functions, a2 the value; the NFData1
// building functions take the first record.

RT_ENTRY(nfEither_fn) { return either_walk(R, a0, a1, a2); }
RT_ENTRY(nfArg_fn) { return arg_walk(R, a0, a1, a2); }
RT_ENTRY(nfArray_fn) { return array_walk(R, a0, a1, a2); }
#define FIXED_FIRST_BUILDER(T)                                                  \
  RT_ENTRY(nf1##T##_fn) {                                                       \
    rt_word super = qm::fun(R, T##_fixed, {.record = a0});                     \
    rt_word lift = rt_ap_thunk(R, RT_SREF(nf##T##_val, 3), &a0, 1);            \
    return nv::lifted_record(R, NFData1Record_con, super, lift);               \
  }
FIXED_FIRST_BUILDER(Either)
FIXED_FIRST_BUILDER(Arg)
FIXED_FIRST_BUILDER(Array)

RT_ENTRY(nf1Const_fn) {
  return nv::lifted_record(R, NFData1Record_con, qm::fun(R, const_apply, {.record = a0}),
                           qm::fun(R, const_apply, {.record = a0}));
}
RT_ENTRY(constLift2_fn) { TAIL_AP1(a0, a2); }

// ---- Compose: a0 Rf, a1 Rg, then the element record or function.

RT_ENTRY(nf1Compose_fn) {
  return built_from_two(R, RT_SREF(composeSuper_val, 3), RT_SREF(composeLift_val, 3), a0, a1);
}
RT_ENTRY(composeLift_fn) {
  rt_word inner = rt_ap_thunk(R, RT_SREF(liftRnf_val, 1), std::array<rt_word, 2>{a1, a2}.data(), 2);
  rt_word outer = rt_ap_thunk(R, RT_SREF(liftRnf_val, 1), std::array<rt_word, 2>{a0, inner}.data(), 2);
  return nv::prepared(R, outer);
}
RT_ENTRY(composeSuper_fn) {
  rt_word inner = super_of(R, a1, a2);
  return nv::prepared(R, super_of(R, a0, inner));
}

// ---- the functor Sum and Product: NFData takes the records of f a and g a.

RT_ENTRY(nfSumFunctor_fn) {
  return either_walk(R, a0, a1, a2);
}
RT_ENTRY(nfProductFunctor_fn) {
  return arg_walk(R, a0, a1, a2);
}
RT_ENTRY(nf1SumFunctor_fn) {
  return built_from_two(R, RT_SREF(sumSuper_val, 3), RT_SREF(sumLift_val, 4), a0, a1);
}
RT_ENTRY(nf1ProductFunctor_fn) {
  return built_from_two(R, RT_SREF(productSuper_val, 3), RT_SREF(productLift_val, 4), a0, a1);
}
// a0 Rf, a1 Rg, a2 r, a3 the value.
RT_ENTRY(sumLift_fn) {
  rt_word s = rt_eval(R, a3);
  TAIL_AP2(select_lift(R, rt_con_tag(s) == 0 ? a0 : a1), a2, rt_field(s, QI_EITHER_VALUE));
}
RT_ENTRY(productLift_fn) {
  rt_word p = rt_eval(R, a3);
  rt_word right = rt_field(p, QI_FPRODUCT_RIGHT);
  rt_eval(R, rt_ap2(R, select_lift(R, a0), a2, rt_field(p, QI_FPRODUCT_LEFT), 0, 0));
  TAIL_AP2(select_lift(R, a1), a2, right);
}
// a0 Rf, a1 Rg, a2 the element's record: a function of the value.
RT_ENTRY(sumSuper_fn) {
  return qm::fun(R, sum_with_records, {.of_f = super_of(R, a0, a2), .of_g = super_of(R, a1, a2)});
}
RT_ENTRY(productSuper_fn) {
  return qm::fun(R, product_with_records, {.of_f = super_of(R, a0, a2), .of_g = super_of(R, a1, a2)});
}

}  // extern "C"
