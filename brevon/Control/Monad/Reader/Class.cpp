// Control.Monad.Reader.Class: the code of the MonadReader selectors,
// defaults and instances.
#include "internal/lift.h"

using namespace qm;
using namespace bv;

namespace {

rt_word reader_record(rt_regs *R, rt_word monad, rt_word ask, rt_word local, rt_word reader) {
  return con(R, MonadReaderRecord_con, {monad, ask, local, reader});
}

// local through ContT and SelectT, run with the continuation or selection
// function c: ask >>= (r0 |-> inner local f (m c')), where
// c' a = inner local (const r0) (c a): m runs under f r0, what it hands c
// runs under r0.
QM_CLOSURE(underStart, 1, at_start, c) {  // at_start: inner local (const r0), suspended; c
  auto fv = free_vars(underStart, self);
  return ap1(R, fv.at_start, susp(R, fv.c, {a0}));
}
QM_CLOSURE(localFromStart, 1, local, f, action, c) {  // local: the inner local, suspended; r0
  auto fv = free_vars(localFromStart, self);
  rt_word at_start = susp(R, fv.local, {constant(R, a0)});
  rt_word run = susp(R, fv.action, {fun(R, underStart, {.at_start = at_start, .c = fv.c})});
  return ap2(R, rt_eval(R, fv.local), fv.f, run);
}
QM_CLOSURE(localAround, 1, inner, f, action) {  // the inner record; c
  auto fv = free_vars(localAround, self);
  rt_word monad = fld(R, fv.inner, BV_READER_MONAD);
  rt_word k = fun(R, localFromStart,
                  {.local = select(R, fv.inner, BV_READER_LOCAL), .f = fv.f, .action = fv.action, .c = a0});
  return bind(R, monad, select(R, fv.inner, BV_READER_ASK), k);
}

// local through the continuation-passing WriterT, run with the output so
// far w: inner local f (m mempty) >>= ((a, w') |-> return (a, w <> w')),
// the combination evaluated.
QM_CLOSURE(combineOutput, 1, monoid, monad, output) {  // the pair
  auto fv = free_vars(combineOutput, self);
  rt_word p = rt_eval(R, a0);
  rt_word append = fld(R, fld(R, fv.monoid, QI_MONOID_SEMIGROUP), QI_SEMIGROUP_APPEND);
  rt_word out = ap2(R, append, fv.output, qp_snd(p));
  return ret(R, fv.monad, pair(R, qp_fst(p), out));
}
QM_CLOSURE(localFromEmpty, 1, monoid, monad, inner, f, action, mempty) {  // w
  auto fv = free_vars(localFromEmpty, self);
  rt_word inner = ap2(R, fld(R, fv.inner, BV_READER_LOCAL), fv.f, susp(R, fv.action, {fv.mempty}));
  return bind(R, fv.monad, inner, fun(R, combineOutput, {.monoid = fv.monoid, .monad = fv.monad, .output = a0}));
}

// r |-> return (r, s, w), and the same with mempty for the lazy and strict RWST.
rt_word rws_ask(rt_regs *R, rt_word m, rt_word w, rt_word r, rt_word s) {
  return ret(R, m, triple(R, r, s, mempty(R, w)));
}
rt_word rws_reader(rt_regs *R, rt_word m, rt_word w, rt_word f, rt_word r, rt_word s) {
  return ret(R, m, triple(R, susp(R, f, {r}), s, mempty(R, w)));
}

}  // namespace

// ---- selectors, the record constructor, defaults.

extern "C" RT_ENTRY(MonadReaderCon_fn) {
  return reader_record(R, a0, a1, a2, a3);
}
BV_SELECTOR(MonadReaderSuper, BV_READER_MONAD)
BV_SELECTOR(ask, BV_READER_ASK)
BV_SELECTOR(local, BV_READER_LOCAL)
BV_SELECTOR(reader, BV_READER_READER)
// asks is reader.
extern "C" RT_ENTRY(asks_fn) { [[clang::musttail]] return reader_fn(R, self, a0, a1, a2, a3); }

extern "C" RT_ENTRY(defaultAsk_fn) {  // d
  return ap1(R, fld(R, a0, BV_READER_READER), rt_ref(&id_val, 1));
}
extern "C" RT_ENTRY(defaultReader_fn) {  // d, f
  rt_word m = fld(R, a0, BV_READER_MONAD);
  return bind(R, m, fld(R, a0, BV_READER_ASK), return_applied(R, m, a1));
}

extern "C" RT_ENTRY(localFunction_fn) {  // f, m, r: m (f r)
  return ap1(R, a1, susp(R, a0, {a2}));
}

// ---- base instances.

extern "C" RT_ENTRY(MonadReaderReaderT_fn) {  // m
  rt_word monad = ReaderMonad_fn(R, 0, a0, 0, 0, 0);
  return reader_record(R, monad, select(R, a0, QI_RETURN), value(ReaderWithReaderT_val),
                       partial(R, ReaderReader_val, {a0}));
}
extern "C" RT_ENTRY(askCPSRWST_fn) {  // m, r, s, w
  return ret(R, a0, triple(R, a1, a2, a3));
}
extern "C" RT_ENTRY(MonadReaderCPSRWST_fn) {
  rt_word monad = RWSCPSMonad_fn(R, 0, a0, 0, 0, 0);
  return reader_record(R, monad, partial(R, askCPSRWST_val, {a0}), value(RWSCPSLocal_val),
                       partial(R, RWSCPSAsks_val, {a0}));
}
extern "C" RT_ENTRY(askLazyRWST_fn) {  // m, w, r, s
  return rws_ask(R, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(askStrictRWST_fn) {
  return rws_ask(R, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(readerLazyRWST_fn) {  // m, w, f, r, s
  return rws_reader(R, a0, a1, a2, a3, R->args[4]);
}
extern "C" RT_ENTRY(readerStrictRWST_fn) {
  return rws_reader(R, a0, a1, a2, a3, R->args[4]);
}
extern "C" RT_ENTRY(MonadReaderLazyRWST_fn) {  // m, w
  rt_word monad = RWSLazyMonad_fn(R, 0, a1, a0, 0, 0);
  return reader_record(R, monad, partial(R, askLazyRWST_val, {a0, a1}), value(RWSLazyLocal_val),
                       partial(R, readerLazyRWST_val, {a0, a1}));
}
extern "C" RT_ENTRY(MonadReaderStrictRWST_fn) {
  rt_word monad = RWSStrictMonad_fn(R, 0, a1, a0, 0, 0);
  return reader_record(R, monad, partial(R, askStrictRWST_val, {a0, a1}),
                       value(RWSStrictLocal_val), partial(R, readerStrictRWST_val, {a0, a1}));
}

// ---- lifted instances: (i) the inner MonadReader record, or (w, i).

namespace {

rt_word lifted_local(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_word f, rt_word m) {
  // The inner local applied to f: what the map functions of transformers take.
  rt_word g = susp(R, select(R, i, BV_READER_LOCAL), {f});
  switch (c) {
    case Carrier::ExceptT: return ExceptMapExceptT_fn(R, 0, g, m, 0, 0);
    case Carrier::MaybeT:
    case Carrier::IdentityT: return ap2(R, fld(R, i, BV_READER_LOCAL), f, m);
    case Carrier::LazyStateT: return partial(R, StateLazyMapStateT_val, {g, m});
    case Carrier::StrictStateT: return partial(R, StateStrictMapStateT_val, {g, m});
    case Carrier::LazyWriterT: return WriterLazyMapWriterT_fn(R, 0, g, m, 0, 0);
    case Carrier::StrictWriterT: return WriterStrictMapWriterT_fn(R, 0, g, m, 0, 0);
    case Carrier::AccumT: return partial(R, AccumMapAccumT_val, {g, m});
    case Carrier::ContT:
    case Carrier::SelectT: return fun(R, localAround, {.inner = i, .f = f, .action = m});
    case Carrier::CPSWriterT: {
      rt_word monad = fld(R, i, BV_READER_MONAD);
      return fun(R, localFromEmpty, {.monoid = w, .monad = monad, .inner = i, .f = f, .action = m, .mempty = mempty(R, w)});
    }
    default: break;
  }
  __builtin_unreachable();
}

rt_word lifted_instance(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_obj &local,
                        rt_obj &reader) {
  rt_word mon = select(R, i, BV_READER_MONAD);
  return reader_record(R, suspended_monad(R, c, mon, w),
                       lifted_nullary(R, c, mon, w, select(R, i, BV_READER_ASK)),
                       with_records(R, local, w, i), with_records(R, reader, w, i));
}

}  // namespace

// local f m: X0 is f, X1 is m.
#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(MonadReader##L##_fn) {                                     \
    return lifted_instance(R, Carrier::L, I, W, local##L##_val, reader##L##_val); \
  }                                                                              \
  BV_LIFTED_SUPER(readerSuper, L, W, I, BV_READER_MONAD)                         \
  BV_LIFTED_NULLARY(ask, L, W, I, BV_READER_MONAD, BV_READER_ASK)                \
  extern "C" RT_ENTRY(local##L##_fn) {                                           \
    return lifted_local(R, Carrier::L, I, W, X0, X1);                            \
  }                                                                              \
  BV_LIFTED_APPLIED(reader, L, W, I, BV_READER_MONAD, BV_READER_READER, X0)
#include "Control/Monad/Reader/Class.grid.inc"
