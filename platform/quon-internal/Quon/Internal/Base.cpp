// Quon.Internal.Base: the code of the function monad's methods that build
// suspended applications (quon/internal-monad.h).
#include "quon/internal-monad.h"

extern "C" {

QM_HIDDEN RT_ENTRY(functionBind_fn) {  // m, k, r: k (m r) r
  (void)self, (void)a3;
  return qm::ap2(R, a1, qm::susp(R, a0, {a2}), a2);
}
QM_HIDDEN RT_ENTRY(functionFmap_fn) {  // f, g, r: f (g r)
  (void)self, (void)a3;
  return qm::ap1(R, a0, qm::susp(R, a1, {a2}));
}
QM_HIDDEN RT_ENTRY(functionAp_fn) {  // f, g, r: f r (g r)
  (void)self, (void)a3;
  return qm::ap2(R, a0, a2, qm::susp(R, a1, {a2}));
}
}

// Pairs (u, a): (u, a) >>= k = case k a of (v, b) -> (u <> v, b);
// return a = (mempty, a).
namespace {
using namespace qm;
QM_FUN(pairBind, 1, 2) {  // fv: Monoid; m, k
  rt_word m = rt_eval(R, a0);
  rt_word n = ap1(R, a1, rt_field(m, 1));
  return pair(R, mappend(R, QM_FV(0), rt_field(m, 0), rt_field(n, 0)), rt_field(n, 1));
}
QM_FUN(pairThen, 1, 2) {
  rt_word m = rt_eval(R, a0), n = rt_eval(R, a1);
  return pair(R, mappend(R, QM_FV(0), rt_field(m, 0), rt_field(n, 0)), rt_field(n, 1));
}
QM_FUN(pairReturn, 1, 1) { return pair(R, mempty(R, QM_FV(0)), a0); }
QM_FUN(pairAp, 1, 2) {
  rt_word f = rt_eval(R, a0), x = rt_eval(R, a1);
  return pair(R, mappend(R, QM_FV(0), rt_field(f, 0), rt_field(x, 0)), susp(R, rt_field(f, 1), {rt_field(x, 1)}));
}
QM_FUN(pairFmap, 0, 2) {
  rt_word m = rt_eval(R, a1);
  return pair(R, rt_field(m, 0), susp(R, a0, {rt_field(m, 1)}));
}
}  // namespace

extern "C" RT_ENTRY(MonadPair_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word w = a0;
  rt_word ret = fun(R, pairReturn, {w});
  rt_word monad = con(R, MonadRecord_con, {0, fun(R, pairBind, {w}), fun(R, pairThen, {w}), ret});
  rt_word functor = derived_functor(R, monad, fun(R, pairFmap, {}));
  rt_obj_of(monad)->p[QI_MONAD_APPLICATIVE] =
      derived_applicative(R, monad, functor, ret, fun(R, pairAp, {w}));
  return monad;
}

// Maybe and Either.
extern "C" {
QM_HIDDEN RT_ENTRY(failBind_fn) {  // m, k
  (void)self, (void)a2, (void)a3;
  rt_word m = rt_eval(R, a0);
  if (rt_con_tag(m) == 0) return m;
  return ap1(R, a1, rt_field(m, 0));
}
QM_HIDDEN RT_ENTRY(failThen_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word m = rt_eval(R, a0);
  if (rt_con_tag(m) == 0) return m;
  return rt_eval(R, a1);
}
QM_HIDDEN RT_ENTRY(justReturn_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  return con(R, Just_con, {a0});
}
QM_HIDDEN RT_ENTRY(rightReturn_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  return con(R, Right_con, {a0});
}
static rt_word fmap_with(rt_regs *R, const rt_info &c, rt_word f, rt_word m) {
  m = rt_eval(R, m);
  if (rt_con_tag(m) == 0) return m;
  return con(R, c, {susp(R, f, {rt_field(m, 0)})});
}
QM_HIDDEN RT_ENTRY(justFmap_fn) {
  (void)self, (void)a2, (void)a3;
  return fmap_with(R, Just_con, a0, a1);
}
QM_HIDDEN RT_ENTRY(rightFmap_fn) {
  (void)self, (void)a2, (void)a3;
  return fmap_with(R, Right_con, a0, a1);
}
QM_HIDDEN RT_ENTRY(justAp_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word f = rt_eval(R, a0);
  if (rt_con_tag(f) == 0) return f;
  return fmap_with(R, Just_con, rt_field(f, 0), a1);
}
QM_HIDDEN RT_ENTRY(rightAp_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word f = rt_eval(R, a0);
  if (rt_con_tag(f) == 0) return f;
  return fmap_with(R, Right_con, rt_field(f, 0), a1);
}
}

namespace {
QM_THUNK(fixed, 1) { return ap1(R, QM_TV(0), self); }  // x = f x
}  // namespace
extern "C" RT_ENTRY(fix_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  return rt_eval(R, thunk(R, fixed, {a0}));
}

QM_DERIVED_STATIC(identity, MonadIdentity_val)
QM_DERIVED_STATIC(function, MonadFunction_val)
QM_DERIVED_STATIC(Maybe, MonadMaybe_val)
QM_DERIVED_STATIC(Either, MonadEither_val)
