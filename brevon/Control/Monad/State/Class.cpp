// Control.Monad.State.Class: the code of the MonadState selectors, defaults,
// helpers and instances.
#include "quon/brevon.h"

using namespace qm;

extern "C" {
extern QM_HIDDEN rt_word bv_state_dup;
#define DECLARE_VALUES(...) extern rt_obj __VA_ARGS__;
DECLARE_VALUES(putLazyStateT_val, stateLazyStateT_val, putStrictStateT_val,
               stateStrictStateT_val, getRWST_val, getRWST2_val, stateLazyRWST_val,
               stateStrictRWST_val, getCPSRWST_val, getStateT_val, getStateT2_val)
#define LIFTED_VALUES(C) extern rt_obj put##C##_val, state##C##_val;
LIFTED_VALUES(ContT)
LIFTED_VALUES(ExceptT)
LIFTED_VALUES(IdentityT)
LIFTED_VALUES(MaybeT)
LIFTED_VALUES(ReaderT)
LIFTED_VALUES(SelectT)
LIFTED_VALUES(LazyWriterT)
LIFTED_VALUES(StrictWriterT)
LIFTED_VALUES(CPSWriterT)
LIFTED_VALUES(AccumT)
}

namespace {

rt_word state_record(rt_regs *R, rt_word monad, rt_word get, rt_word put, rt_word state) {
  return con(R, MonadStateRecord_con, {monad, get, put, state});
}
// A function value of the given code applied to the first records: what is
// left is the method's own arguments (and the carrier's).
rt_word partial(rt_regs *R, rt_obj &code, std::initializer_list<rt_word> records) {
  return rt_apply(R, rt_ref(&code, rt_info_of(&code)->ptag), records.size(), records.begin());
}

// x |-> (), f x suspended, and _ |-> ((), s).
QM_FUN(modifyTransition, 1, 1) { return pair(R, unit(), susp(R, QM_FV(0), {a0})); }
QM_FUN(putTransition, 1, 1) { return pair(R, unit(), QM_FV(0)); }
// s |-> put (f s), f s evaluated first.
QM_FUN(modifyStrictK, 2, 1) {
  rt_word v = ap1(R, QM_FV(1), a0);
  return ap1(R, fld(R, QM_FV(0), BV_STATE_PUT), v);
}
// s |-> return (f s), f s suspended.
QM_FUN(getsK, 2, 1) { return ret(R, QM_FV(0), susp(R, QM_FV(1), {a0})); }
// s |-> put (snd p) >> return (fst p), p = f s suspended once.
QM_FUN(defaultStateK, 3, 1) {
  rt_word d = QM_FV(0), m = QM_FV(1), p = susp(R, QM_FV(2), {a0});
  rt_word put = ap1(R, fld(R, d, BV_STATE_PUT), sel<1>(R, p));
  return then(R, m, put, ret(R, m, sel<0>(R, p)));
}

// ---- lifting an inner action through a carrier.

QM_FUN(constAction, 1, 1) { return rt_eval(R, QM_FV(0)); }  // _ |-> m
QM_FUN(rightK, 1, 1) { return ret(R, QM_FV(0), con(R, Right_con, {a0})); }
QM_FUN(justK, 1, 1) { return ret(R, QM_FV(0), con(R, Just_con, {a0})); }
QM_FUN(withMemptyK, 2, 1) { return ret(R, QM_FV(0), pair(R, a0, mempty(R, QM_FV(1)))); }
QM_FUN(withOutputK, 2, 1) { return ret(R, QM_FV(0), pair(R, a0, QM_FV(1))); }
// Continuation-passing WriterT: w |-> m >>= (a |-> return (a, w)).
QM_FUN(cpsWriterLift, 2, 1) {
  rt_word m = QM_FV(0);
  return bind(R, m, QM_FV(1), fun(R, withOutputK, {m, a0}));
}
// ContT: the partial application of the inner >>= to m, and c |-> it c.
QM_THUNK(contBindTo, 2) {
  rt_word m = fld(R, QM_TV(0), BV_STATE_MONAD);
  rt_word action = QM_TV(1);
  return rt_apply(R, fld(R, m, QI_MONAD_BIND), 1, &action);
}
QM_FUN(applyTo, 1, 1) { return ap1(R, QM_FV(0), a0); }
// AccumT: m >>= (a |-> return (a, mempty)), computed on first demand.
QM_THUNK(accumLifted, 3) {  // the inner record, the Monoid, m
  rt_word m = fld(R, QM_TV(0), BV_STATE_MONAD);
  return bind(R, m, QM_TV(2), fun(R, withMemptyK, {m, QM_TV(1)}));
}

enum class Carrier { ContT, ExceptT, IdentityT, MaybeT, ReaderT, SelectT, LazyWriterT,
                     StrictWriterT, CPSWriterT, AccumT };

// The lifted action of the inner action `action`; i the inner MonadState
// record, w the Monoid record where the carrier has one.
rt_word lift(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_word action) {
  switch (c) {
    case Carrier::ExceptT: {
      rt_word m = fld(R, i, BV_STATE_MONAD);
      return bind(R, m, action, fun(R, rightK, {m}));
    }
    case Carrier::MaybeT: {
      rt_word m = fld(R, i, BV_STATE_MONAD);
      return bind(R, m, action, fun(R, justK, {m}));
    }
    case Carrier::IdentityT:
      return rt_eval(R, action);
    case Carrier::ReaderT:
    case Carrier::SelectT:
      return fun(R, constAction, {action});
    case Carrier::LazyWriterT:
    case Carrier::StrictWriterT: {
      rt_word m = fld(R, i, BV_STATE_MONAD);
      return bind(R, m, action, fun(R, withMemptyK, {m, w}));
    }
    case Carrier::CPSWriterT:
      return fun(R, cpsWriterLift, {fld(R, i, BV_STATE_MONAD), action});
    case Carrier::ContT:
      return fun(R, applyTo, {thunk(R, contBindTo, {i, action})});
    case Carrier::AccumT:
      return fun(R, constAction, {thunk(R, accumLifted, {i, w, action})});
  }
  __builtin_unreachable();
}

// The Monad record of the carrier over the inner record's monad.
rt_word lifted_monad(rt_regs *R, Carrier c, rt_word i, rt_word w) {
  if (c == Carrier::ContT) return rt_ref(&ContMonad_val, 1);
  rt_word m = raw(R, i, BV_STATE_MONAD);
  switch (c) {
    case Carrier::ExceptT: return ExceptMonad_fn(R, 0, m, 0, 0, 0);
    case Carrier::IdentityT: return IdentityMonad_fn(R, 0, m, 0, 0, 0);
    case Carrier::MaybeT: return MaybeMonad_fn(R, 0, m, 0, 0, 0);
    case Carrier::ReaderT: return ReaderMonad_fn(R, 0, m, 0, 0, 0);
    case Carrier::SelectT: return SelectMonad_fn(R, 0, m, 0, 0, 0);
    case Carrier::LazyWriterT: return WriterLazyMonad_fn(R, 0, w, m, 0, 0);
    case Carrier::StrictWriterT: return WriterStrictMonad_fn(R, 0, w, m, 0, 0);
    case Carrier::CPSWriterT: return WriterCPSMonad_fn(R, 0, m, 0, 0, 0);
    case Carrier::AccumT: {
      rt_word functor = sel<QI_APP_FUNCTOR>(R, sel<QI_MONAD_APPLICATIVE>(R, m));
      return AccumMonad_fn(R, 0, w, functor, m, 0);
    }
    case Carrier::ContT: break;
  }
  __builtin_unreachable();
}

}  // namespace

// ---- selectors, the record constructor, defaults and helpers.

extern "C" RT_ENTRY(MonadStateCon_fn) {
  (void)self;
  return state_record(R, a0, a1, a2, a3);
}
#define SELECTOR(local, field)                                                   \
  extern "C" RT_ENTRY(local##_fn) {                                              \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    rt_word f = rt_field(rt_eval(R, a0), field);                                 \
    [[clang::musttail]] return rt_ap_0_fast(R, f, 0, 0, 0, 0);                   \
  }
SELECTOR(MonadStateSuper, BV_STATE_MONAD)
SELECTOR(get, BV_STATE_GET)
SELECTOR(put, BV_STATE_PUT)
SELECTOR(state, BV_STATE_STATE)

extern "C" QM_HIDDEN RT_ENTRY(stateDup_fn) {  // s |-> (s, s)
  (void)self, (void)a1, (void)a2, (void)a3;
  return pair(R, a0, a0);
}
extern "C" RT_ENTRY(defaultGet_fn) {  // d
  (void)self, (void)a1, (void)a2, (void)a3;
  return ap1(R, fld(R, a0, BV_STATE_STATE), bv_state_dup);
}
extern "C" RT_ENTRY(defaultPut_fn) {  // d, s
  (void)self, (void)a2, (void)a3;
  return ap1(R, fld(R, a0, BV_STATE_STATE), fun(R, putTransition, {a1}));
}
extern "C" RT_ENTRY(defaultState_fn) {  // d, f
  (void)self, (void)a2, (void)a3;
  rt_word m = fld(R, a0, BV_STATE_MONAD);
  return bind(R, m, fld(R, a0, BV_STATE_GET), fun(R, defaultStateK, {a0, m, a1}));
}
extern "C" RT_ENTRY(modify_fn) {  // d, f
  (void)self, (void)a2, (void)a3;
  return ap1(R, fld(R, a0, BV_STATE_STATE), fun(R, modifyTransition, {a1}));
}
extern "C" RT_ENTRY(modifyStrict_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word m = fld(R, a0, BV_STATE_MONAD);
  return bind(R, m, fld(R, a0, BV_STATE_GET), fun(R, modifyStrictK, {a0, a1}));
}
extern "C" RT_ENTRY(gets_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word m = fld(R, a0, BV_STATE_MONAD);
  return bind(R, m, fld(R, a0, BV_STATE_GET), fun(R, getsK, {m, a1}));
}

// ---- base instances.  Method bodies: the records, the method's arguments,
// then the carrier's own arguments.

extern "C" RT_ENTRY(getStateT_fn) {  // m, s
  (void)self, (void)a2, (void)a3;
  return ret(R, a0, pair(R, a1, a1));
}
extern "C" RT_ENTRY(getStateT2_fn) {
  [[clang::musttail]] return getStateT_fn(R, self, a0, a1, a2, a3);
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
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word monad = StateLazyMonad_fn(R, 0, a0, 0, 0, 0);
  return state_t_instance(R, a0, monad, getStateT_val, putLazyStateT_val, stateLazyStateT_val);
}
extern "C" RT_ENTRY(MonadStateStrictStateT_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word monad = StateStrictMonad_fn(R, 0, a0, 0, 0, 0);
  return state_t_instance(R, a0, monad, getStateT2_val, putStrictStateT_val,
                          stateStrictStateT_val);
}

// Lazy and strict RWST: r -> s -> m (a, s, w).
extern "C" RT_ENTRY(getRWST_fn) {  // m, w, r, s
  (void)self, (void)a2;
  return ret(R, a0, triple(R, a3, a3, mempty(R, a1)));
}
extern "C" RT_ENTRY(getRWST2_fn) {
  [[clang::musttail]] return getRWST_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(putRWST_fn) {  // m, w, s', r, s0: the old state is ignored
  (void)self, (void)a3;
  return ret(R, a0, triple(R, unit(), a2, mempty(R, a1)));
}
extern "C" RT_ENTRY(putRWST2_fn) {
  [[clang::musttail]] return putRWST_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(stateLazyRWST_fn) {  // m, w, f, r, s
  (void)self, (void)a3;
  rt_word s = R->args[4];
  rt_word p = susp(R, a2, {s});
  return ret(R, a0, triple(R, sel<0>(R, p), sel<1>(R, p), mempty(R, a1)));
}
extern "C" RT_ENTRY(stateStrictRWST_fn) {
  (void)self, (void)a3;
  rt_word s = R->args[4];
  rt_word m = a0, w = a1;
  rt_word p = ap1(R, a2, s);
  return ret(R, m, triple(R, rt_field(p, 0), rt_field(p, 1), mempty(R, w)));
}

namespace {
// put of a built RWST record: one suspended mempty shared by all its runs.
QM_FUN(rwsPut, 2, 3) {  // fv: the Monad record, mempty; s', r, s0
  return ret(R, QM_FV(0), triple(R, unit(), a0, QM_FV(1)));
}
}  // namespace

static rt_word rws_instance(rt_regs *R, rt_word m, rt_word w, rt_word monad, rt_obj &get,
                            rt_obj &state) {
  return state_record(R, monad, partial(R, get, {m, w}), fun(R, rwsPut, {m, mempty(R, w)}),
                      partial(R, state, {m, w}));
}
extern "C" RT_ENTRY(MonadStateLazyRWST_fn) {  // m, w
  (void)self, (void)a2, (void)a3;
  rt_word monad = RWSLazyMonad_fn(R, 0, a1, a0, 0, 0);
  return rws_instance(R, a0, a1, monad, getRWST_val, stateLazyRWST_val);
}
extern "C" RT_ENTRY(MonadStateStrictRWST_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word monad = RWSStrictMonad_fn(R, 0, a1, a0, 0, 0);
  return rws_instance(R, a0, a1, monad, getRWST2_val, stateStrictRWST_val);
}

// Continuation-passing RWST: r -> s -> w -> m (a, s, w).
extern "C" RT_ENTRY(getCPSRWST_fn) {  // m, r, s, w
  (void)self, (void)a1;
  return ret(R, a0, triple(R, a2, a2, a3));
}
extern "C" RT_ENTRY(putCPSRWST_fn) {  // m, s', r, s, w
  (void)self;
  [[clang::musttail]] return RWSCPSPut_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(stateCPSRWST_fn) {
  [[clang::musttail]] return RWSCPSState_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(MonadStateCPSRWST_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word monad = RWSCPSMonad_fn(R, 0, a0, 0, 0, 0);
  return state_record(R, monad, partial(R, getCPSRWST_val, {a0}), partial(R, RWSCPSPut_val, {a0}),
                      partial(R, RWSCPSState_val, {a0}));
}

// ---- lifted instances.  Records: (i) the inner MonadState record, or
// (w, i) with the Monoid record of the output first.

namespace {

// get through the continuation-passing WriterT: w |-> get >>= (s |-> return (s, w)),
// built afresh on each call.
QM_FUN(cpsWriterGet, 1, 1) {
  rt_word i = QM_FV(0);
  rt_word m = fld(R, i, BV_STATE_MONAD);
  return bind(R, m, fld(R, i, BV_STATE_GET), fun(R, withOutputK, {m, a0}));
}

rt_word lifted_get(rt_regs *R, Carrier c, rt_word i, rt_word w) {
  return lift(R, c, i, w, sel<BV_STATE_GET>(R, i));
}
rt_word lifted_put(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_word s) {
  if (c == Carrier::IdentityT) return ap1(R, fld(R, i, BV_STATE_PUT), s);
  return lift(R, c, i, w, susp(R, sel<BV_STATE_PUT>(R, i), {s}));
}
rt_word lifted_state(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_word f) {
  if (c == Carrier::IdentityT) return ap1(R, fld(R, i, BV_STATE_STATE), f);
  return lift(R, c, i, w, susp(R, sel<BV_STATE_STATE>(R, i), {f}));
}

// The record's suspended superclass and get: free variables i, w.
template <Carrier C>
RT_ENTRY(superSuspended) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return lifted_monad(R, C, QM_TV(0), QM_TV(1));
}
template <Carrier C>
constexpr rt_info superSuspended_info = thunk_info(superSuspended<C>, "$p1MonadState lifted", 2);
template <Carrier C>
RT_ENTRY(getSuspended) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return lifted_get(R, C, QM_TV(0), QM_TV(1));
}
template <Carrier C>
constexpr rt_info getSuspended_info = thunk_info(getSuspended<C>, "get lifted", 2);

template <Carrier C>
rt_word lifted_instance(rt_regs *R, rt_word i, rt_word w, rt_obj &put, rt_obj &state,
                        std::initializer_list<rt_word> records) {
  rt_word get;
  switch (C) {
    case Carrier::ReaderT:
    case Carrier::SelectT:
      get = fun(R, constAction, {sel<BV_STATE_GET>(R, i)});
      break;
    case Carrier::CPSWriterT:
      get = fun(R, cpsWriterGet, {i});
      break;
    default:
      get = thunk(R, getSuspended_info<C>, {i, w});
  }
  return state_record(R, thunk(R, superSuspended_info<C>, {i, w}), get, partial(R, put, records),
                      partial(R, state, records));
}

}  // namespace

// Without a Monoid record: (i, args); with one: (w, i, args).
#define LIFTED_I(L)                                                              \
  extern "C" RT_ENTRY(MonadState##L##_fn) {                                      \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_instance<Carrier::L>(R, a0, 0, put##L##_val, state##L##_val, {a0}); \
  }                                                                              \
  extern "C" RT_ENTRY(super##L##_fn) {                                           \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_monad(R, Carrier::L, a0, 0);                                   \
  }                                                                              \
  extern "C" RT_ENTRY(get##L##_fn) {                                             \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_get(R, Carrier::L, a0, 0);                                     \
  }                                                                              \
  extern "C" RT_ENTRY(put##L##_fn) {                                             \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_put(R, Carrier::L, a0, 0, a1);                                 \
  }                                                                              \
  extern "C" RT_ENTRY(state##L##_fn) {                                           \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_state(R, Carrier::L, a0, 0, a1);                               \
  }
#define LIFTED_WI(L)                                                             \
  extern "C" RT_ENTRY(MonadState##L##_fn) {                                      \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_instance<Carrier::L>(R, a1, a0, put##L##_val, state##L##_val, {a0, a1}); \
  }                                                                              \
  extern "C" RT_ENTRY(super##L##_fn) {                                           \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_monad(R, Carrier::L, a1, a0);                                  \
  }                                                                              \
  extern "C" RT_ENTRY(get##L##_fn) {                                             \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_get(R, Carrier::L, a1, a0);                                    \
  }                                                                              \
  extern "C" RT_ENTRY(put##L##_fn) {                                             \
    (void)self, (void)a3;                                                        \
    return lifted_put(R, Carrier::L, a1, a0, a2);                               \
  }                                                                              \
  extern "C" RT_ENTRY(state##L##_fn) {                                           \
    (void)self, (void)a3;                                                        \
    return lifted_state(R, Carrier::L, a1, a0, a2);                             \
  }
LIFTED_I(ContT)
LIFTED_I(ExceptT)
LIFTED_I(IdentityT)
LIFTED_I(MaybeT)
LIFTED_I(ReaderT)
LIFTED_I(SelectT)
LIFTED_WI(LazyWriterT)
LIFTED_WI(StrictWriterT)
LIFTED_WI(CPSWriterT)
LIFTED_WI(AccumT)
