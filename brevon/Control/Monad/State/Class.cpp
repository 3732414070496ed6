// Control.Monad.State.Class: the code of the MonadState selectors, defaults,
// helpers and instances.
#include "internal/lift.h"

using namespace bv;

using namespace qm;

extern "C" {
extern rt_word bv_state_dup;
}

namespace {

rt_word state_record(rt_regs *R, rt_word monad, rt_word get, rt_word put, rt_word state) {
  return con(R, MonadStateRecord_con, {monad, get, put, state});
}

// x |-> (), f x suspended, and _ |-> ((), s).
QM_CLOSURE(modifyTransition, 1, f) { return pair(R, qp_unit(), susp(R, free_vars(modifyTransition, self).f, {a0})); }
QM_CLOSURE(putTransition, 1, state) { return pair(R, qp_unit(), free_vars(putTransition, self).state); }
// s |-> put (f s), f s evaluated first.
QM_CLOSURE(modifyStrictK, 1, record, f) {
  auto fv = free_vars(modifyStrictK, self);
  rt_word v = ap1(R, fv.f, a0);
  return ap1(R, fld(R, fv.record, BV_STATE_PUT), v);
}
// s |-> return (f s), f s suspended.
QM_CLOSURE(getsK, 1, monad, f) {
  auto fv = free_vars(getsK, self);
  return ret(R, fv.monad, susp(R, fv.f, {a0}));
}
// s |-> put (snd p) >> return (fst p), p = f s suspended once.
QM_CLOSURE(defaultStateK, 1, record, monad, f) {
  auto fv = free_vars(defaultStateK, self);
  rt_word p = susp(R, fv.f, {a0});
  rt_word put = ap1(R, fld(R, fv.record, BV_STATE_PUT), sel<QP_SND>(R, p));
  return then(R, fv.monad, put, ret(R, fv.monad, sel<QP_FST>(R, p)));
}

}  // namespace

// ---- selectors, the record constructor, defaults and helpers.

extern "C" RT_ENTRY(MonadStateCon_fn) {
  return state_record(R, a0, a1, a2, a3);
}
BV_SELECTOR(MonadStateSuper, BV_STATE_MONAD)
BV_SELECTOR(get, BV_STATE_GET)
BV_SELECTOR(put, BV_STATE_PUT)
BV_SELECTOR(state, BV_STATE_STATE)

extern "C" RT_ENTRY(stateDup_fn) {  // s |-> (s, s)
  return pair(R, a0, a0);
}
extern "C" RT_ENTRY(defaultGet_fn) {  // d
  return ap1(R, fld(R, a0, BV_STATE_STATE), bv_state_dup);
}
extern "C" RT_ENTRY(defaultPut_fn) {  // d, s
  return ap1(R, fld(R, a0, BV_STATE_STATE), fun(R, putTransition, {.state = a1}));
}
extern "C" RT_ENTRY(defaultState_fn) {  // d, f
  rt_word m = fld(R, a0, BV_STATE_MONAD);
  return bind(R, m, fld(R, a0, BV_STATE_GET), fun(R, defaultStateK, {.record = a0, .monad = m, .f = a1}));
}
extern "C" RT_ENTRY(modify_fn) {  // d, f
  return ap1(R, fld(R, a0, BV_STATE_STATE), fun(R, modifyTransition, {.f = a1}));
}
extern "C" RT_ENTRY(modifyStrict_fn) {
  rt_word m = fld(R, a0, BV_STATE_MONAD);
  return bind(R, m, fld(R, a0, BV_STATE_GET), fun(R, modifyStrictK, {.record = a0, .f = a1}));
}
extern "C" RT_ENTRY(gets_fn) {
  rt_word m = fld(R, a0, BV_STATE_MONAD);
  return bind(R, m, fld(R, a0, BV_STATE_GET), fun(R, getsK, {.monad = m, .f = a1}));
}

// ---- base instances.  Method bodies: the records, the method's arguments,
// then the carrier's own arguments.

extern "C" RT_ENTRY(getLazyStateT_fn) {  // m, s
  return ret(R, a0, pair(R, a1, a1));
}
extern "C" RT_ENTRY(getStrictStateT_fn) {
  [[clang::musttail]] return getLazyStateT_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(putLazyStateT_fn) {  // m, s', s
  [[clang::musttail]] return StateLazyPut_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(stateLazyStateT_fn) {
  [[clang::musttail]] return StateLazyState_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(putStrictStateT_fn) {
  [[clang::musttail]] return StateStrictPut_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(stateStrictStateT_fn) {
  [[clang::musttail]] return StateStrictState_fn(R, self, a0, a1, a2, a3);
}

static rt_word state_t_instance(rt_regs *R, rt_word m, rt_word monad, rt_obj &get, rt_obj &put,
                                rt_obj &state) {
  return state_record(R, monad, partial(R, get, {m}), partial(R, put, {m}), partial(R, state, {m}));
}
extern "C" RT_ENTRY(MonadStateLazyStateT_fn) {
  rt_word monad = StateLazyMonad_fn(R, 0, a0, 0, 0, 0);
  return state_t_instance(R, a0, monad, getLazyStateT_val, putLazyStateT_val, stateLazyStateT_val);
}
extern "C" RT_ENTRY(MonadStateStrictStateT_fn) {
  rt_word monad = StateStrictMonad_fn(R, 0, a0, 0, 0, 0);
  return state_t_instance(R, a0, monad, getStrictStateT_val, putStrictStateT_val,
                          stateStrictStateT_val);
}

// Lazy and strict RWST: r -> s -> m (a, s, w).
extern "C" RT_ENTRY(getLazyRWST_fn) {  // m, w, r, s
  return ret(R, a0, triple(R, a3, a3, mempty(R, a1)));
}
extern "C" RT_ENTRY(getStrictRWST_fn) {
  [[clang::musttail]] return getLazyRWST_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(putLazyRWST_fn) {  // m, w, s', r, s0: the old state is ignored
  return ret(R, a0, triple(R, qp_unit(), a2, mempty(R, a1)));
}
extern "C" RT_ENTRY(putStrictRWST_fn) {
  [[clang::musttail]] return putLazyRWST_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(stateLazyRWST_fn) {  // m, w, f, r, s
  rt_word s = R->args[4];
  rt_word p = susp(R, a2, {s});
  return ret(R, a0, triple(R, sel<QP_FST>(R, p), sel<QP_SND>(R, p), mempty(R, a1)));
}
extern "C" RT_ENTRY(stateStrictRWST_fn) {
  rt_word s = R->args[4];
  rt_word m = a0, w = a1;
  rt_word p = ap1(R, a2, s);
  return ret(R, m, triple(R, qp_fst(p), qp_snd(p), mempty(R, w)));
}

namespace {
// put of a built RWST record: one suspended mempty shared by all its runs.
QM_CLOSURE(rwsPut, 3, monad, mempty) {  // s', r, s0
  auto fv = free_vars(rwsPut, self);
  return ret(R, fv.monad, triple(R, qp_unit(), a0, fv.mempty));
}
}  // namespace

static rt_word rws_instance(rt_regs *R, rt_word m, rt_word w, rt_word monad, rt_obj &get,
                            rt_obj &state) {
  return state_record(R, monad, partial(R, get, {m, w}), fun(R, rwsPut, {.monad = m, .mempty = mempty(R, w)}),
                      partial(R, state, {m, w}));
}
extern "C" RT_ENTRY(MonadStateLazyRWST_fn) {  // m, w
  rt_word monad = RWSLazyMonad_fn(R, 0, a1, a0, 0, 0);
  return rws_instance(R, a0, a1, monad, getLazyRWST_val, stateLazyRWST_val);
}
extern "C" RT_ENTRY(MonadStateStrictRWST_fn) {
  rt_word monad = RWSStrictMonad_fn(R, 0, a1, a0, 0, 0);
  return rws_instance(R, a0, a1, monad, getStrictRWST_val, stateStrictRWST_val);
}

// Continuation-passing RWST: r -> s -> w -> m (a, s, w).
extern "C" RT_ENTRY(getCPSRWST_fn) {  // m, r, s, w
  return ret(R, a0, triple(R, a2, a2, a3));
}
extern "C" RT_ENTRY(putCPSRWST_fn) {  // m, s', r, s, w
  [[clang::musttail]] return RWSCPSPut_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(stateCPSRWST_fn) {
  [[clang::musttail]] return RWSCPSState_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(MonadStateCPSRWST_fn) {
  rt_word monad = RWSCPSMonad_fn(R, 0, a0, 0, 0, 0);
  return state_record(R, monad, partial(R, getCPSRWST_val, {a0}), partial(R, RWSCPSPut_val, {a0}),
                      partial(R, RWSCPSState_val, {a0}));
}

// ---- lifted instances.  Records: (i) the inner MonadState record, or
// (w, i) with the Monoid record of the output first.

namespace {

rt_word lifted_instance(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_obj &put, rt_obj &state) {
  rt_word mon = select(R, i, BV_STATE_MONAD);
  return state_record(R, suspended_monad(R, c, mon, w),
                      lifted_nullary(R, c, mon, w, select(R, i, BV_STATE_GET)),
                      with_records(R, put, w, i), with_records(R, state, w, i));
}

}  // namespace

// Without a Monoid record: (i, args); with one: (w, i, args).
#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(MonadState##L##_fn) {                                      \
    return lifted_instance(R, Carrier::L, I, W, put##L##_val, state##L##_val);   \
  }                                                                              \
  BV_LIFTED_SUPER(super, L, W, I, BV_STATE_MONAD)                                \
  BV_LIFTED_NULLARY(get, L, W, I, BV_STATE_MONAD, BV_STATE_GET)                  \
  BV_LIFTED_APPLIED(put, L, W, I, BV_STATE_MONAD, BV_STATE_PUT, X0)              \
  BV_LIFTED_APPLIED(state, L, W, I, BV_STATE_MONAD, BV_STATE_STATE, X0)
#include "Control/Monad/State/Class.grid.inc"
