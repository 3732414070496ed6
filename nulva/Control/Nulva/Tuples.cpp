// Control.Nulva: complete evaluation of Solo and the tuples of 2 to 9
// fields.  Every tuple instance runs the one walk of its arity: the tuple
// evaluated, then w1 on component 1, waiting for its unit, then w2 on
// component 2, ..., wn on component n, whose unit is the result.  The walk's
// functions are NFData records or element functions alike; the lifted
// records are the walk partially applied to the fixed components' records.
#include "Control/Nulva.h"
#include "Control/Nulva/Tuples.syms.h"

namespace {

template <unsigned N>
rt_word walk(rt_regs *R, rt_word a0, rt_word a1, rt_word a2, rt_word a3) {
  rt_word w[N + 1];
  nv::arguments(R, a0, a1, a2, a3, w, N + 1);
  rt_word t = rt_eval(R, w[N]);
  for (unsigned k = 0; k + 1 < N; k++) nv::call(R, w[k], qp_component(t, k));
  return nv::call(R, w[N - 1], qp_component(t, N - 1));
}

// The NFData1 record from the records of components 1 to n - 1: the
// superclass is the walk waiting for the last record and the tuple; liftRnf
// the same partial application, suspended until first used.
template <unsigned N>
rt_word nfdata1(rt_regs *R, rt_word walk_val, rt_word a0, rt_word a1, rt_word a2, rt_word a3) {
  rt_word fixed[N];
  nv::arguments(R, a0, a1, a2, a3, fixed, N - 1);
  rt_word super = rt_apply(R, walk_val, N - 1, fixed);
  rt_word lift = rt_ap_thunk(R, walk_val, fixed, N - 1);
  return nv::lifted_record(R, NFData1Record_con, super, lift);
}

// The NFData2 record from the records of components 1 to n - 2: the
// superclass is the NFData1 builder waiting for the record of component
// n - 1; liftRnf2 the walk partially applied, suspended.
template <unsigned N>
rt_word nfdata2(rt_regs *R, rt_word walk_val, rt_word builder1_val, rt_word a0, rt_word a1,
                rt_word a2, rt_word a3) {
  rt_word fixed[N];
  nv::arguments(R, a0, a1, a2, a3, fixed, N - 2);
  rt_word super = rt_apply(R, builder1_val, N - 2, fixed);
  rt_word lift = rt_ap_thunk(R, walk_val, fixed, N - 2);
  return nv::lifted_record(R, NFData2Record_con, super, lift);
}

}  // namespace

#define NV_TUPLE_CODE(n)                                                        \
  extern "C" RT_ENTRY(nfTuple##n##_fn) {                                        \
    return walk<n>(R, a0, a1, a2, a3);                                         \
  }                                                                            \
  extern "C" RT_ENTRY(nf1Tuple##n##_fn) {                                       \
    return nfdata1<n>(R, RT_SREF(nfTuple##n##_val, RT_FUN_PTAG(n + 1)), a0, a1, a2, a3); \
  }
#define NV_TUPLE2_CODE(n)                                                       \
  extern "C" RT_ENTRY(nf2Tuple##n##_fn) {                                       \
    return nfdata2<n>(R, RT_SREF(nfTuple##n##_val, RT_FUN_PTAG(n + 1)),         \
                      RT_SREF(nf1Tuple##n##_val, RT_FUN_PTAG(n - 1)), a0, a1, a2, a3); \
  }
#include "Control/Nulva/Tuples.sizes.inc"

// a0 the element's record or function, a1 the Solo value.
extern "C" RT_ENTRY(nfSolo_fn) {
  rt_word s = rt_eval(R, a1);
  [[clang::musttail]] return rt_ap1(R, a0, qp_component(s, 0), 0, 0, 0);
}
