// Control.Nulva: the class selectors, the helpers built on complete
// evaluation, the generic defaults and GNFData instances, and the Unit
// monoid.
//
// Complete evaluation is a call of an NFData record (its rnf) that returns
// unit; callers wait for that unit before they touch anything else, so every
// part is evaluated completely before the next one, in the order each walk
// states.  Nothing here catches an exception: a failing part propagates at
// once, and what was evaluated before it stays evaluated.
#include <initializer_list>

#include "Nulva.h"
#include "quon/prim.h"
#include "quon/internal-monad-records.h"
#include "quon/base-internal.h"
#include "quon/internal-generics.h"
#include "quon/internal-monoid.h"
#include "quon/internal-typeable.h"
#include "quon/internal-void.h"

extern "C" {
extern const rt_word nvIntegers[3];
extern rt_obj stimesError_val, RnfArgs0_val, numLiteral_val;
extern const char nvStimesMessage[];
}

namespace {

#define TAIL_EVAL(x) [[clang::musttail]] return rt_ap_0_fast(R, (x), 0, 0, 0, 0)
#define TAIL_AP1(f, x) [[clang::musttail]] return rt_ap1(R, (f), (x), 0, 0, 0)
#define TAIL_AP2(f, x, y) [[clang::musttail]] return rt_ap2(R, (f), (x), (y), 0, 0)

// ---- closures over shared suspended computations.

rt_word prepared(rt_regs *R, rt_word f, std::initializer_list<rt_word> args) {
  return nv::prepared(R, rt_ap_thunk(R, f, args.begin(), args.size()));
}

// The generic defaults' function of a value: the walker (the GNFData
// record applied to the arity argument) and the conversion, both shared
// suspended computations; the value's representation is suspended too.
struct GenericWalk {
  rt_word walker, from;
};
RT_ENTRY(genericWalk);
constexpr qm::fun_desc<GenericWalk> generic_walk{
    nv::fun_info(genericWalk, NV_NAME("generic walk"), qm::fv_count<GenericWalk>(), 1)};
RT_ENTRY(genericWalk) {
  GenericWalk fv = qm::free_vars(generic_walk, self);
  rt_word rep = rt_ap_thunk(R, fv.from, &a0, 1);
  TAIL_AP1(fv.walker, rep);
}

// The conversion of a Generic or Generic1 record, evaluated.
struct SelectFrom {
  rt_word generic;
};
RT_ENTRY(selectFrom);
constexpr qm::thunk_desc<SelectFrom> select_from{
    nv::thunk_info(selectFrom, NV_NAME("from"), qm::fv_count<SelectFrom>())};
RT_ENTRY(selectFrom) {
  TAIL_EVAL(rt_field(rt_eval(R, qm::free_vars(select_from, self).generic), QI_GENERIC_FROM));
}

rt_word generic_default(rt_regs *R, rt_word generic, rt_word g, rt_word arity_arg) {
  rt_word walker = rt_ap_thunk(R, g, &arity_arg, 1);
  rt_word from = qm::thunk(R, select_from, {.generic = generic});
  return qm::fun(R, generic_walk, {.walker = walker, .from = from});
}

// The continuation of <$!!>: the Applicative record, the NFData record of
// the result, f.
struct StrictFmapK {
  rt_word applicative, nf, f;
};
RT_ENTRY(strictFmapK);
constexpr qm::fun_desc<StrictFmapK> strict_fmap_k{
    nv::fun_info(strictFmapK, NV_NAME("<$!!> continuation"), qm::fv_count<StrictFmapK>(), 1)};
RT_ENTRY(strictFmapK) {
  StrictFmapK fv = qm::free_vars(strict_fmap_k, self);
  rt_word y = rt_ap_thunk(R, fv.f, &a0, 1);
  nv::call(R, fv.nf, y);
  TAIL_AP1(nv::method(R, fv.applicative, QI_PURE), y);
}

// The prepared function, applied to the value.
RT_ENTRY(applyPrepared) {
  TAIL_AP1(qm::free_vars(nv::apply_prepared, self).fn, a0);
}

}  // namespace

__attribute__((visibility("hidden"))) constexpr qm::fun_desc<nv::Prepared> nv::apply_prepared{
    nv::fun_info(applyPrepared, NV_NAME("prepared"), qm::fv_count<nv::Prepared>(), 1)};

extern "C" {

// ---- selectors: the record alone, evaluated, then the field evaluated.

RT_ENTRY(rnf_fn) { TAIL_EVAL(a0); }
RT_ENTRY(grnf_fn) { TAIL_EVAL(a0); }
RT_ENTRY(liftRnf_fn) {
  TAIL_EVAL(rt_field(rt_eval(R, a0), NV_LIFT));
}
RT_ENTRY(superNFData1_fn) {
  TAIL_EVAL(rt_field(rt_eval(R, a0), NV_SUPER));
}
RT_ENTRY(liftRnf2_fn) {
  TAIL_EVAL(rt_field(rt_eval(R, a0), NV_LIFT));
}
RT_ENTRY(superNFData2_fn) {
  TAIL_EVAL(rt_field(rt_eval(R, a0), NV_SUPER));
}

RT_ENTRY(NFData1Record_fn) {
  return nv::lifted_record(R, NFData1Record_con, a0, a1);
}
RT_ENTRY(NFData2Record_fn) {
  return nv::lifted_record(R, NFData2Record_con, a0, a1);
}

// ---- helpers.

RT_ENTRY(rwhnf_fn) {
  rt_eval(R, a0);
  return NV_UNIT;
}

RT_ENTRY(rnf1_fn) {  // a0 the NFData1 record, a1 the element's NFData record
  return rt_apply(R, nv::method(R, a0, NV_LIFT), 1, &a1);
}
RT_ENTRY(rnf2_fn) {
  rt_word records[2] = {a1, a2};
  return rt_apply(R, nv::method(R, a0, NV_LIFT), 2, records);
}

RT_ENTRY(nulva_fn) {  // a0 the NFData record, a1 the value forced, a2 the result
  nv::call(R, a0, a1);
  TAIL_EVAL(a2);
}
RT_ENTRY(force_fn) {
  nv::call(R, a0, a1);
  TAIL_EVAL(a1);
}
RT_ENTRY(strictApply_fn) {  // a0 the NFData record, a1 f, a2 x
  nv::call(R, a0, a2);
  TAIL_AP1(a1, a2);
}
RT_ENTRY(strictFmap_fn) {  // a0 Monad record, a1 NFData record, a2 f, a3 the action
  rt_word applicative = nv::method(R, a0, QI_MONAD_APPLICATIVE);
  rt_word k = qm::fun(R, strict_fmap_k, {.applicative = applicative, .nf = a1, .f = a2});
  TAIL_AP2(nv::method(R, a0, QI_BIND), a3, k);
}

// ---- generic defaults: a0 the record being defined (unused), a1 the
// generic-representation record, a2 the GNFData record, a3 (liftRnf) r.

RT_ENTRY(defaultRnf_fn) {
  return generic_default(R, a1, a2, RT_SREF(RnfArgs0_val, 1));
}
RT_ENTRY(defaultLiftRnf_fn) {
  return generic_default(R, a1, a2, a3);
}

// ---- GNFData instances: records of constraints first, then the arity
// argument and the value.

RT_ENTRY(gV1_fn) { TAIL_EVAL(a1); }
RT_ENTRY(gU1_fn) {
  rt_eval(R, a1);
  return NV_UNIT;
}
RT_ENTRY(gURec_fn) {
  rt_eval(R, a1);
  return NV_UNIT;
}
RT_ENTRY(gPar1_fn) { TAIL_AP1(a0, a1); }
RT_ENTRY(gK1_fn) { TAIL_AP1(a0, a2); }
RT_ENTRY(gM1_fn) {  // a0 the inner record, a1 the arity argument
  return prepared(R, a0, {a1});
}
RT_ENTRY(gProduct_fn) {  // a0, a1 the records of f and g, a2 the arity argument
  rt_word p = rt_eval(R, a3);
  rt_word right = rt_field(p, QI_REP_RIGHT);
  rt_eval(R, rt_ap2(R, a0, a2, rt_field(p, QI_REP_LEFT), 0, 0));
  TAIL_AP2(a1, a2, right);
}
RT_ENTRY(gSum_fn) {
  rt_word s = rt_eval(R, a3);
  rt_word record = rt_con_tag(s) == 0 ? a0 : a1;
  TAIL_AP2(record, a2, rt_field(s, QI_REP_SUM_VALUE));
}
RT_ENTRY(gRec1_fn) {  // a0 the NFData1 record of f, a1 the element function
  return prepared(R, RT_SREF(liftRnf_val, 1), {a0, a1});
}
RT_ENTRY(gComp_fn) {  // a0 NFData1 of f, a1 GNFData of g, a2 the element function
  rt_word inner = rt_ap_thunk(R, a1, &a2, 1);
  return prepared(R, RT_SREF(liftRnf_val, 1), {a0, inner});
}

// ---- the Unit monoid.

RT_ENTRY(runUnit_fn) { TAIL_EVAL(a0); }
RT_ENTRY(appendUnit_fn) {
  rt_eval(R, a0);
  TAIL_EVAL(a1);
}
RT_ENTRY(sconcatUnit_fn) {
  rt_word cell = rt_eval(R, a0);
  rt_word rest = rt_field(cell, QI_NONEMPTY_TAIL);
  rt_eval(R, rt_field(cell, QI_NONEMPTY_HEAD));
  return nv::evaluate_all(R, rest);
}
RT_ENTRY(mconcatUnit_fn) {
  return nv::evaluate_all(R, a0);
}

RT_ENTRY(numLiteral_fn) {  // a0 a Real record, a1 an Integer
  rt_word num = nv::method(R, a0, QI_REAL_NUM);
  TAIL_AP1(nv::method(R, num, QI_NUM_FROMINTEGER), a1);
}

RT_ENTRY(stimesError_fn) {
  rt_word text = reinterpret_cast<rt_word>(nvStimesMessage);
  rt_word message = rt_ap_thunk(R, RT_SREF(qp_unpack_val, 1), &text, 1);
  TAIL_AP1(RT_SREF(errorWithoutStackTrace_val, 1), message);
}

// a0 the Integral record of the multiplier's type, a1 the multiplier n,
// a2 the Unit.  The multiplier is only run down to one: no Unit is
// combined, and the result is always unit.
RT_ENTRY(stimesUnit_fn) {
  rt_word integral = a0, n = a1;
  rt_eval(R, a2);
  rt_eval(R, integral);
  rt_word real = nv::method(R, integral, QI_INTEGRAL_REAL);
  auto literal = [&](int k) {
    rt_word args[2] = {real, nvIntegers[k]};
    return rt_ap_thunk(R, RT_SREF(numLiteral_val, 2), args, 2);
  };
  rt_word zero = literal(0);
  rt_word le = nv::method(R, nv::method(R, real, QI_REAL_ORD), QP_ORD_LE);
  if (qp_is_true(rt_eval(R, rt_ap2(R, le, n, zero, 0, 0))))
    rt_eval(R, RT_SREF(stimesError_val, 0));
  rt_word eqrec = nv::method(R, nv::method(R, real, QI_REAL_ORD), QP_ORD_EQREC);
  nv::method(R, real, QI_REAL_NUM);
  rt_word two = literal(2), one = literal(1);
  zero = literal(0);
  for (rt_word y = n;;) {
    rt_word rem = rt_ap2(R, nv::method(R, integral, QI_INTEGRAL_REM), y, two, 0, 0);
    if (!qp_is_true(rt_eval(R, rt_ap2(R, nv::method(R, eqrec, QP_EQ_EQ), rem, zero, 0, 0))) &&
        qp_is_true(rt_eval(R, rt_ap2(R, nv::method(R, eqrec, QP_EQ_EQ), y, one, 0, 0))))
      return NV_UNIT;
    y = rt_ap2(R, nv::method(R, integral, QI_INTEGRAL_QUOT), y, two, 0, 0);
  }
}

}  // extern "C"
