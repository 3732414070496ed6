// Control.Monad.Writer.Class: the code of the MonadWriter selectors,
// defaults, helpers and instances.
#include "internal/lift.h"

using namespace qm;
using namespace bv;

extern "C" rt_obj bv_nothing_id;

namespace {

rt_word writer_record(rt_regs *R, std::initializer_list<rt_word> fields) {
  return con(R, MonadWriterRecord_con, fields);
}
// w0 <> x, called at once: the combined output is evaluated.
rt_word combine(rt_regs *R, rt_word monoid, rt_word x, rt_word y) {
  return ap2(R, fld(R, fld(R, monoid, QI_MONOID_SEMIGROUP), QI_SEMIGROUP_APPEND), x, y);
}

// ---- defaults and helpers.
QM_FUN(listensK, 2, 1) {  // fv: Monad, f; p |-> return (fst p, f (snd p))
  return ret(R, QM_FV(0), pair(R, sel<0>(R, a0), susp(R, QM_FV(1), {sel<1>(R, a0)})));
}
QM_FUN(withFunctionK, 2, 1) { return ret(R, QM_FV(0), pair(R, a0, QM_FV(1))); }  // a |-> (a, f)
QM_THUNK(censored, 3) {  // d, f, m: m >>= (a |-> return (a, f))
  rt_word monad = fld(R, QM_TV(0), BV_WRITER_MONAD);
  return bind(R, monad, QM_TV(2), fun(R, withFunctionK, {monad, QM_TV(1)}));
}

// ---- continuation-passing carriers: the sub-action starts from mempty and
// its output is combined after the output so far.
QM_FUN(cpsListenK, 3, 1) {  // fv: Monoid, Monad, w0; q = (a, w')
  rt_word q = rt_eval(R, a0);
  return ret(R, QM_FV(1), pair(R, q, combine(R, QM_FV(0), QM_FV(2), rt_field(q, 1))));
}
QM_FUN(cpsPassK, 3, 1) {  // q = ((a, f), w')
  rt_word q = rt_eval(R, a0), x = rt_eval(R, rt_field(q, 0));
  rt_word out = combine(R, QM_FV(0), QM_FV(2), susp(R, rt_field(x, 1), {rt_field(q, 1)}));
  return ret(R, QM_FV(1), pair(R, rt_field(x, 0), out));
}
QM_FUN(cpsRWSListenK, 3, 1) {  // t = (a, s', w')
  rt_word t = rt_eval(R, a0);
  rt_word out = combine(R, QM_FV(0), QM_FV(2), rt_field(t, 2));
  return ret(R, QM_FV(1), triple(R, pair(R, rt_field(t, 0), rt_field(t, 2)), rt_field(t, 1), out));
}
QM_FUN(cpsRWSPassK, 3, 1) {  // t = ((a, f), s', w')
  rt_word t = rt_eval(R, a0), x = rt_eval(R, rt_field(t, 0));
  rt_word out = combine(R, QM_FV(0), QM_FV(2), susp(R, rt_field(x, 1), {rt_field(t, 2)}));
  return ret(R, QM_FV(1), triple(R, rt_field(x, 0), rt_field(t, 1), out));
}

// ---- lifted listen and pass.
// ExceptT: (e, w) |-> Left as it is, Right a |-> Right (a, w).
QM_FUN(exceptListenK, 1, 1) {
  rt_word p = rt_eval(R, a0), e = rt_eval(R, rt_field(p, 0));
  if (rt_con_tag(e) == 0) return ret(R, QM_FV(0), e);
  return ret(R, QM_FV(0), con(R, Right_con, {pair(R, rt_field(e, 0), rt_field(p, 1))}));
}
// Left |-> (the same Left, id); Right q |-> (Right a, f), q = (a, f).
QM_FUN(exceptPassK, 1, 1) {
  rt_word e = rt_eval(R, a0);
  if (rt_con_tag(e) == 0) return ret(R, QM_FV(0), pair(R, e, rt_ref(&id_val, 1)));
  rt_word q = rt_eval(R, rt_field(e, 0));
  return ret(R, QM_FV(0), pair(R, con(R, Right_con, {rt_field(q, 0)}), rt_field(q, 1)));
}
QM_THUNK(exceptPassed, 2) {  // mon, m
  rt_word monad = rt_eval(R, QM_TV(0));
  return bind(R, monad, QM_TV(1), fun(R, exceptPassK, {monad}));
}
QM_THUNK(returnNothing, 1) { return ret(R, QM_TV(0), rt_ref(&Nothing_val, 1)); }
QM_THUNK(returnNothingId, 1) { return ret(R, QM_TV(0), rt_ref(&bv_nothing_id, 1)); }
QM_FUN(maybeListenK, 2, 1) {  // fv: Monad, N
  rt_word p = rt_eval(R, a0), b = rt_eval(R, rt_field(p, 0));
  if (rt_con_tag(b) == 0) return rt_eval(R, QM_FV(1));
  return ret(R, QM_FV(0), con(R, Just_con, {pair(R, rt_field(b, 0), rt_field(p, 1))}));
}
QM_FUN(maybePassK, 2, 1) {
  rt_word b = rt_eval(R, a0);
  if (rt_con_tag(b) == 0) return rt_eval(R, QM_FV(1));
  rt_word q = rt_eval(R, rt_field(b, 0));
  return ret(R, QM_FV(0), pair(R, con(R, Just_con, {rt_field(q, 0)}), rt_field(q, 1)));
}
QM_THUNK(maybePassed, 2) {  // mon, m
  rt_word monad = rt_eval(R, QM_TV(0));
  rt_word n = thunk(R, returnNothingId, {monad});
  return bind(R, monad, QM_TV(1), fun(R, maybePassK, {monad, n}));
}
// ReaderT: r |-> L (m r).
QM_FUN(underEnvironment, 2, 1) {  // fv: the inner method (suspended), m
  return ap1(R, rt_eval(R, QM_FV(0)), susp(R, QM_FV(1), {a0}));
}
// The second component of p, demanded after p's first component.
QM_THUNK(secondAfterFirst, 1) {
  rt_word p = rt_eval(R, QM_TV(0));
  rt_eval(R, rt_field(p, 0));
  return rt_eval(R, rt_field(p, 1));
}
// StateT and AccumT listen and pass rearrange their inner result the same
// way, p = ((a, b), c) |-> ((a, c), b): listen's ((a, s'), w) gives
// ((a, w), s'), pass's ((a, f), s') gives ((a, s'), f).
QM_FUN(swapInnerSecondLazyK, 1, 1) {
  rt_word p = a0, x = sel<0>(R, p);
  rt_word c = thunk(R, secondAfterFirst, {p});
  return ret(R, QM_FV(0), pair(R, pair(R, sel<0>(R, x), c), sel<1>(R, x)));
}
QM_FUN(swapInnerSecondStrictK, 1, 1) {
  rt_word p = rt_eval(R, a0), x = rt_eval(R, rt_field(p, 0));
  return ret(R, QM_FV(0), pair(R, pair(R, rt_field(x, 0), rt_field(p, 1)), rt_field(x, 1)));
}
QM_FUN(stateListen, 3, 1) {  // fv: mon, inner listen (suspended), m; s
  rt_word monad = rt_eval(R, QM_FV(0));
  return bind(R, monad, susp(R, QM_FV(1), {susp(R, QM_FV(2), {a0})}), fun(R, swapInnerSecondLazyK, {monad}));
}
QM_FUN(stateListenStrict, 3, 1) {
  rt_word monad = rt_eval(R, QM_FV(0));
  return bind(R, monad, susp(R, QM_FV(1), {susp(R, QM_FV(2), {a0})}), fun(R, swapInnerSecondStrictK, {monad}));
}
rt_word state_passed(rt_regs *R, rt_word mon, rt_word m, rt_word st, const rt_info &k) {
  rt_word monad = rt_eval(R, mon);
  return bind(R, monad, susp(R, m, {st}), fun(R, k, {monad}));
}
QM_THUNK(statePassedLazy, 3) { return state_passed(R, QM_TV(0), QM_TV(1), QM_TV(2), swapInnerSecondLazyK); }
QM_THUNK(statePassedStrict, 3) {
  return state_passed(R, QM_TV(0), QM_TV(1), QM_TV(2), swapInnerSecondStrictK);
}
QM_FUN(statePassLazy, 3, 1) {  // fv: mon, inner pass (suspended), m; s
  return ap1(R, rt_eval(R, QM_FV(1)), thunk(R, statePassedLazy, {QM_FV(0), QM_FV(2), a0}));
}
QM_FUN(statePassStrict, 3, 1) {
  return ap1(R, rt_eval(R, QM_FV(1)), thunk(R, statePassedStrict, {QM_FV(0), QM_FV(2), a0}));
}

}  // namespace

// ---- selectors, the record constructor, defaults, helpers.

extern "C" RT_ENTRY(MonadWriterCon_fn) {
  (void)self;
  rt_word a4 = R->args[4], a5 = R->args[5];
  return writer_record(R, {a0, a1, a2, a3, a4, a5});
}
BV_SELECTOR(MonadWriterMonoid, BV_WRITER_MONOID)
BV_SELECTOR(MonadWriterMonad, BV_WRITER_MONAD)
BV_SELECTOR(writer, BV_WRITER_WRITER)
BV_SELECTOR(tell, BV_WRITER_TELL)
BV_SELECTOR(listen, BV_WRITER_LISTEN)
BV_SELECTOR(pass, BV_WRITER_PASS)

extern "C" RT_ENTRY(defaultTell_fn) {  // d, x
  (void)self, (void)a2, (void)a3;
  return ap1(R, fld(R, a0, BV_WRITER_WRITER), pair(R, unit(), a1));
}
extern "C" RT_ENTRY(defaultWriter_fn) {  // d, p: tell (snd p) >> return (fst p)
  (void)self, (void)a2, (void)a3;
  rt_word monad = fld(R, a0, BV_WRITER_MONAD);
  rt_word told = susp(R, select(R, a0, BV_WRITER_TELL), {sel<1>(R, a1)});
  rt_word returned = susp(R, select(R, monad, QI_RETURN), {sel<0>(R, a1)});
  return then(R, monad, told, returned);
}
extern "C" RT_ENTRY(listens_fn) {  // d, f, m
  (void)self, (void)a3;
  rt_word monad = fld(R, a0, BV_WRITER_MONAD);
  return bind(R, monad, susp(R, select(R, a0, BV_WRITER_LISTEN), {a2}), fun(R, listensK, {monad, a1}));
}
extern "C" RT_ENTRY(censor_fn) {  // d, f, m
  (void)self, (void)a3;
  rt_word pass = fld(R, a0, BV_WRITER_PASS);
  return ap1(R, pass, thunk(R, censored, {a0, a1, a2}));
}

// ---- pairs (output, result).

extern "C" RT_ENTRY(writerPair_fn) {  // (a, w) |-> (w, a)
  (void)self, (void)a1, (void)a2, (void)a3;
  return pair(R, sel<1>(R, a0), sel<0>(R, a0));
}
extern "C" RT_ENTRY(tellPair_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  return pair(R, a0, unit());
}
extern "C" RT_ENTRY(listenPair_fn) {  // w, m: (o, (v, o))
  (void)self, (void)a2, (void)a3;
  rt_word o = sel<0>(R, a1);
  return pair(R, o, pair(R, sel<1>(R, a1), o));
}
extern "C" RT_ENTRY(passPair_fn) {  // w, m = (u, (v, f)): (f u, v)
  (void)self, (void)a2, (void)a3;
  rt_word x = sel<1>(R, a1);
  return pair(R, susp(R, sel<1>(R, x), {sel<0>(R, a1)}), sel<0>(R, x));
}
extern "C" RT_ENTRY(MonadWriterPair_fn) {  // w
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word monad = MonadPair_fn(R, 0, a0, 0, 0, 0);
  return writer_record(R, {a0, monad, value(writerPair_val), value(tellPair_val),
                           partial(R, listenPair_val, {a0}), partial(R, passPair_val, {a0})});
}

// ---- lazy and strict WriterT and RWST: the operations of transformers.

extern "C" RT_ENTRY(writerLazyWriterT_fn) {  // w, m, p: return p
  (void)self, (void)a3;
  return ret(R, a1, a2);
}
extern "C" RT_ENTRY(writerStrictWriterT_fn) {
  [[clang::musttail]] return writerLazyWriterT_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(MonadWriterLazyWriterT_fn) {  // w, m
  (void)self, (void)a2, (void)a3;
  rt_word monad = WriterLazyMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerLazyWriterT_val, {a0, a1}),
                           partial(R, WriterLazyTell_val, {a1}), partial(R, WriterLazyListen_val, {a1}),
                           partial(R, WriterLazyPass_val, {a1})});
}
extern "C" RT_ENTRY(MonadWriterStrictWriterT_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word monad = WriterStrictMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerStrictWriterT_val, {a0, a1}),
                           partial(R, WriterStrictTell_val, {a1}),
                           partial(R, WriterStrictListen_val, {a1}),
                           partial(R, WriterStrictPass_val, {a1})});
}
extern "C" RT_ENTRY(MonadWriterLazyRWST_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word monad = RWSLazyMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, RWSLazyWriter_val, {a1}), partial(R, RWSLazyTell_val, {a1}),
                           partial(R, RWSLazyListen_val, {a1}), partial(R, RWSLazyPass_val, {a1})});
}
extern "C" RT_ENTRY(MonadWriterStrictRWST_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word monad = RWSStrictMonad_fn(R, 0, a0, a1, 0, 0);
  return writer_record(R, {a0, monad, partial(R, RWSStrictWriter_val, {a1}),
                           partial(R, RWSStrictTell_val, {a1}), partial(R, RWSStrictListen_val, {a1}),
                           partial(R, RWSStrictPass_val, {a1})});
}

// ---- continuation-passing WriterT: (w, m, argument, w0).

extern "C" RT_ENTRY(writerCPSWriterT_fn) {
  (void)self;
  rt_word p = rt_eval(R, a2);
  return ret(R, a1, pair(R, rt_field(p, 0), combine(R, a0, a3, rt_field(p, 1))));
}
extern "C" RT_ENTRY(tellCPSWriterT_fn) {
  (void)self;
  return ret(R, a1, pair(R, unit(), combine(R, a0, a3, a2)));
}
extern "C" RT_ENTRY(listenCPSWriterT_fn) {
  (void)self;
  return bind(R, a1, susp(R, a2, {mempty(R, a0)}), fun(R, cpsListenK, {a0, a1, a3}));
}
extern "C" RT_ENTRY(passCPSWriterT_fn) {
  (void)self;
  return bind(R, a1, susp(R, a2, {mempty(R, a0)}), fun(R, cpsPassK, {a0, a1, a3}));
}
extern "C" RT_ENTRY(MonadWriterCPSWriterT_fn) {  // w, m
  (void)self, (void)a2, (void)a3;
  rt_word monad = WriterCPSMonad_fn(R, 0, a1, 0, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerCPSWriterT_val, {a0, a1}),
                           partial(R, tellCPSWriterT_val, {a0, a1}),
                           partial(R, listenCPSWriterT_val, {a0, a1}),
                           partial(R, passCPSWriterT_val, {a0, a1})});
}

// ---- continuation-passing RWST: (w, m, argument, r, s, w0).

extern "C" RT_ENTRY(writerCPSRWST_fn) {
  (void)self, (void)a3;
  rt_word s = R->args[4], w0 = R->args[5];
  rt_word p = rt_eval(R, a2);
  return ret(R, a1, triple(R, rt_field(p, 0), s, combine(R, a0, w0, rt_field(p, 1))));
}
extern "C" RT_ENTRY(tellCPSRWST_fn) {
  (void)self, (void)a3;
  rt_word s = R->args[4], w0 = R->args[5];
  return ret(R, a1, triple(R, unit(), s, combine(R, a0, w0, a2)));
}
extern "C" RT_ENTRY(listenCPSRWST_fn) {
  (void)self;
  rt_word s = R->args[4], w0 = R->args[5];
  return bind(R, a1, susp(R, a2, {a3, s, mempty(R, a0)}), fun(R, cpsRWSListenK, {a0, a1, w0}));
}
extern "C" RT_ENTRY(passCPSRWST_fn) {
  (void)self;
  rt_word s = R->args[4], w0 = R->args[5];
  return bind(R, a1, susp(R, a2, {a3, s, mempty(R, a0)}), fun(R, cpsRWSPassK, {a0, a1, w0}));
}
extern "C" RT_ENTRY(MonadWriterCPSRWST_fn) {  // w, m
  (void)self, (void)a2, (void)a3;
  rt_word monad = RWSCPSMonad_fn(R, 0, a1, 0, 0, 0);
  return writer_record(R, {a0, monad, partial(R, writerCPSRWST_val, {a0, a1}),
                           partial(R, tellCPSRWST_val, {a0, a1}), partial(R, listenCPSRWST_val, {a0, a1}),
                           partial(R, passCPSRWST_val, {a0, a1})});
}

// ---- lifted instances: (i) the inner MonadWriter record, or (w, i) for
// AccumT with the Monoid record of the accumulated type.

namespace {

rt_word lifted_listen(rt_regs *R, Carrier c, rt_word i, rt_word m) {
  rt_word mon = select(R, i, BV_WRITER_MONAD);
  rt_word listen = select(R, i, BV_WRITER_LISTEN);
  switch (c) {
    case Carrier::ExceptT: {
      rt_word monad = rt_eval(R, mon);
      return bind(R, monad, susp(R, listen, {m}), fun(R, exceptListenK, {monad}));
    }
    case Carrier::MaybeT: {
      rt_word monad = rt_eval(R, mon);
      rt_word n = thunk(R, returnNothing, {monad});
      return bind(R, monad, susp(R, listen, {m}), fun(R, maybeListenK, {monad, n}));
    }
    case Carrier::IdentityT: return ap1(R, rt_eval(R, listen), m);
    case Carrier::ReaderT: return fun(R, underEnvironment, {listen, m});
    case Carrier::LazyStateT:
    case Carrier::AccumT: return fun(R, stateListen, {mon, listen, m});
    case Carrier::StrictStateT: return fun(R, stateListenStrict, {mon, listen, m});
    default: break;
  }
  __builtin_unreachable();
}

rt_word lifted_pass(rt_regs *R, Carrier c, rt_word i, rt_word m) {
  rt_word mon = select(R, i, BV_WRITER_MONAD);
  rt_word pass = select(R, i, BV_WRITER_PASS);
  switch (c) {
    case Carrier::ExceptT: return ap1(R, rt_eval(R, pass), thunk(R, exceptPassed, {mon, m}));
    case Carrier::MaybeT: return ap1(R, rt_eval(R, pass), thunk(R, maybePassed, {mon, m}));
    case Carrier::IdentityT: return ap1(R, rt_eval(R, pass), m);
    case Carrier::ReaderT: return fun(R, underEnvironment, {pass, m});
    case Carrier::LazyStateT:
    case Carrier::AccumT: return fun(R, statePassLazy, {mon, pass, m});
    case Carrier::StrictStateT: return fun(R, statePassStrict, {mon, pass, m});
    default: break;
  }
  __builtin_unreachable();
}

rt_word lifted_instance(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_obj &writer, rt_obj &tell,
                        rt_obj &listen, rt_obj &pass) {
  rt_word monoid = fld(R, i, BV_WRITER_MONOID);
  return writer_record(R, {monoid, suspended_monad(R, c, select(R, i, BV_WRITER_MONAD), w),
                           with_records(R, writer, w, i), with_records(R, tell, w, i),
                           with_records(R, listen, w, i), with_records(R, pass, w, i)});
}

}  // namespace

#define LIFTED(L, W, I, ARG)                                                     \
  extern "C" RT_ENTRY(MonadWriter##L##_fn) {                                     \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_instance(R, Carrier::L, I, W, writer##L##_val, tell##L##_val,  \
                           listen##L##_val, pass##L##_val);                      \
  }                                                                              \
  extern "C" RT_ENTRY(writerSuper##L##_fn) {                                     \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_monad(R, Carrier::L, select(R, I, BV_WRITER_MONAD), W);        \
  }                                                                              \
  extern "C" RT_ENTRY(writer##L##_fn) {                                          \
    (void)self, (void)a2, (void)a3;                                              \
    return lift_applied(R, Carrier::L, select(R, I, BV_WRITER_MONAD), W,         \
                        select(R, I, BV_WRITER_WRITER), ARG);                    \
  }                                                                              \
  extern "C" RT_ENTRY(tell##L##_fn) {                                            \
    (void)self, (void)a2, (void)a3;                                              \
    return lift_applied(R, Carrier::L, select(R, I, BV_WRITER_MONAD), W,         \
                        select(R, I, BV_WRITER_TELL), ARG);                      \
  }                                                                              \
  extern "C" RT_ENTRY(listen##L##_fn) {                                          \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_listen(R, Carrier::L, (Carrier::L == Carrier::AccumT ? rt_eval(R, I) : I), ARG); \
  }                                                                              \
  extern "C" RT_ENTRY(pass##L##_fn) {                                            \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_pass(R, Carrier::L, (Carrier::L == Carrier::AccumT ? rt_eval(R, I) : I), ARG); \
  }
#define GRID(L, N, W, I, X0, X1) LIFTED(L, W, I, X0)
#include "Control/Monad/Writer/Class.grid.inc"
