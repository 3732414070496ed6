// Quon.Internal.Base: the methods that allocate (those of functions, Maybe
// and Either and the derived ones of Base.c's static records), the monad of
// pairs over a Monoid and fix (quon/internal-monad.h).
#include "quon/internal-monad.h"

extern "C" {

QM_HIDDEN RT_ENTRY(functionBind_fn) {  // m, k, r: k (m r) r
  return qm::ap2(R, a1, qm::susp(R, a0, {a2}), a2);
}
QM_HIDDEN RT_ENTRY(functionFmap_fn) {  // f, g, r: f (g r)
  return qm::ap1(R, a0, qm::susp(R, a1, {a2}));
}
QM_HIDDEN RT_ENTRY(functionAp_fn) {  // f, g, r: f r (g r)
  return qm::ap2(R, a0, a2, qm::susp(R, a1, {a2}));
}
}

// Pairs (u, a): (u, a) >>= k = case k a of (v, b) -> (u <> v, b);
// return a = (mempty, a).
namespace {
using namespace qm;
QM_CLOSURE(pairBind, 2, monoid) {  // m, k
  const auto fv = free_vars(pairBind, self);
  rt_word m = rt_eval(R, a0);
  rt_word n = ap1(R, a1, qp_snd(m));
  return pair(R, mappend(R, fv.monoid, qp_fst(m), qp_fst(n)), qp_snd(n));
}
QM_CLOSURE(pairThen, 2, monoid) {
  const auto fv = free_vars(pairThen, self);
  rt_word m = rt_eval(R, a0), n = rt_eval(R, a1);
  return pair(R, mappend(R, fv.monoid, qp_fst(m), qp_fst(n)), qp_snd(n));
}
QM_CLOSURE(pairReturn, 1, monoid) {
  const auto fv = free_vars(pairReturn, self);
  return pair(R, mempty(R, fv.monoid), a0);
}
QM_CLOSURE(pairAp, 2, monoid) {
  const auto fv = free_vars(pairAp, self);
  rt_word f = rt_eval(R, a0), x = rt_eval(R, a1);
  return pair(R, mappend(R, fv.monoid, qp_fst(f), qp_fst(x)),
              susp(R, qp_snd(f), {qp_snd(x)}));
}
QM_FUN(pairFmap, 2) {
  rt_word m = rt_eval(R, a1);
  return pair(R, qp_fst(m), susp(R, a0, {qp_snd(m)}));
}
}  // namespace

extern "C" RT_ENTRY(MonadPair_fn) {
  rt_word w = a0;
  rt_word ret = fun(R, pairReturn, {.monoid = w});
  rt_word monad = con(R, MonadRecord_con, {0, fun(R, pairBind, {.monoid = w}), fun(R, pairThen, {.monoid = w}), ret});
  rt_word functor = derived_functor(R, monad, fun(R, pairFmap, {}));
  rt_obj_of(monad)->p[QI_MONAD_APPLICATIVE] =
      derived_applicative(R, monad, functor, ret, fun(R, pairAp, {.monoid = w}));
  return monad;
}

// Maybe and Either, which share their shape: Nothing and Left (the first
// constructor) pass through, Just and Right hold the value.
static inline bool passes_through(rt_word evaluated) { return rt_con_tag(evaluated) == 0; }
static inline rt_word held_value(rt_word just_or_right) { return rt_field(just_or_right, 0); }
extern "C" {
QM_HIDDEN RT_ENTRY(failBind_fn) {  // m, k
  rt_word m = rt_eval(R, a0);
  if (passes_through(m)) return m;
  return ap1(R, a1, held_value(m));
}
QM_HIDDEN RT_ENTRY(failThen_fn) {
  rt_word m = rt_eval(R, a0);
  if (passes_through(m)) return m;
  return rt_eval(R, a1);
}
QM_HIDDEN RT_ENTRY(justReturn_fn) {
  return con(R, Just_con, {a0});
}
QM_HIDDEN RT_ENTRY(rightReturn_fn) {
  return con(R, Right_con, {a0});
}
static rt_word fmap_with(rt_regs *R, const rt_info &c, rt_word f, rt_word m) {
  m = rt_eval(R, m);
  if (passes_through(m)) return m;
  return con(R, c, {susp(R, f, {held_value(m)})});
}
QM_HIDDEN RT_ENTRY(justFmap_fn) {
  return fmap_with(R, Just_con, a0, a1);
}
QM_HIDDEN RT_ENTRY(rightFmap_fn) {
  return fmap_with(R, Right_con, a0, a1);
}
QM_HIDDEN RT_ENTRY(justAp_fn) {
  rt_word f = rt_eval(R, a0);
  if (passes_through(f)) return f;
  return fmap_with(R, Just_con, qi_from_just(f), a1);
}
QM_HIDDEN RT_ENTRY(rightAp_fn) {
  rt_word f = rt_eval(R, a0);
  if (passes_through(f)) return f;
  return fmap_with(R, Right_con, either_value(f), a1);
}
}

namespace {
QM_SUSPENSION(fixed, f) {  // x = f x
  const auto fv = free_vars(fixed, self);
  return ap1(R, fv.f, self);
}
}  // namespace
extern "C" RT_ENTRY(fix_fn) {
  return rt_eval(R, thunk(R, fixed, {.f = a0}));
}

QM_DERIVED_STATIC(identity, MonadIdentity_val)
QM_DERIVED_STATIC(function, MonadFunction_val)
QM_DERIVED_STATIC(Maybe, MonadMaybe_val)
QM_DERIVED_STATIC(Either, MonadEither_val)
