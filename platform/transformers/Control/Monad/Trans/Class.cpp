// Control.Monad.Trans.Class: lift and the lifting of each transformer
// (quon/transformers.h).  lift m a: a is the inner action, left as passed.
#include "quon/transformers.h"

using namespace qm;

namespace {
QM_FUN(ignoreArgument, 1, 1) { return rt_eval(R, QM_FV(0)); }       // _ |-> a
QM_FUN(justK, 1, 1) { return ret(R, QM_FV(0), con(R, Just_con, {a0})); }
QM_FUN(rightK, 1, 1) { return ret(R, QM_FV(0), con(R, Right_con, {a0})); }
QM_FUN(withK, 2, 1) { return ret(R, QM_FV(0), pair(R, a0, QM_FV(1))); }
QM_FUN(withStateOutputK, 3, 1) { return ret(R, QM_FV(0), triple(R, a0, QM_FV(1), QM_FV(2))); }
// x |-> a >>= (v |-> return (v, x)): StateT's state, the CPS WriterT's output.
QM_FUN(passArgument, 2, 1) {
  return bind(R, QM_FV(0), QM_FV(1), fun(R, withK, {QM_FV(0), a0}));
}
QM_FUN(passStateOutput, 2, 3) {  // r, s, w
  return bind(R, QM_FV(0), QM_FV(1), fun(R, withStateOutputK, {QM_FV(0), a1, a2}));
}
QM_FUN(bindTo, 2, 1) { return bind(R, QM_FV(0), QM_FV(1), a0); }     // c |-> a >>= c
}  // namespace

extern "C" {
RT_ENTRY(MonadTransCon_fn) {
  (void)self, (void)a2, (void)a3;
  return con(R, MonadTransRecord_con, {a0, a1});
}
RT_ENTRY(MonadTransSuper_fn) {  // T, m
  (void)self, (void)a2, (void)a3;
  return ap1(R, fld(R, a0, QT_TRANS_SUPER), a1);
}
RT_ENTRY(lift_fn) {  // T, m, a
  (void)self, (void)a3;
  return ap2(R, fld(R, a0, QT_TRANS_LIFT), a1, a2);
}
RT_ENTRY(transSuperContT_fn) {
  (void)self, (void)a0, (void)a1, (void)a2, (void)a3;
  return rt_ref(&ContMonad_val, 1);
}

RT_ENTRY(liftIdentityT_fn) {
  (void)self, (void)a0, (void)a2, (void)a3;
  [[clang::musttail]] return rt_ap_0_fast(R, a1, 0, 0, 0, 0);
}
RT_ENTRY(liftReaderT_fn) {
  (void)self, (void)a0, (void)a2, (void)a3;
  return fun(R, ignoreArgument, {a1});
}
RT_ENTRY(liftSelectT_fn) {
  [[clang::musttail]] return liftReaderT_fn(R, self, a0, a1, a2, a3);
}
RT_ENTRY(liftMaybeT_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word m = rt_eval(R, a0);
  return bind(R, m, a1, fun(R, justK, {m}));
}
RT_ENTRY(liftExceptT_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word m = rt_eval(R, a0);
  return bind(R, m, a1, fun(R, rightK, {m}));
}
RT_ENTRY(liftStateT_fn) {
  (void)self, (void)a2, (void)a3;
  return fun(R, passArgument, {a0, a1});
}
RT_ENTRY(liftCPSWriterT_fn) {
  [[clang::musttail]] return liftStateT_fn(R, self, a0, a1, a2, a3);
}
RT_ENTRY(liftCPSRWST_fn) {
  (void)self, (void)a2, (void)a3;
  return fun(R, passStateOutput, {a0, a1});
}
RT_ENTRY(liftContT_fn) {
  (void)self, (void)a2, (void)a3;
  return fun(R, bindTo, {a0, a1});
}

// select f of SelectT over Identity: k |-> f k (Identity and the wrapper
// are not there at run time).
RT_ENTRY(SelectSelect_fn) {  // f, k
  (void)self, (void)a2, (void)a3;
  [[clang::musttail]] return rt_ap1(R, a0, a1, 0, 0, 0);
}
}
