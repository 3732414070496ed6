// Lifting through the carriers (lift.h).
#include "lift.h"
#include "quon/abi.h"

using namespace qm;

namespace bv {
namespace {

// _ |-> x: it lifts an action through ReaderT and SelectT by ignoring their argument.
QM_CLOSURE(constAction, 1, value) { return rt_eval(R, free_vars(constAction, self).value); }  // _ |-> x
// These two lift results into ExceptT and MaybeT by wrapping each value in Right or Just.
QM_CLOSURE(rightK, 1, monad) { return ret(R, free_vars(rightK, self).monad, right(R, a0)); }
QM_CLOSURE(justK, 1, monad) { return ret(R, free_vars(justK, self).monad, qi_just(R, a0)); }
// mempty is taken on each call, which gives WriterT and AccumT lifting the empty output.
QM_CLOSURE(withMemptyK, 1, monad, monoid) {
  auto fv = free_vars(withMemptyK, self);
  return ret(R, fv.monad, pair(R, a0, mempty(R, fv.monoid)));
}
QM_CLOSURE(withOutputK, 1, monad, output) {
  auto fv = free_vars(withOutputK, self);
  return ret(R, fv.monad, pair(R, a0, fv.output));
}
QM_CLOSURE(returnApplied, 1, monad, f) {
  auto fv = free_vars(returnApplied, self);
  return ret(R, fv.monad, susp(R, fv.f, {a0}));
}
// StateT and the continuation-passing WriterT: x |-> m >>= (a |-> return (a, x)),
// the Monad record m evaluated.
QM_CLOSURE(passArgument, 1, monad, action) {
  auto fv = free_vars(passArgument, self);
  return bind(R, fv.monad, fv.action, fun(R, withOutputK, {.monad = fv.monad, .output = a0}));
}
// The same with the Monad record and the inner action taken on each call:
// a lifted nullary method through those carriers.
QM_CLOSURE(passArgumentAfresh, 1, mon, method) {
  auto fv = free_vars(passArgumentAfresh, self);
  rt_word m = rt_eval(R, fv.mon);
  return bind(R, m, rt_eval(R, fv.method), fun(R, withOutputK, {.monad = m, .output = a0}));
}
// Lazy and strict RWST: (r, s) |-> m >>= (a |-> return (a, s, mempty));
// continuation-passing RWST: (r, s, w) |-> m >>= (a |-> return (a, s, w)).
QM_CLOSURE(withStateOutputK, 1, monad, state, output) {
  auto fv = free_vars(withStateOutputK, self);
  return ret(R, fv.monad, triple(R, a0, fv.state, fv.output));
}
// Arity 2 (r, s): the environment a0 is ignored, and a fresh mempty is taken per run.
QM_CLOSURE(passStateMempty, 2, monad, monoid, action) {
  auto fv = free_vars(passStateMempty, self);
  return bind(R, fv.monad, fv.action,
              fun(R, withStateOutputK, {.monad = fv.monad, .state = a1, .output = mempty(R, fv.monoid)}));
}
// Arity 3 (r, s, w): the incoming output a2 is returned as it is, since a lifted action writes
// nothing.
QM_CLOSURE(passStateOutput, 3, monad, action) {
  auto fv = free_vars(passStateOutput, self);
  return bind(R, fv.monad, fv.action, fun(R, withStateOutputK, {.monad = fv.monad, .state = a1, .output = a2}));
}
// The same with the Monad record and the inner action taken on each call.
QM_CLOSURE(passStateMemptyAfresh, 2, mon, monoid, method) {
  auto fv = free_vars(passStateMemptyAfresh, self);
  rt_word m = rt_eval(R, fv.mon);
  return bind(R, m, rt_eval(R, fv.method),
              fun(R, withStateOutputK, {.monad = m, .state = a1, .output = mempty(R, fv.monoid)}));
}
QM_CLOSURE(passStateOutputAfresh, 3, mon, method) {
  auto fv = free_vars(passStateOutputAfresh, self);
  rt_word m = rt_eval(R, fv.mon);
  return bind(R, m, rt_eval(R, fv.method), fun(R, withStateOutputK, {.monad = m, .state = a1, .output = a2}));
}
// ContT: the partial application of the inner >>= to m, and c |-> it c.
QM_SUSPENSION(contBindTo, mon, action) {
  auto fv = free_vars(contBindTo, self);
  return rt_apply(R, fld(R, rt_eval(R, fv.mon), QI_BIND), 1, &fv.action);
}
QM_CLOSURE(applyTo, 1, f) { return ap1(R, free_vars(applyTo, self).f, a0); }
// AccumT: m >>= (a |-> return (a, mempty)), computed on first demand.
QM_SUSPENSION(accumLifted, mon, monoid, action) {
  auto fv = free_vars(accumLifted, self);
  rt_word m = rt_eval(R, fv.mon);
  return bind(R, m, fv.action, fun(R, withMemptyK, {.monad = m, .monoid = fv.monoid}));
}

// The carrier is stored boxed because free variables are words; it is unboxed before being passed
// to lifted_monad.
QM_SUSPENSION(monadSuspended, carrier, mon, monoid) {  // the carrier boxed
  auto fv = free_vars(monadSuspended, self);
  return lifted_monad(R, (Carrier)quon_int(fv.carrier), fv.mon, fv.monoid);
}
QM_SUSPENSION(liftSuspended, carrier, mon, monoid, method) {  // the carrier boxed
  auto fv = free_vars(liftSuspended, self);
  return lift(R, (Carrier)quon_int(fv.carrier), fv.mon, fv.monoid, fv.method);
}

}  // namespace

// Maps a runtime field index to the compile-time selector. Index 6 or more traps, so no record
// read through it can have more than six fields.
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

// The newtype's Functor record copies fmap and <$ from the inner record.
rt_word newtype_functor(rt_regs *R, rt_word f) {
  return con(R, FunctorRecord_con, {sel<QI_FMAP>(R, f), sel<QI_REPLACE>(R, f)});
}
// Every method is reused from the inner record, and the superclass field is super applied to a,
// suspended.
rt_word newtype_applicative(rt_regs *R, rt_word a, rt_obj &super) {
  return con(R, ApplicativeRecord_con,
             {susp(R, value(super), {a}), sel<QI_PURE>(R, a), sel<QI_AP>(R, a), sel<QI_LIFTA2>(R, a),
              sel<QI_THEN_R>(R, a), sel<QI_THEN_L>(R, a)});
}
rt_word newtype_monad(rt_regs *R, rt_word m, rt_obj &super) {
  return con(R, MonadRecord_con,
             {susp(R, value(super), {m}), sel<QI_BIND>(R, m), sel<QI_THEN>(R, m), sel<QI_RETURN>(R, m)});
}

rt_word return_applied(rt_regs *R, rt_word m, rt_word f) { return fun(R, returnApplied, {.monad = m, .f = f}); }
rt_word constant(rt_regs *R, rt_word x) { return fun(R, constAction, {.value = x}); }

// Most cases evaluate the inner Monad record now. ReaderT, SelectT, IdentityT, ContT and AccumT do
// not evaluate it while the lifted action is built.
rt_word lift(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word action) {
  switch (c) {
    case Carrier::ExceptT: {
      rt_word m = rt_eval(R, mon);
      return bind(R, m, action, fun(R, rightK, {.monad = m}));
    }
    case Carrier::MaybeT: {
      rt_word m = rt_eval(R, mon);
      return bind(R, m, action, fun(R, justK, {.monad = m}));
    }
    case Carrier::IdentityT:
      return rt_eval(R, action);
    case Carrier::ReaderT:
    case Carrier::SelectT:
      return fun(R, constAction, {.value = action});
    case Carrier::LazyWriterT:
    case Carrier::StrictWriterT: {
      rt_word m = rt_eval(R, mon);
      return bind(R, m, action, fun(R, withMemptyK, {.monad = m, .monoid = w}));
    }
    case Carrier::LazyStateT:
    case Carrier::StrictStateT:
    case Carrier::CPSWriterT:
      // x is the state for StateT and the output so far for CPSWriterT, so the lifted action
      // returns (a, x) unchanged.
      return fun(R, passArgument, {.monad = rt_eval(R, mon), .action = action});
    case Carrier::ContT:
      // The inner >>= partial is a shared thunk, so mon is evaluated on the first run at the
      // earliest.
      return fun(R, applyTo, {.f = thunk(R, contBindTo, {.mon = mon, .action = action})});
    case Carrier::AccumT:
      return fun(R, constAction, {.value = thunk(R, accumLifted, {.mon = mon, .monoid = w, .action = action})});
    case Carrier::LazyRWST:
    case Carrier::StrictRWST:
      return fun(R, passStateMempty, {.monad = rt_eval(R, mon), .monoid = w, .action = action});
    case Carrier::CPSRWST:
      return fun(R, passStateOutput, {.monad = rt_eval(R, mon), .action = action});
  }
  __builtin_unreachable();
}

// WriterT and RWST take the Monoid record before the Monad record. AccumT also needs the Functor
// record, reached through Monad, then Applicative, then Functor.
rt_word lifted_monad(rt_regs *R, Carrier c, rt_word mon, rt_word w) {
  if (c == Carrier::ContT) return rt_ref(&ContMonad_val, 1);
  // Taking the inner record's Monad field evaluates it, as its selector
  // does: an inner field that fails makes this field fail.
  mon = rt_eval(R, mon);
  switch (c) {
    case Carrier::ContT: __builtin_unreachable();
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

// Defers lifted_monad to first demand. ContT's record is static, so it needs no thunk.
rt_word suspended_monad(rt_regs *R, Carrier c, rt_word mon, rt_word w) {
  if (c == Carrier::ContT) return rt_ref(&ContMonad_val, 1);
  return thunk(R, monadSuspended, {.carrier = quon_mk_int((int64_t)c), .mon = mon, .monoid = w});
}

// Carriers that are functions get closures that evaluate the inner record and method on each run,
// and IdentityT gets the method itself. ExceptT, MaybeT, WriterT, ContT and AccumT get a thunk of
// lift, computed on first demand.
rt_word lifted_nullary(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word method) {
  switch (c) {
    case Carrier::ReaderT:
    case Carrier::SelectT:
      return fun(R, constAction, {.value = method});
    case Carrier::LazyStateT:
    case Carrier::StrictStateT:
    case Carrier::CPSWriterT:
      return fun(R, passArgumentAfresh, {.mon = mon, .method = method});
    case Carrier::LazyRWST:
    case Carrier::StrictRWST:
      return fun(R, passStateMemptyAfresh, {.mon = mon, .monoid = w, .method = method});
    case Carrier::CPSRWST:
      return fun(R, passStateOutputAfresh, {.mon = mon, .method = method});
    case Carrier::IdentityT:
      return method;
    default:
      return thunk(R, liftSuspended, {.carrier = quon_mk_int((int64_t)c), .mon = mon, .monoid = w, .method = method});
  }
}

// IdentityT applies the evaluated method directly; the others suspend method arg and lift that
// action.
rt_word lift_applied(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word method, rt_word arg) {
  if (c == Carrier::IdentityT) return ap1(R, rt_eval(R, method), arg);
  return lift(R, c, mon, w, susp(R, method, {arg}));
}

}  // namespace bv
