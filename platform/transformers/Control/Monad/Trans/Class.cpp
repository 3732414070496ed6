// Control.Monad.Trans.Class: lift and the lifting of each transformer
// (quon/transformers.h).  lift m a: a is the inner action, left as passed.
#include "quon/transformers.h"

using namespace qm;

namespace {
QM_CLOSURE(ignoreArgument, 1, action) {  // _ |-> a
  const auto fv = free_vars(ignoreArgument, self);
  return rt_eval(R, fv.action);
}
QM_CLOSURE(justK, 1, monad) {
  const auto fv = free_vars(justK, self);
  return ret(R, fv.monad, con(R, Just_con, {a0}));
}
QM_CLOSURE(rightK, 1, monad) {
  const auto fv = free_vars(rightK, self);
  return ret(R, fv.monad, con(R, Right_con, {a0}));
}
QM_CLOSURE(withK, 1, monad, x) {
  const auto fv = free_vars(withK, self);
  return ret(R, fv.monad, pair(R, a0, fv.x));
}
QM_CLOSURE(withStateOutputK, 1, monad, state, output) {
  const auto fv = free_vars(withStateOutputK, self);
  return ret(R, fv.monad, triple(R, a0, fv.state, fv.output));
}
// x |-> a >>= (v |-> return (v, x)): StateT's state, the CPS WriterT's output.
QM_CLOSURE(passArgument, 1, monad, action) {
  const auto fv = free_vars(passArgument, self);
  return bind(R, fv.monad, fv.action, fun(R, withK, {.monad = fv.monad, .x = a0}));
}
QM_CLOSURE(passStateOutput, 3, monad, action) {  // r, s, w
  const auto fv = free_vars(passStateOutput, self);
  return bind(R, fv.monad, fv.action,
              fun(R, withStateOutputK, {.monad = fv.monad, .state = a1, .output = a2}));
}
QM_CLOSURE(bindTo, 1, monad, action) {  // c |-> a >>= c
  const auto fv = free_vars(bindTo, self);
  return bind(R, fv.monad, fv.action, a0);
}
}  // namespace

extern "C" {
RT_ENTRY(MonadTransCon_fn) {
  return con(R, MonadTransRecord_con, {a0, a1});
}
RT_ENTRY(MonadTransSuper_fn) {  // T, m
  return ap1(R, fld(R, a0, QT_TRANS_SUPER), a1);
}
RT_ENTRY(lift_fn) {  // T, m, a
  return ap2(R, fld(R, a0, QT_TRANS_LIFT), a1, a2);
}
RT_ENTRY(transSuperContT_fn) {
  return rt_ref(&ContMonad_val, 1);
}

RT_ENTRY(liftIdentityT_fn) {
  [[clang::musttail]] return rt_ap_0_fast(R, a1, 0, 0, 0, 0);
}
RT_ENTRY(liftReaderT_fn) {
  return fun(R, ignoreArgument, {.action = a1});
}
RT_ENTRY(liftSelectT_fn) {
  [[clang::musttail]] return liftReaderT_fn(R, self, a0, a1, a2, a3);
}
RT_ENTRY(liftMaybeT_fn) {
  rt_word m = rt_eval(R, a0);
  return bind(R, m, a1, fun(R, justK, {.monad = m}));
}
RT_ENTRY(liftExceptT_fn) {
  rt_word m = rt_eval(R, a0);
  return bind(R, m, a1, fun(R, rightK, {.monad = m}));
}
RT_ENTRY(liftStateT_fn) {
  return fun(R, passArgument, {.monad = a0, .action = a1});
}
RT_ENTRY(liftCPSWriterT_fn) {
  [[clang::musttail]] return liftStateT_fn(R, self, a0, a1, a2, a3);
}
RT_ENTRY(liftCPSRWST_fn) {
  return fun(R, passStateOutput, {.monad = a0, .action = a1});
}
RT_ENTRY(liftContT_fn) {
  return fun(R, bindTo, {.monad = a0, .action = a1});
}

// select f of SelectT over Identity: k |-> f k (Identity and the wrapper
// are not there at run time).
RT_ENTRY(SelectSelect_fn) {  // f, k
  [[clang::musttail]] return rt_ap1(R, a0, a1, 0, 0, 0);
}
}
