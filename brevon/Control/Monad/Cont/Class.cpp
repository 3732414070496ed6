// Control.Monad.Cont.Class: the code of the MonadCont selectors, label,
// label_ and the lifted instances.
#include "internal/lift.h"

using namespace qm;
using namespace bv;

namespace {

// ---- escape functions built from the inner continuation c.
QM_CLOSURE(escRight, 1, c) { return ap1(R, free_vars(escRight, self).c, right(R, a0)); }
QM_CLOSURE(escJust, 1, c) { return ap1(R, free_vars(escJust, self).c, qi_just(R, a0)); }
// ReaderT: a |-> (_ |-> c a), c a one suspended computation.
QM_CLOSURE(escReader, 1, c) { return constant(R, susp(R, free_vars(escReader, self).c, {a0})); }
// StateT: a |-> (s' |-> c (a, s')).
QM_CLOSURE(resumeState, 1, c, value) {
  auto fv = free_vars(resumeState, self);
  return ap1(R, fv.c, pair(R, fv.value, a0));
}
QM_CLOSURE(escState, 1, c) { return fun(R, resumeState, {.c = free_vars(escState, self).c, .value = a0}); }
// Lazy and strict WriterT: a |-> c (a, mempty).
QM_CLOSURE(escWriter, 1, c, mempty) {
  auto fv = free_vars(escWriter, self);
  return ap1(R, fv.c, pair(R, a0, fv.mempty));
}
// CPS WriterT and AccumT: a |-> (_ |-> c (a, w0)).
QM_CLOSURE(resumeOutput, 1, c, value, output) {
  auto fv = free_vars(resumeOutput, self);
  return ap1(R, fv.c, pair(R, fv.value, fv.output));
}
QM_CLOSURE(escOutput, 1, c, output) {
  auto fv = free_vars(escOutput, self);
  return fun(R, resumeOutput, {.c = fv.c, .value = a0, .output = fv.output});
}
// Lazy and strict RWST: a |-> ((_, s') |-> c (a, s', mempty)).
QM_CLOSURE(resumeRWS, 2, c, value, output) {
  auto fv = free_vars(resumeRWS, self);
  return ap1(R, fv.c, triple(R, fv.value, a1, fv.output));
}
QM_CLOSURE(escRWS, 1, c, mempty) {
  auto fv = free_vars(escRWS, self);
  return fun(R, resumeRWS, {.c = fv.c, .value = a0, .output = fv.mempty});
}
// CPS RWST: a |-> ((_, s', _) |-> c (a, s', w0)).
QM_CLOSURE(resumeCPSRWS, 3, c, value, output) {
  auto fv = free_vars(resumeCPSRWS, self);
  return ap1(R, fv.c, triple(R, fv.value, a1, fv.output));
}
QM_CLOSURE(escCPSRWS, 1, c, output) {
  auto fv = free_vars(escCPSRWS, self);
  return fun(R, resumeCPSRWS, {.c = fv.c, .value = a0, .output = fv.output});
}

// The function of the inner continuation handed to the inner callCC:
// c |-> run (f escape) with the carrier's arguments.  Free variables: the
// body f, the suspended mempty (or unit), then the carrier's arguments, as
// many as it takes.
enum ContinuationFv { CONTINUATION_BODY, CONTINUATION_MEMPTY, CONTINUATION_ARGS };
template <Carrier C>
RT_ENTRY(withContinuation) {
  rt_obj *o = rt_obj_of(self);
  rt_word f = o->p[CONTINUATION_BODY], me = o->p[CONTINUATION_MEMPTY], c = a0;
  const rt_word *args = &o->p[CONTINUATION_ARGS];
  rt_word esc;
  switch (C) {
    case Carrier::ExceptT: esc = fun(R, escRight, {.c = c}); break;
    case Carrier::MaybeT: esc = fun(R, escJust, {.c = c}); break;
    case Carrier::IdentityT: esc = c; break;
    case Carrier::ReaderT: esc = fun(R, escReader, {.c = c}); break;
    case Carrier::LazyStateT: case Carrier::StrictStateT: esc = fun(R, escState, {.c = c}); break;
    case Carrier::LazyWriterT: case Carrier::StrictWriterT: esc = fun(R, escWriter, {.c = c, .mempty = me}); break;
    // The output so far: the only argument of the continuation-passing
    // WriterT and AccumT, the third of the continuation-passing RWST.
    case Carrier::CPSWriterT: case Carrier::AccumT: esc = fun(R, escOutput, {.c = c, .output = args[0]}); break;
    case Carrier::LazyRWST: case Carrier::StrictRWST: esc = fun(R, escRWS, {.c = c, .mempty = me}); break;
    default: esc = fun(R, escCPSRWS, {.c = c, .output = args[2]}); break;
  }
  rt_word action = ap1(R, f, esc);
  switch (own_arguments(C)) {
    case 0: return rt_eval(R, action);
    case 1: return ap1(R, action, args[0]);
    case 2: return ap2(R, action, args[0], args[1]);
    default: return ap3(R, action, args[0], args[1], args[2]);
  }
}
template <Carrier C>
constexpr rt_info withContinuation_info =
    fun_info(withContinuation<C>, "callCC continuation", CONTINUATION_ARGS + own_arguments(C), 1);

template <Carrier C>
rt_word lifted_callcc(rt_regs *R, rt_word i, rt_word w, rt_word f, const rt_word *args) {
  rt_word me = (C == Carrier::LazyWriterT || C == Carrier::StrictWriterT || C == Carrier::LazyRWST ||
                C == Carrier::StrictRWST)
                   ? mempty(R, w)
                   : qp_unit();
  constexpr unsigned own = own_arguments(C);
  rt_word fv[CONTINUATION_ARGS + own];
  fv[CONTINUATION_BODY] = f;
  fv[CONTINUATION_MEMPTY] = me;
  for (unsigned k = 0; k < own; k++) fv[CONTINUATION_ARGS + k] = args[k];
  rt_word k = fun(R, withContinuation_info<C>, fv, CONTINUATION_ARGS + own);
  return ap1(R, fld(R, i, BV_CONT_CALLCC), k);
}

// label: k |-> return (go, a), go v = k (go, v).
QM_CLOSURE(reenter, 1, k) { return ap1(R, free_vars(reenter, self).k, pair(R, self, a0)); }
QM_CLOSURE(labelBody, 1, monad, value) {  // k
  auto fv = free_vars(labelBody, self);
  return ret(R, fv.monad, pair(R, fun(R, reenter, {.k = a0}), fv.value));
}
// label_: k |-> return x, x = fix k.
QM_CLOSURE(labelUnitBody, 1, returned) {  // the suspended return; k
  return ap1(R, rt_eval(R, free_vars(labelUnitBody, self).returned), susp(R, value(fix_val), {a0}));
}

// ---- liftCallCC: lift' (lift T M, suspended), pure' (pure of the Monad
// record TM of t m, suspended), the Applicative record of M, TM.
// b |-> lift' (exit (pure' b)): the escape of g for one inner exit.
QM_CLOSURE(liftedEscape, 1, lifter, pure, exit) {
  auto fv = free_vars(liftedEscape, self);
  rt_word escaped = susp(R, fv.exit, {susp(R, fv.pure, {a0})});
  return ap1(R, rt_eval(R, fv.lifter), escaped);
}
// exit |-> pure (g (escape for exit)), pure of M.
QM_CLOSURE(adaptBody, 1, lifter, pure, inner_applicative, g) {
  auto fv = free_vars(adaptBody, self);
  rt_word body = susp(R, fv.g, {fun(R, liftedEscape, {.lifter = fv.lifter, .pure = fv.pure, .exit = a0})});
  return ap1(R, fld(R, fv.inner_applicative, QI_PURE), body);
}
// f, g |-> lift' (f adapt) >>= id, in t m.
QM_CLOSURE(liftedCallCC, 2, lifter, pure, inner_applicative, monad) {
  auto fv = free_vars(liftedCallCC, self);
  rt_word adapt = fun(R, adaptBody,
                      {.lifter = fv.lifter, .pure = fv.pure, .inner_applicative = fv.inner_applicative, .g = a1});
  rt_word inner = susp(R, a0, {adapt});
  return bind(R, fv.monad, susp(R, fv.lifter, {inner}), value(id_val));
}

}  // namespace

extern "C" RT_ENTRY(liftCallCC_fn) {  // T (MonadTrans of t), M (Monad of m)
  rt_word tm = susp(R, value(MonadTransSuper_val), {a0, a1});
  rt_word app_tm = fld(R, tm, QI_MONAD_APPLICATIVE);
  rt_word app_m = fld(R, a1, QI_MONAD_APPLICATIVE);
  rt_word lifter = susp(R, value(lift_val), {a0, a1});
  rt_word pure = sel<QI_PURE>(R, app_tm);
  return fun(R, liftedCallCC, {.lifter = lifter, .pure = pure, .inner_applicative = app_m, .monad = tm});
}

extern "C" RT_ENTRY(MonadContCon_fn) {
  return con(R, MonadContRecord_con, {a0, a1});
}
BV_SELECTOR(MonadContSuper, BV_CONT_MONAD)
BV_SELECTOR(callCC, BV_CONT_CALLCC)

extern "C" RT_ENTRY(label_fn) {  // d, a
  rt_word monad = MonadContSuper_fn(R, 0, a0, 0, 0, 0);
  return ap1(R, fld(R, a0, BV_CONT_CALLCC), fun(R, labelBody, {.monad = monad, .value = a1}));
}
extern "C" RT_ENTRY(label__fn) {  // d
  rt_word monad = MonadContSuper_fn(R, 0, a0, 0, 0, 0);
  rt_word returned = select(R, monad, QI_RETURN);
  return ap1(R, fld(R, a0, BV_CONT_CALLCC), fun(R, labelUnitBody, {.returned = returned}));
}

// ---- lifted instances: (i) or (w, i); callCC bodies take the records,
// the body f, then the carrier's arguments.
// The body follows the records: its index among the arguments is their
// count, N.
#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(MonadCont##L##_fn) {                                       \
    return con(R, MonadContRecord_con,                                           \
               {suspended_monad(R, Carrier::L, select(R, I, BV_CONT_MONAD), W),  \
                with_records(R, callCC##L##_val, W, I)});                        \
  }                                                                              \
  BV_LIFTED_SUPER(contSuper, L, W, I, BV_CONT_MONAD)                             \
  extern "C" RT_ENTRY(callCC##L##_fn) {                                          \
    rt_word all[8] = {a0, a1, a2, a3, R->args[4], R->args[5]};                   \
    return lifted_callcc<Carrier::L>(R, I, W, all[N], all + N + 1);              \
  }
#include "Control/Monad/Cont/Class.grid.inc"
