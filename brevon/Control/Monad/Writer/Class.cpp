// Control.Monad.Writer.Class: the code of the MonadWriter selectors,
// defaults, helpers and instances.
#include "internal/lift.h"

using namespace qm;
using namespace bv;

// The static pair (Nothing, id) defined in Class.c; returnNothingId hands it to the inner pass
// when a MaybeT action ends in Nothing, so the output goes through unchanged.
extern "C" rt_obj bv_nothing_id;

namespace {

// Callers give the six fields in bv_writer_field order: the Monoid record, the Monad record,
// writer, tell, listen, pass.
rt_word writer_record(rt_regs *R, std::initializer_list<rt_word> fields) {
  return con(R, MonadWriterRecord_con, fields);
}
// w0 <> x, called at once: the combined output is evaluated.
rt_word combine(rt_regs *R, rt_word monoid, rt_word x, rt_word y) {
  // The append is reached through the Monoid record's Semigroup field, and x stays on the left, so
  // the earlier output comes first: x = "ab", y = "c" gives "abc".
  return ap2(R, fld(R, fld(R, monoid, QI_MONOID_SEMIGROUP), QI_SEMIGROUP_APPEND), x, y);
}

// ---- defaults and helpers.
QM_CLOSURE(listensK, 1, monad, f) {  // p |-> return (fst p, f (snd p))
  // p is the inner listen's (a, w); the value is kept and f w is left suspended, so f runs only
  // when the new output is demanded.
  auto fv = free_vars(listensK, self);
  return ret(R, fv.monad, pair(R, sel<QP_FST>(R, a0), susp(R, fv.f, {sel<QP_SND>(R, a0)})));
}
// Pairs each result of the censored action with f, which is the shape pass expects.
QM_CLOSURE(withFunctionK, 1, monad, f) {  // a |-> (a, f)
  auto fv = free_vars(withFunctionK, self);
  return ret(R, fv.monad, pair(R, a0, fv.f));
}
// The Monad record is read from the writer record only when pass forces this suspension, not when
// censor is called.
QM_SUSPENSION(censored, writer, f, action) {  // m >>= (a |-> return (a, f))
  auto fv = free_vars(censored, self);
  rt_word monad = fld(R, fv.writer, BV_WRITER_MONAD);
  return bind(R, monad, fv.action, fun(R, withFunctionK, {.monad = monad, .f = fv.f}));
}

// ---- continuation-passing carriers: the sub-action starts from mempty and
// its output is combined after the output so far.
struct CPSOutput {
  // monoid is the output's Monoid record, monad the inner Monad record, output what was written
  // before the sub-action began.
  rt_word monoid, monad, output;  // the output so far
};
// q is evaluated before it is returned. The listened value is q itself, so it holds only the
// sub-action's output, while the carried output is old <> new: so far "ab", the sub-action tells
// "c", giving ((a, "c"), "abc").
QM_CLOSURE_OF(cpsListenK, 1, CPSOutput) {  // q = (a, w')
  auto fv = free_vars(cpsListenK, self);
  rt_word q = rt_eval(R, a0);
  return ret(R, fv.monad, pair(R, q, combine(R, fv.monoid, fv.output, qp_snd(q))));
}
// x = (a, f) is evaluated, and f is applied, suspended, to the sub-action's own output before it
// is appended: so far "ab", w' = "c" and f w' = "C" give (a, "abC").
QM_CLOSURE_OF(cpsPassK, 1, CPSOutput) {  // q = ((a, f), w')
  auto fv = free_vars(cpsPassK, self);
  rt_word q = rt_eval(R, a0), x = rt_eval(R, qp_fst(q));
  rt_word out = combine(R, fv.monoid, fv.output, susp(R, qp_snd(x), {qp_snd(q)}));
  return ret(R, fv.monad, pair(R, qp_fst(x), out));
}
// The same as cpsListenK for the triple (value, state, output): the state s' passes through, and
// the value becomes (a, w').
QM_CLOSURE_OF(cpsRWSListenK, 1, CPSOutput) {  // t = (a, s', w')
  auto fv = free_vars(cpsRWSListenK, self);
  rt_word t = rt_eval(R, a0);
  rt_word w = qp_component(t, RWS_OUTPUT);
  rt_word out = combine(R, fv.monoid, fv.output, w);
  return ret(R, fv.monad,
             triple(R, pair(R, qp_component(t, RWS_VALUE), w), qp_component(t, RWS_STATE), out));
}
// The same as cpsPassK with the state component kept as it is.
QM_CLOSURE_OF(cpsRWSPassK, 1, CPSOutput) {  // t = ((a, f), s', w')
  auto fv = free_vars(cpsRWSPassK, self);
  rt_word t = rt_eval(R, a0), x = rt_eval(R, qp_component(t, RWS_VALUE));
  rt_word out = combine(R, fv.monoid, fv.output, susp(R, qp_snd(x), {qp_component(t, RWS_OUTPUT)}));
  return ret(R, fv.monad, triple(R, qp_fst(x), qp_component(t, RWS_STATE), out));
}

// ---- lifted listen and pass.
// ExceptT: (e, w) |-> Left as it is, Right a |-> Right (a, w).
QM_CLOSURE(exceptListenK, 1, monad) {
  // A Left is returned as it is, and the inner output in p is dropped from the result.
  rt_word monad = free_vars(exceptListenK, self).monad;
  rt_word p = rt_eval(R, a0), e = rt_eval(R, qp_fst(p));
  if (!is_right(e)) return ret(R, monad, e);
  return ret(R, monad, right(R, pair(R, either_value(e), qp_snd(p))));
}
// Left |-> (the same Left, id); Right q |-> (Right a, f), q = (a, f).
QM_CLOSURE(exceptPassK, 1, monad) {
  rt_word monad = free_vars(exceptPassK, self).monad;
  rt_word e = rt_eval(R, a0);
  if (!is_right(e)) return ret(R, monad, pair(R, e, rt_ref(&id_val, 1)));
  rt_word q = rt_eval(R, either_value(e));
  return ret(R, monad, pair(R, right(R, qp_fst(q)), qp_snd(q)));
}
// Forced by the inner pass. It evaluates the inner Monad record and turns the ExceptT action into
// one giving (Either e a, f).
QM_SUSPENSION(exceptPassed, mon, action) {
  auto fv = free_vars(exceptPassed, self);
  rt_word monad = rt_eval(R, fv.mon);
  return bind(R, monad, fv.action, fun(R, exceptPassK, {.monad = monad}));
}
// The action return Nothing, built on first demand and then shared by every Nothing result of one
// lifted listen.
QM_SUSPENSION(returnNothing, monad) { return ret(R, free_vars(returnNothing, self).monad, qi_nothing()); }
// As returnNothing, but it returns (Nothing, id), so that pass leaves the output alone.
QM_SUSPENSION(returnNothingId, monad) {
  return ret(R, free_vars(returnNothingId, self).monad, rt_ref(&bv_nothing_id, 1));
}
// Nothing |-> the action N (return Nothing), as it is.
struct MaybeOutput {
  // nothing is a suspended action, evaluated and returned as it is whenever b is Nothing.
  rt_word monad, nothing;
};
// p = (b, w) from the inner listen: Nothing gives the stored action and drops w; Just a gives Just
// (a, w).
QM_CLOSURE_OF(maybeListenK, 1, MaybeOutput) {
  auto fv = free_vars(maybeListenK, self);
  rt_word p = rt_eval(R, a0), b = rt_eval(R, qp_fst(p));
  if (!qi_is_just(b)) return rt_eval(R, fv.nothing);
  return ret(R, fv.monad, qi_just(R, pair(R, qi_from_just(b), qp_snd(p))));
}
// Nothing gives the stored action returning (Nothing, id); Just q gives (Just a, f) for q = (a,
// f).
QM_CLOSURE_OF(maybePassK, 1, MaybeOutput) {
  auto fv = free_vars(maybePassK, self);
  rt_word b = rt_eval(R, a0);
  if (!qi_is_just(b)) return rt_eval(R, fv.nothing);
  rt_word q = rt_eval(R, qi_from_just(b));
  return ret(R, fv.monad, pair(R, qi_just(R, qp_fst(q)), qp_snd(q)));
}
// A fresh nothing thunk is built each time this suspension is forced, and it shares the evaluated
// Monad record.
QM_SUSPENSION(maybePassed, mon, action) {
  auto fv = free_vars(maybePassed, self);
  rt_word monad = rt_eval(R, fv.mon);
  rt_word n = thunk(R, returnNothingId, {.monad = monad});
  return bind(R, monad, fv.action, fun(R, maybePassK, {.monad = monad, .nothing = n}));
}
// ReaderT: r |-> L (m r).
QM_CLOSURE(underEnvironment, 1, method, action) {  // the inner method suspended
  // The inner method is evaluated on each run with the environment r, and the action applied to r
  // stays suspended, so r |-> method (action r).
  auto fv = free_vars(underEnvironment, self);
  return ap1(R, rt_eval(R, fv.method), susp(R, fv.action, {a0}));
}
// The second component of p, demanded after p's first component.
QM_SUSPENSION(secondAfterFirst, pair) {
  // Demanding the second component forces p and its first component first, so an inner result
  // whose first part fails makes the second fail too.
  rt_word p = rt_eval(R, free_vars(secondAfterFirst, self).pair);
  rt_eval(R, qp_fst(p));
  return rt_eval(R, qp_snd(p));
}
// StateT and AccumT listen and pass rearrange their inner result the same
// way, p = ((a, b), c) |-> ((a, c), b): listen's ((a, s'), w) gives
// ((a, w), s'), pass's ((a, f), s') gives ((a, s'), f).
struct Swap {
  // The only free variable the swap continuations need is the evaluated inner Monad record.
  rt_word monad;
};
// p is not evaluated here, unlike the strict version. Its second component is reached through
// secondAfterFirst. For listen, ((a, s'), w) becomes ((a, w), s').
QM_CLOSURE_OF(swapInnerSecondLazyK, 1, Swap) {
  rt_word p = a0, x = sel<QP_FST>(R, p);
  rt_word c = thunk(R, secondAfterFirst, {.pair = p});
  return ret(R, free_vars(swapInnerSecondLazyK, self).monad,
             pair(R, pair(R, sel<QP_FST>(R, x), c), sel<QP_SND>(R, x)));
}
// p and its first component are evaluated when the continuation runs, so a failing inner result
// fails at once rather than on demand.
QM_CLOSURE_OF(swapInnerSecondStrictK, 1, Swap) {
  rt_word p = rt_eval(R, a0), x = rt_eval(R, qp_fst(p));
  return ret(R, free_vars(swapInnerSecondStrictK, self).monad,
             pair(R, pair(R, qp_fst(x), qp_snd(p)), qp_snd(x)));
}
// Listen through StateT and AccumT, s the carrier's argument.
struct StateLifted {
  // mon is the inner Monad record, unevaluated; action is the StateT or AccumT action, applied to
  // the carrier's argument.
  rt_word mon, method, action;  // the inner method suspended
};
// On each run with argument s: the inner Monad record is evaluated, listen (action s) is built
// suspended, and its result is bound to the swap continuation k.
rt_word state_listen(rt_regs *R, const StateLifted &fv, rt_word s, const fun_desc<Swap> &k) {
  rt_word monad = rt_eval(R, fv.mon);
  return bind(R, monad, susp(R, fv.method, {susp(R, fv.action, {s})}), fun(R, k, {.monad = monad}));
}
// The lazy swap, shared by LazyStateT and AccumT.
QM_CLOSURE_OF(stateListen, 1, StateLifted) {
  return state_listen(R, free_vars(stateListen, self), a0, swapInnerSecondLazyK);
}
QM_CLOSURE_OF(stateListenStrict, 1, StateLifted) {
  return state_listen(R, free_vars(stateListenStrict, self), a0, swapInnerSecondStrictK);
}
struct StatePassed {
  // The fields of the suspension given to the inner pass: state is the carrier argument the action
  // is run with.
  rt_word mon, action, state;
};
// Runs action s and swaps its ((a, f), s') into ((a, s'), f), putting f where the inner pass looks
// for it.
rt_word state_passed(rt_regs *R, const StatePassed &fv, const fun_desc<Swap> &k) {
  rt_word monad = rt_eval(R, fv.mon);
  return bind(R, monad, susp(R, fv.action, {fv.state}), fun(R, k, {.monad = monad}));
}
QM_SUSPENSION_OF(statePassedLazy, StatePassed) {
  return state_passed(R, free_vars(statePassedLazy, self), swapInnerSecondLazyK);
}
QM_SUSPENSION_OF(statePassedStrict, StatePassed) {
  return state_passed(R, free_vars(statePassedStrict, self), swapInnerSecondStrictK);
}
// On each run with state s, the inner pass method is evaluated now, and the rearranged action is
// suspended until pass demands it.
QM_CLOSURE_OF(statePassLazy, 1, StateLifted) {  // s
  auto fv = free_vars(statePassLazy, self);
  return ap1(R, rt_eval(R, fv.method), thunk(R, statePassedLazy, {.mon = fv.mon, .action = fv.action, .state = a0}));
}
QM_CLOSURE_OF(statePassStrict, 1, StateLifted) {
  auto fv = free_vars(statePassStrict, self);
  return ap1(R, rt_eval(R, fv.method),
             thunk(R, statePassedStrict, {.mon = fv.mon, .action = fv.action, .state = a0}));
}

}  // namespace

// ---- selectors, the record constructor, defaults, helpers.

extern "C" RT_ENTRY(MonadWriterCon_fn) {
  // The last two of the six fields come from the argument registers beyond a3.
  rt_word a4 = R->args[4], a5 = R->args[5];
  return writer_record(R, {a0, a1, a2, a3, a4, a5});
}
// One selector per field of the record, in the enum's order.
BV_SELECTOR(MonadWriterMonoid, BV_WRITER_MONOID)
BV_SELECTOR(MonadWriterMonad, BV_WRITER_MONAD)
BV_SELECTOR(writer, BV_WRITER_WRITER)
BV_SELECTOR(tell, BV_WRITER_TELL)
BV_SELECTOR(listen, BV_WRITER_LISTEN)
BV_SELECTOR(pass, BV_WRITER_PASS)

extern "C" RT_ENTRY(defaultTell_fn) {  // d, x
  // writer ((), x): the default tell, through the record's own writer.
  return ap1(R, fld(R, a0, BV_WRITER_WRITER), pair(R, qp_unit(), a1));
}
// Both actions are suspensions, and the pair p is taken apart lazily, so neither its output nor
// its value is demanded before then runs them.
extern "C" RT_ENTRY(defaultWriter_fn) {  // d, p: tell (snd p) >> return (fst p)
  rt_word monad = fld(R, a0, BV_WRITER_MONAD);
  rt_word told = susp(R, select(R, a0, BV_WRITER_TELL), {sel<QP_SND>(R, a1)});
  rt_word returned = susp(R, select(R, monad, QI_RETURN), {sel<QP_FST>(R, a1)});
  return then(R, monad, told, returned);
}
// The inner listen is applied to m suspended, and listensK maps f over the output that it reports.
extern "C" RT_ENTRY(listens_fn) {  // d, f, m
  rt_word monad = fld(R, a0, BV_WRITER_MONAD);
  return bind(R, monad, susp(R, select(R, a0, BV_WRITER_LISTEN), {a2}), fun(R, listensK, {.monad = monad, .f = a1}));
}
// The thunk pairs each result of m with f, and the record's pass then applies f to m's output.
extern "C" RT_ENTRY(censor_fn) {  // d, f, m
  rt_word pass = fld(R, a0, BV_WRITER_PASS);
  return ap1(R, pass, thunk(R, censored, {.writer = a0, .f = a1, .action = a2}));
}

// ---- pairs (output, result).

extern "C" RT_ENTRY(writerPair_fn) {  // (a, w) |-> (w, a)
  // The pair monad carries output first, so writer swaps the (a, w) it is given.
  return pair(R, sel<QP_SND>(R, a0), sel<QP_FST>(R, a0));
}
extern "C" RT_ENTRY(tellPair_fn) {
  return pair(R, a0, qp_unit());
}
// o is read once and shared by the output and by the listened value.
extern "C" RT_ENTRY(listenPair_fn) {  // w, m: (o, (v, o))
  rt_word o = sel<QP_FST>(R, a1);
  return pair(R, o, pair(R, sel<QP_SND>(R, a1), o));
}
// f u is suspended, so the function runs only when the new output is demanded.
extern "C" RT_ENTRY(passPair_fn) {  // w, m = (u, (v, f)): (f u, v)
  rt_word x = sel<QP_SND>(R, a1);
  return pair(R, susp(R, sel<QP_SND>(R, x), {sel<QP_FST>(R, a1)}), sel<QP_FST>(R, x));
}
// writer and tell need no records. listen and pass take the Monoid record a0, and a0 is also
// stored as the record's first field.
extern "C" RT_ENTRY(MonadWriterPair_fn) {  // w
  rt_word monad = MonadPair_fn(R, 0, a0, 0, 0, 0);
  return writer_record(R, {a0, monad, value(writerPair_val), value(tellPair_val),
                           partial(R, listenPair_val, {a0}), partial(R, passPair_val, {a0})});
}

// ---- lazy and strict WriterT and RWST: the operations of transformers.

extern "C" RT_ENTRY(writerLazyWriterT_fn) {  // w, m, p: return p
  return ret(R, a1, a2);
}
extern "C" RT_ENTRY(writerStrictWriterT_fn) {
  [[clang::musttail]] return writerLazyWriterT_fn(R, self, a0, a1, a2, a3);
}
// a0 is the Monoid record and a1 the inner Monad record. Only writer takes both; tell, listen and
// pass take the Monad record alone.
extern "C" RT_ENTRY(MonadWriterLazyWriterT_fn) {  // w, m
  rt_word monad = WriterLazyMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerLazyWriterT_val, {a0, a1}),
                           partial(R, WriterLazyTell_val, {a1}), partial(R, WriterLazyListen_val, {a1}),
                           partial(R, WriterLazyPass_val, {a1})});
}
extern "C" RT_ENTRY(MonadWriterStrictWriterT_fn) {
  rt_word monad = WriterStrictMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerStrictWriterT_val, {a0, a1}),
                           partial(R, WriterStrictTell_val, {a1}),
                           partial(R, WriterStrictListen_val, {a1}),
                           partial(R, WriterStrictPass_val, {a1})});
}
// The RWST records follow the WriterT ones, with each method taking the inner Monad record a1.
extern "C" RT_ENTRY(MonadWriterLazyRWST_fn) {
  rt_word monad = RWSLazyMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, RWSLazyWriter_val, {a1}), partial(R, RWSLazyTell_val, {a1}),
                           partial(R, RWSLazyListen_val, {a1}), partial(R, RWSLazyPass_val, {a1})});
}
extern "C" RT_ENTRY(MonadWriterStrictRWST_fn) {
  rt_word monad = RWSStrictMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, RWSStrictWriter_val, {a1}),
                           partial(R, RWSStrictTell_val, {a1}), partial(R, RWSStrictListen_val, {a1}),
                           partial(R, RWSStrictPass_val, {a1})});
}

// ---- continuation-passing WriterT: (w, m, argument, w0).

extern "C" RT_ENTRY(writerCPSWriterT_fn) {
  // Arguments are (Monoid, Monad, p, output so far). p is evaluated and its output appended: w0 =
  // "ab", p = (a, "c") return (a, "abc").
  rt_word p = rt_eval(R, a2);
  return ret(R, a1, pair(R, qp_fst(p), combine(R, a0, a3, qp_snd(p))));
}
// The told value is appended to the output so far, and the result is ().
extern "C" RT_ENTRY(tellCPSWriterT_fn) {
  return ret(R, a1, pair(R, qp_unit(), combine(R, a0, a3, a2)));
}
// The sub-action a2 starts from mempty, so its own output can be reported alone; cpsListenK then
// appends it after a3.
extern "C" RT_ENTRY(listenCPSWriterT_fn) {
  return bind(R, a1, susp(R, a2, {mempty(R, a0)}), fun(R, cpsListenK, {.monoid = a0, .monad = a1, .output = a3}));
}
extern "C" RT_ENTRY(passCPSWriterT_fn) {
  return bind(R, a1, susp(R, a2, {mempty(R, a0)}), fun(R, cpsPassK, {.monoid = a0, .monad = a1, .output = a3}));
}
// Every method is partially applied to both the Monoid and the Monad record, so each needs only
// its own argument and the output so far.
extern "C" RT_ENTRY(MonadWriterCPSWriterT_fn) {  // w, m
  rt_word monad = WriterCPSMonad_fn(R, 0, a1, 0, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerCPSWriterT_val, {a0, a1}),
                           partial(R, tellCPSWriterT_val, {a0, a1}),
                           partial(R, listenCPSWriterT_val, {a0, a1}),
                           partial(R, passCPSWriterT_val, {a0, a1})});
}

// ---- continuation-passing RWST: (w, m, argument, r, s, w0).

extern "C" RT_ENTRY(writerCPSRWST_fn) {
  // Arguments are (Monoid, Monad, p, r, s, w0). The environment a3 is not used, and the state s is
  // returned unchanged.
  rt_word s = R->args[4], w0 = R->args[5];
  rt_word p = rt_eval(R, a2);
  return ret(R, a1, triple(R, qp_fst(p), s, combine(R, a0, w0, qp_snd(p))));
}
extern "C" RT_ENTRY(tellCPSRWST_fn) {
  rt_word s = R->args[4], w0 = R->args[5];
  return ret(R, a1, triple(R, qp_unit(), s, combine(R, a0, w0, a2)));
}
// The sub-action gets the same environment and state but an empty output, which cpsRWSListenK
// appends after w0.
extern "C" RT_ENTRY(listenCPSRWST_fn) {
  rt_word s = R->args[4], w0 = R->args[5];
  return bind(R, a1, susp(R, a2, {a3, s, mempty(R, a0)}), fun(R, cpsRWSListenK, {.monoid = a0, .monad = a1, .output = w0}));
}
extern "C" RT_ENTRY(passCPSRWST_fn) {
  rt_word s = R->args[4], w0 = R->args[5];
  return bind(R, a1, susp(R, a2, {a3, s, mempty(R, a0)}), fun(R, cpsRWSPassK, {.monoid = a0, .monad = a1, .output = w0}));
}
extern "C" RT_ENTRY(MonadWriterCPSRWST_fn) {  // w, m
  rt_word monad = RWSCPSMonad_fn(R, 0, a1, 0, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerCPSRWST_val, {a0, a1}),
                           partial(R, tellCPSRWST_val, {a0, a1}), partial(R, listenCPSRWST_val, {a0, a1}),
                           partial(R, passCPSRWST_val, {a0, a1})});
}

// ---- lifted instances: (i) the inner MonadWriter record, or (w, i) for
// AccumT with the Monoid record of the accumulated type.

namespace {

// For ExceptT and MaybeT the inner Monad record is evaluated and the inner listen bound now; the
// other carriers return a function of the carrier's argument. Reaching the default is unreachable,
// so c must be one of the listed carriers.
rt_word lifted_listen(rt_regs *R, Carrier c, rt_word i, rt_word m) {
  rt_word mon = select(R, i, BV_WRITER_MONAD);
  rt_word listen = select(R, i, BV_WRITER_LISTEN);
  switch (c) {
    case Carrier::ExceptT: {
      rt_word monad = rt_eval(R, mon);
      return bind(R, monad, susp(R, listen, {m}), fun(R, exceptListenK, {.monad = monad}));
    }
    case Carrier::MaybeT: {
      rt_word monad = rt_eval(R, mon);
      // One thunk is shared by all the Nothing results of this lifted listen.
      rt_word n = thunk(R, returnNothing, {.monad = monad});
      return bind(R, monad, susp(R, listen, {m}), fun(R, maybeListenK, {.monad = monad, .nothing = n}));
    }
    case Carrier::IdentityT: return ap1(R, rt_eval(R, listen), m);
    case Carrier::ReaderT: return fun(R, underEnvironment, {.method = listen, .action = m});
    case Carrier::LazyStateT:
    // LazyStateT and AccumT share the lazy swap.
    case Carrier::AccumT: return fun(R, stateListen, {.mon = mon, .method = listen, .action = m});
    case Carrier::StrictStateT: return fun(R, stateListenStrict, {.mon = mon, .method = listen, .action = m});
    default: break;
  }
  __builtin_unreachable();
}

// Same dispatch as lifted_listen. ExceptT and MaybeT hand the inner pass a suspension that
// rearranges the action's result into (value, f) on demand.
rt_word lifted_pass(rt_regs *R, Carrier c, rt_word i, rt_word m) {
  rt_word mon = select(R, i, BV_WRITER_MONAD);
  rt_word pass = select(R, i, BV_WRITER_PASS);
  switch (c) {
    case Carrier::ExceptT: return ap1(R, rt_eval(R, pass), thunk(R, exceptPassed, {.mon = mon, .action = m}));
    case Carrier::MaybeT: return ap1(R, rt_eval(R, pass), thunk(R, maybePassed, {.mon = mon, .action = m}));
    case Carrier::IdentityT: return ap1(R, rt_eval(R, pass), m);
    case Carrier::ReaderT: return fun(R, underEnvironment, {.method = pass, .action = m});
    case Carrier::LazyStateT:
    case Carrier::AccumT: return fun(R, statePassLazy, {.mon = mon, .method = pass, .action = m});
    case Carrier::StrictStateT: return fun(R, statePassStrict, {.mon = mon, .method = pass, .action = m});
    default: break;
  }
  __builtin_unreachable();
}

// The output's Monoid record comes from the inner record. The Monad field stays suspended, and
// each method takes the records (w, i).
rt_word lifted_instance(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_obj &writer, rt_obj &tell,
                        rt_obj &listen, rt_obj &pass) {
  rt_word monoid = fld(R, i, BV_WRITER_MONOID);
  return writer_record(R, {monoid, suspended_monad(R, c, select(R, i, BV_WRITER_MONAD), w),
                           with_records(R, writer, w, i), with_records(R, tell, w, i),
                           with_records(R, listen, w, i), with_records(R, pass, w, i)});
}

}  // namespace

#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(MonadWriter##L##_fn) {                                     \
    return lifted_instance(R, Carrier::L, I, W, writer##L##_val, tell##L##_val,  \
                           listen##L##_val, pass##L##_val);                      \
  }                                                                              \
  BV_LIFTED_SUPER(writerSuper, L, W, I, BV_WRITER_MONAD)                         \
  BV_LIFTED_APPLIED(writer, L, W, I, BV_WRITER_MONAD, BV_WRITER_WRITER, X0)      \
  BV_LIFTED_APPLIED(tell, L, W, I, BV_WRITER_MONAD, BV_WRITER_TELL, X0)          \
  extern "C" RT_ENTRY(listen##L##_fn) {                                          \
    return lifted_listen(R, Carrier::L, (Carrier::L == Carrier::AccumT ? rt_eval(R, I) : I), X0); \
  }                                                                              \
  extern "C" RT_ENTRY(pass##L##_fn) {                                            \
    return lifted_pass(R, Carrier::L, (Carrier::L == Carrier::AccumT ? rt_eval(R, I) : I), X0); \
  }
#include "Control/Monad/Writer/Class.grid.inc"
