// Lifting through the carriers (lift.h).
#include "lift.h"
#include "quon/abi.h"

using namespace qm;

namespace bv {
namespace {

QM_FUN(constAction, 1, 1) { return rt_eval(R, QM_FV(0)); }  // _ |-> x
QM_FUN(rightK, 1, 1) { return ret(R, QM_FV(0), con(R, Right_con, {a0})); }
QM_FUN(justK, 1, 1) { return ret(R, QM_FV(0), con(R, Just_con, {a0})); }
QM_FUN(withMemptyK, 2, 1) { return ret(R, QM_FV(0), pair(R, a0, mempty(R, QM_FV(1)))); }
QM_FUN(withOutputK, 2, 1) { return ret(R, QM_FV(0), pair(R, a0, QM_FV(1))); }
QM_FUN(returnApplied, 2, 1) { return ret(R, QM_FV(0), susp(R, QM_FV(1), {a0})); }
// StateT and the continuation-passing WriterT: x |-> m >>= (a |-> return (a, x)),
// the Monad record m evaluated.
QM_FUN(passArgument, 2, 1) {
  rt_word m = QM_FV(0);
  return bind(R, m, QM_FV(1), fun(R, withOutputK, {m, a0}));
}
// The same with the Monad record and the inner action taken on each call:
// a lifted nullary method through those carriers.
QM_FUN(passArgumentAfresh, 2, 1) {
  rt_word m = rt_eval(R, QM_FV(0));
  return bind(R, m, rt_eval(R, QM_FV(1)), fun(R, withOutputK, {m, a0}));
}
// Lazy and strict RWST: (r, s) |-> m >>= (a |-> return (a, s, mempty));
// continuation-passing RWST: (r, s, w) |-> m >>= (a |-> return (a, s, w)).
QM_FUN(withStateOutputK, 3, 1) { return ret(R, QM_FV(0), triple(R, a0, QM_FV(1), QM_FV(2))); }
QM_FUN(passStateMempty, 3, 2) {  // fv: Monad, Monoid, m
  rt_word m = QM_FV(0);
  return bind(R, m, QM_FV(2), fun(R, withStateOutputK, {m, a1, mempty(R, QM_FV(1))}));
}
QM_FUN(passStateOutput, 2, 3) {  // fv: Monad, m
  rt_word m = QM_FV(0);
  return bind(R, m, QM_FV(1), fun(R, withStateOutputK, {m, a1, a2}));
}
// The same with the Monad record and the inner action taken on each call.
QM_FUN(passStateMemptyAfresh, 3, 2) {
  rt_word m = rt_eval(R, QM_FV(0));
  return bind(R, m, rt_eval(R, QM_FV(2)), fun(R, withStateOutputK, {m, a1, mempty(R, QM_FV(1))}));
}
QM_FUN(passStateOutputAfresh, 2, 3) {
  rt_word m = rt_eval(R, QM_FV(0));
  return bind(R, m, rt_eval(R, QM_FV(1)), fun(R, withStateOutputK, {m, a1, a2}));
}
// ContT: the partial application of the inner >>= to m, and c |-> it c.
QM_THUNK(contBindTo, 2) {
  rt_word action = QM_TV(1);
  return rt_apply(R, fld(R, rt_eval(R, QM_TV(0)), QI_BIND), 1, &action);
}
QM_FUN(applyTo, 1, 1) { return ap1(R, QM_FV(0), a0); }
// AccumT: m >>= (a |-> return (a, mempty)), computed on first demand.
QM_THUNK(accumLifted, 3) {  // mon, w, m
  rt_word m = rt_eval(R, QM_TV(0));
  return bind(R, m, QM_TV(2), fun(R, withMemptyK, {m, QM_TV(1)}));
}

QM_THUNK(monadSuspended, 3) {  // carrier (boxed), mon, w
  return lifted_monad(R, (Carrier)quon_int(QM_TV(0)), QM_TV(1), QM_TV(2));
}
QM_THUNK(liftSuspended, 4) {  // carrier (boxed), mon, w, m
  return lift(R, (Carrier)quon_int(QM_TV(0)), QM_TV(1), QM_TV(2), QM_TV(3));
}

}  // namespace

rt_word select(rt_regs *R, rt_word rec, unsigned i) {
  switch (i) {
    case 0: return sel<0>(R, rec);
    case 1: return sel<1>(R, rec);
    case 2: return sel<2>(R, rec);
    case 3: return sel<3>(R, rec);
    case 4: return sel<4>(R, rec);
    case 5: return sel<5>(R, rec);
    default: __builtin_trap();
  }
}

rt_word newtype_functor(rt_regs *R, rt_word f) {
  return con(R, FunctorRecord_con, {sel<QI_FMAP>(R, f), sel<QI_REPLACE>(R, f)});
}
rt_word newtype_applicative(rt_regs *R, rt_word a, rt_obj &super) {
  return con(R, ApplicativeRecord_con,
             {susp(R, value(super), {a}), sel<QI_PURE>(R, a), sel<QI_AP>(R, a), sel<QI_LIFTA2>(R, a),
              sel<QI_THEN_R>(R, a), sel<QI_THEN_L>(R, a)});
}
rt_word newtype_monad(rt_regs *R, rt_word m, rt_obj &super) {
  return con(R, MonadRecord_con,
             {susp(R, value(super), {m}), sel<QI_BIND>(R, m), sel<QI_THEN>(R, m), sel<QI_RETURN>(R, m)});
}

rt_word return_applied(rt_regs *R, rt_word m, rt_word f) { return fun(R, returnApplied, {m, f}); }
rt_word constant(rt_regs *R, rt_word x) { return fun(R, constAction, {x}); }

rt_word lift(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word action) {
  switch (c) {
    case Carrier::ExceptT: {
      rt_word m = rt_eval(R, mon);
      return bind(R, m, action, fun(R, rightK, {m}));
    }
    case Carrier::MaybeT: {
      rt_word m = rt_eval(R, mon);
      return bind(R, m, action, fun(R, justK, {m}));
    }
    case Carrier::IdentityT:
      return rt_eval(R, action);
    case Carrier::ReaderT:
    case Carrier::SelectT:
      return fun(R, constAction, {action});
    case Carrier::LazyWriterT:
    case Carrier::StrictWriterT: {
      rt_word m = rt_eval(R, mon);
      return bind(R, m, action, fun(R, withMemptyK, {m, w}));
    }
    case Carrier::LazyStateT:
    case Carrier::StrictStateT:
    case Carrier::CPSWriterT:
      return fun(R, passArgument, {rt_eval(R, mon), action});
    case Carrier::ContT:
      return fun(R, applyTo, {thunk(R, contBindTo, {mon, action})});
    case Carrier::AccumT:
      return fun(R, constAction, {thunk(R, accumLifted, {mon, w, action})});
    case Carrier::LazyRWST:
    case Carrier::StrictRWST:
      return fun(R, passStateMempty, {rt_eval(R, mon), w, action});
    case Carrier::CPSRWST:
      return fun(R, passStateOutput, {rt_eval(R, mon), action});
  }
  __builtin_unreachable();
}

rt_word lifted_monad(rt_regs *R, Carrier c, rt_word mon, rt_word w) {
  switch (c) {
    case Carrier::ContT: return rt_ref(&ContMonad_val, 1);
    case Carrier::ExceptT: return ExceptMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::IdentityT: return IdentityMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::MaybeT: return MaybeMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::ReaderT: return ReaderMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::SelectT: return SelectMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::LazyStateT: return StateLazyMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::StrictStateT: return StateStrictMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::LazyWriterT: return WriterLazyMonad_fn(R, 0, w, mon, 0, 0);
    case Carrier::StrictWriterT: return WriterStrictMonad_fn(R, 0, w, mon, 0, 0);
    case Carrier::CPSWriterT: return WriterCPSMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::LazyRWST: return RWSLazyMonad_fn(R, 0, w, mon, 0, 0);
    case Carrier::StrictRWST: return RWSStrictMonad_fn(R, 0, w, mon, 0, 0);
    case Carrier::CPSRWST: return RWSCPSMonad_fn(R, 0, mon, 0, 0, 0);
    case Carrier::AccumT: {
      rt_word functor = sel<QI_APP_FUNCTOR>(R, sel<QI_MONAD_APPLICATIVE>(R, mon));
      return AccumMonad_fn(R, 0, w, functor, mon, 0);
    }
  }
  __builtin_unreachable();
}

rt_word suspended_monad(rt_regs *R, Carrier c, rt_word mon, rt_word w) {
  if (c == Carrier::ContT) return rt_ref(&ContMonad_val, 1);
  return thunk(R, monadSuspended, {quon_mk_int((int64_t)c), mon, w});
}

rt_word lifted_nullary(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word method) {
  switch (c) {
    case Carrier::ReaderT:
    case Carrier::SelectT:
      return fun(R, constAction, {method});
    case Carrier::LazyStateT:
    case Carrier::StrictStateT:
    case Carrier::CPSWriterT:
      return fun(R, passArgumentAfresh, {mon, method});
    case Carrier::LazyRWST:
    case Carrier::StrictRWST:
      return fun(R, passStateMemptyAfresh, {mon, w, method});
    case Carrier::CPSRWST:
      return fun(R, passStateOutputAfresh, {mon, method});
    case Carrier::IdentityT:
      return method;
    default:
      return thunk(R, liftSuspended, {quon_mk_int((int64_t)c), mon, w, method});
  }
}

rt_word lift_applied(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word method, rt_word arg) {
  if (c == Carrier::IdentityT) return ap1(R, rt_eval(R, method), arg);
  return lift(R, c, mon, w, susp(R, method, {arg}));
}

}  // namespace bv
