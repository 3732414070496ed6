// Control.Monad.Accum: the MonadAccum selectors, defaults and looks, the
// instance for AccumT over Identity, the instances of LiftingAccum and the
// lifted instances (rows of brevon/grid.tbl).
#include "internal/lift.h"

using namespace qm;
using namespace bv;

namespace {

rt_word accum_record(rt_regs *R, rt_word monoid, rt_word monad, rt_word look, rt_word add, rt_word accum) {
  return con(R, MonadAccumRecord_con, {monoid, monad, look, add, accum});
}

// Default look: w |-> (w, e), e one suspended mempty shared by every run.
QM_CLOSURE(lookTransition, 1, mempty) { return pair(R, a0, free_vars(lookTransition, self).mempty); }
// Default accum: w |-> fst p <$ add (snd p), p = f w suspended once.
QM_CLOSURE(accumK, 1, functor, record, f) {  // w
  auto fv = free_vars(accumK, self);
  rt_word p = susp(R, fv.f, {a0});
  rt_word added = susp(R, value(add_val), {fv.record, sel<QP_SND>(R, p)});
  return ap2(R, fld(R, fv.functor, QI_REPLACE), sel<QP_FST>(R, p), added);
}

// L(a) of LiftingAccum: the inner action a lifted by the transformer's own
// lift, with the inner Monad field evaluated first.
rt_word lift_through(rt_regs *R, rt_word t, rt_word i, rt_word action) {
  rt_word monad = fld(R, i, BV_ACCUM_MONAD);
  return lift_fn(R, value(lift_val), t, monad, action, 0);
}

rt_word lifted_instance(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_obj &add, rt_obj &accum) {
  rt_word mon = select(R, i, BV_ACCUM_MONAD);
  rt_word look = lifted_nullary(R, c, mon, w, select(R, i, BV_ACCUM_LOOK));
  rt_word add_field = inner_first(R, add, i, w), accum_field = inner_first(R, accum, i, w);
  // A failing inner Monoid field fails the builder itself.
  rt_word monoid = fld(R, i, BV_ACCUM_MONOID);
  return accum_record(R, monoid, suspended_monad(R, c, mon, w), look, add_field, accum_field);
}

}  // namespace

// ---- selectors, the record constructor, defaults and looks.

extern "C" RT_ENTRY(MonadAccumCon_fn) {
  return accum_record(R, a0, a1, a2, a3, R->args[4]);
}
BV_SELECTOR(MonadAccumMonoid, BV_ACCUM_MONOID)
BV_SELECTOR(MonadAccumMonad, BV_ACCUM_MONAD)
BV_SELECTOR(look, BV_ACCUM_LOOK)
BV_SELECTOR(add, BV_ACCUM_ADD)
BV_SELECTOR(accum, BV_ACCUM_ACCUM)

extern "C" RT_ENTRY(defaultLook_fn) {  // d
  rt_word monoid = fld(R, a0, BV_ACCUM_MONOID);
  return ap1(R, fld(R, a0, BV_ACCUM_ACCUM), fun(R, lookTransition, {.mempty = mempty(R, monoid)}));
}
extern "C" RT_ENTRY(defaultAdd_fn) {  // d, x
  rt_word appended = pair(R, qp_unit(), a1);
  return ap1(R, fld(R, a0, BV_ACCUM_ACCUM), constant(R, appended));
}
extern "C" RT_ENTRY(defaultAccum_fn) {  // d, f
  rt_word monad = fld(R, a0, BV_ACCUM_MONAD);
  rt_word functor = fld(R, fld(R, monad, QI_MONAD_APPLICATIVE), QI_APP_FUNCTOR);
  return bind(R, monad, susp(R, value(look_val), {a0}), fun(R, accumK, {.functor = functor, .record = a0, .f = a1}));
}
extern "C" RT_ENTRY(looks_fn) {  // d, g
  rt_word looked = susp(R, value(look_val), {a0});
  rt_word monad = fld(R, a0, BV_ACCUM_MONAD);
  rt_word functor = fld(R, fld(R, monad, QI_MONAD_APPLICATIVE), QI_APP_FUNCTOR);
  return ap2(R, fld(R, functor, QI_FMAP), a1, looked);
}

// ---- AccumT w over Identity: an action is w -> (result, appended).

extern "C" RT_ENTRY(accumSuperAccumT_fn) {  // W
  rt_word identity = value(MonadIdentity_val);
  rt_word functor = fld(R, fld(R, identity, QI_MONAD_APPLICATIVE), QI_APP_FUNCTOR);
  return AccumMonad_fn(R, 0, a0, functor, identity, 0);
}
extern "C" RT_ENTRY(lookAccumT_fn) {  // W, w
  return pair(R, a1, mempty(R, a0));
}
extern "C" RT_ENTRY(addAccumT_fn) {  // x, w
  return pair(R, qp_unit(), a0);
}
extern "C" RT_ENTRY(accumAccumT_fn) {  // f, w
  [[clang::musttail]] return rt_ap1(R, a0, a1, 0, 0, 0);
}
extern "C" RT_ENTRY(MonadAccumAccumT_fn) {  // W
  return accum_record(R, a0, susp(R, value(accumSuperAccumT_val), {a0}), partial(R, lookAccumT_val, {a0}),
                      value(addAccumT_val), value(accumAccumT_val));
}

// ---- LiftingAccum t m: the actions of t m.

BV_NEWTYPE_RECORDS(LiftingAccum, liftingAccum)

// T (MonadTrans of t), N (Monad of t m), I (the inner MonadAccum record).
extern "C" RT_ENTRY(lookLiftingAccum_fn) {
  return lift_through(R, a0, a2, select(R, a2, BV_ACCUM_LOOK));
}
extern "C" RT_ENTRY(addLiftingAccum_fn) {
  return lift_through(R, a0, a2, susp(R, select(R, a2, BV_ACCUM_ADD), {a3}));
}
extern "C" RT_ENTRY(accumLiftingAccum_fn) {
  return lift_through(R, a0, a2, susp(R, select(R, a2, BV_ACCUM_ACCUM), {a3}));
}
extern "C" RT_ENTRY(MonadAccumLiftingAccum_fn) {
  rt_word accum_field = partial(R, accumLiftingAccum_val, {a0, a1, a2});
  rt_word add_field = partial(R, addLiftingAccum_val, {a0, a1, a2});
  rt_word look_field = susp(R, value(lookLiftingAccum_val), {a0, a1, a2});
  rt_word monad = newtype_monad(R, a1, liftingAccumApplicative_val);
  rt_word monoid = fld(R, a2, BV_ACCUM_MONOID);
  return accum_record(R, monoid, monad, look_field, add_field, accum_field);
}

// ---- lifted instances: records (i) or (i, w), w the carrier's Monoid.

#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(MonadAccum##L##_fn) {                                      \
    return lifted_instance(R, Carrier::L, I, W, add##L##_val, accum##L##_val);   \
  }                                                                              \
  BV_LIFTED_SUPER(accumSuper, L, W, I, BV_ACCUM_MONAD)                           \
  BV_LIFTED_NULLARY(look, L, W, I, BV_ACCUM_MONAD, BV_ACCUM_LOOK)                \
  BV_LIFTED_APPLIED(add, L, W, I, BV_ACCUM_MONAD, BV_ACCUM_ADD, X0)              \
  BV_LIFTED_APPLIED(accum, L, W, I, BV_ACCUM_MONAD, BV_ACCUM_ACCUM, X0)
#include "Control/Monad/Accum.grid.inc"
