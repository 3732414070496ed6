// Control.Monad.Cont.Class: the code of the MonadCont selectors, label,
// label_ and the lifted instances.
#include "internal/lift.h"

using namespace qm;
using namespace bv;

namespace {

// ---- escape functions built from the inner continuation c.
QM_FUN(escRight, 1, 1) { return ap1(R, QM_FV(0), con(R, Right_con, {a0})); }
QM_FUN(escJust, 1, 1) { return ap1(R, QM_FV(0), con(R, Just_con, {a0})); }
// ReaderT: a |-> (_ |-> c a), c a one suspended computation.
QM_FUN(escReader, 1, 1) { return constant(R, susp(R, QM_FV(0), {a0})); }
// StateT: a |-> (s' |-> c (a, s')).
QM_FUN(resumeState, 2, 1) { return ap1(R, QM_FV(0), pair(R, QM_FV(1), a0)); }
QM_FUN(escState, 1, 1) { return fun(R, resumeState, {QM_FV(0), a0}); }
// Lazy and strict WriterT: a |-> c (a, mempty).
QM_FUN(escWriter, 2, 1) { return ap1(R, QM_FV(0), pair(R, a0, QM_FV(1))); }
// CPS WriterT and AccumT: a |-> (_ |-> c (a, w0)).
QM_FUN(resumeOutput, 3, 1) { return ap1(R, QM_FV(0), pair(R, QM_FV(1), QM_FV(2))); }
QM_FUN(escOutput, 2, 1) { return fun(R, resumeOutput, {QM_FV(0), a0, QM_FV(1)}); }
// Lazy and strict RWST: a |-> ((_, s') |-> c (a, s', mempty)).
QM_FUN(resumeRWS, 3, 2) { return ap1(R, QM_FV(0), triple(R, QM_FV(1), a1, QM_FV(2))); }
QM_FUN(escRWS, 2, 1) { return fun(R, resumeRWS, {QM_FV(0), a0, QM_FV(1)}); }
// CPS RWST: a |-> ((_, s', _) |-> c (a, s', w0)).
QM_FUN(resumeCPSRWS, 3, 3) { return ap1(R, QM_FV(0), triple(R, QM_FV(1), a1, QM_FV(2))); }
QM_FUN(escCPSRWS, 2, 1) { return fun(R, resumeCPSRWS, {QM_FV(0), a0, QM_FV(1)}); }

// The function of the inner continuation handed to the inner callCC:
// c |-> run (f escape) with the carrier's arguments.  Free variables: f,
// the suspended mempty (or 0), the carrier's arguments.
template <Carrier C>
RT_ENTRY(withContinuation) {
  (void)a1, (void)a2, (void)a3;
  rt_obj *o = rt_obj_of(self);
  rt_word f = o->p[0], me = o->p[1], c = a0;
  const rt_word *args = &o->p[2];
  rt_word esc;
  switch (C) {
    case Carrier::ExceptT: esc = fun(R, escRight, {c}); break;
    case Carrier::MaybeT: esc = fun(R, escJust, {c}); break;
    case Carrier::IdentityT: esc = c; break;
    case Carrier::ReaderT: esc = fun(R, escReader, {c}); break;
    case Carrier::LazyStateT: case Carrier::StrictStateT: esc = fun(R, escState, {c}); break;
    case Carrier::LazyWriterT: case Carrier::StrictWriterT: esc = fun(R, escWriter, {c, me}); break;
    case Carrier::CPSWriterT: case Carrier::AccumT: esc = fun(R, escOutput, {c, args[0]}); break;
    case Carrier::LazyRWST: case Carrier::StrictRWST: esc = fun(R, escRWS, {c, me}); break;
    default: esc = fun(R, escCPSRWS, {c, args[2]}); break;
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
    fun_info(withContinuation<C>, "callCC continuation", 2 + own_arguments(C), 1);

template <Carrier C>
rt_word lifted_callcc(rt_regs *R, rt_word i, rt_word w, rt_word f, const rt_word *args) {
  rt_word me = (C == Carrier::LazyWriterT || C == Carrier::StrictWriterT || C == Carrier::LazyRWST ||
                C == Carrier::StrictRWST)
                   ? mempty(R, w)
                   : unit();
  rt_word k;
  switch (own_arguments(C)) {
    case 0: k = fun(R, withContinuation_info<C>, {f, me}); break;
    case 1: k = fun(R, withContinuation_info<C>, {f, me, args[0]}); break;
    case 2: k = fun(R, withContinuation_info<C>, {f, me, args[0], args[1]}); break;
    default: k = fun(R, withContinuation_info<C>, {f, me, args[0], args[1], args[2]}); break;
  }
  return ap1(R, fld(R, i, BV_CONT_CALLCC), k);
}

// label: k |-> return (go, a), go v = k (go, v).
QM_FUN(reenter, 1, 1) { return ap1(R, QM_FV(0), pair(R, self, a0)); }
QM_FUN(labelBody, 2, 1) {  // fv: Monad, a; k
  return ret(R, QM_FV(0), pair(R, fun(R, reenter, {a0}), QM_FV(1)));
}
// label_: k |-> return x, x = fix k.
QM_FUN(labelUnitBody, 1, 1) {  // fv: return (suspended); k
  return ap1(R, rt_eval(R, QM_FV(0)), susp(R, value(fix_val), {a0}));
}

// ---- liftCallCC: the free variables lift' (lift T M, suspended), pure'
// (pure of the Monad record TM of t m, suspended), the Applicative record
// of M, TM.
// b |-> lift' (exit (pure' b)): the escape of g for one inner exit.
QM_FUN(liftedEscape, 3, 1) {  // fv: lift', pure', exit
  rt_word escaped = susp(R, QM_FV(2), {susp(R, QM_FV(1), {a0})});
  return ap1(R, rt_eval(R, QM_FV(0)), escaped);
}
// exit |-> pure (g (escape for exit)), pure of M.
QM_FUN(adaptBody, 4, 1) {  // fv: lift', pure', Applicative of M, g
  rt_word body = susp(R, QM_FV(3), {fun(R, liftedEscape, {QM_FV(0), QM_FV(1), a0})});
  return ap1(R, fld(R, QM_FV(2), QI_PURE), body);
}
// f, g |-> lift' (f adapt) >>= id, in t m.
QM_FUN(liftedCallCC, 4, 2) {  // fv: lift', pure', Applicative of M, TM; f, g
  rt_word adapt = fun(R, adaptBody, {QM_FV(0), QM_FV(1), QM_FV(2), a1});
  rt_word inner = susp(R, a0, {adapt});
  return bind(R, QM_FV(3), susp(R, QM_FV(0), {inner}), value(id_val));
}

}  // namespace

extern "C" RT_ENTRY(liftCallCC_fn) {  // T (MonadTrans of t), M (Monad of m)
  (void)self, (void)a2, (void)a3;
  rt_word tm = susp(R, value(MonadTransSuper_val), {a0, a1});
  rt_word app_tm = fld(R, tm, QI_MONAD_APPLICATIVE);
  rt_word app_m = fld(R, a1, QI_MONAD_APPLICATIVE);
  rt_word lifter = susp(R, value(lift_val), {a0, a1});
  rt_word pure = sel<QI_PURE>(R, app_tm);
  return fun(R, liftedCallCC, {lifter, pure, app_m, tm});
}

extern "C" RT_ENTRY(MonadContCon_fn) {
  (void)self, (void)a2, (void)a3;
  return con(R, MonadContRecord_con, {a0, a1});
}
BV_SELECTOR(MonadContSuper, BV_CONT_MONAD)
BV_SELECTOR(callCC, BV_CONT_CALLCC)

extern "C" RT_ENTRY(label_fn) {  // d, a
  (void)self, (void)a2, (void)a3;
  rt_word monad = MonadContSuper_fn(R, 0, a0, 0, 0, 0);
  return ap1(R, fld(R, a0, BV_CONT_CALLCC), fun(R, labelBody, {monad, a1}));
}
extern "C" RT_ENTRY(label__fn) {  // d
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word monad = MonadContSuper_fn(R, 0, a0, 0, 0, 0);
  rt_word returned = select(R, monad, QI_RETURN);
  return ap1(R, fld(R, a0, BV_CONT_CALLCC), fun(R, labelUnitBody, {returned}));
}

// ---- lifted instances: (i) or (w, i); callCC bodies take the records,
// the body f, then the carrier's arguments.
#define LIFTED(L, W, I, F)                                                       \
  extern "C" RT_ENTRY(MonadCont##L##_fn) {                                       \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return con(R, MonadContRecord_con,                                           \
               {suspended_monad(R, Carrier::L, select(R, I, BV_CONT_MONAD), W),  \
                with_records(R, callCC##L##_val, W, I)});                        \
  }                                                                              \
  extern "C" RT_ENTRY(contSuper##L##_fn) {                                       \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_monad(R, Carrier::L, select(R, I, BV_CONT_MONAD), W);          \
  }                                                                              \
  extern "C" RT_ENTRY(callCC##L##_fn) {                                          \
    (void)self;                                                                  \
    rt_word all[8] = {a0, a1, a2, a3, R->args[4], R->args[5]};                   \
    return lifted_callcc<Carrier::L>(R, I, W, all[F], all + F + 1);              \
  }
// The body follows the records: its index among the arguments is their count.
#define GRID(L, N, W, I, X0, X1) LIFTED(L, W, I, N)
#include "Control/Monad/Cont/Class.grid.inc"
