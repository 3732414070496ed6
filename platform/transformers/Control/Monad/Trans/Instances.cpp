// The code of the transformers' Monad instances and operations
// (quon/transformers.h).  Each instance's >>= and return are closures over
// the instance's records whose arity counts the carrier's own arguments, so
// m >>= k and return a applied to their operands alone are the actions.
#include "quon/transformers.h"

using namespace qm;

namespace {

// The free variables the instances' >>= and return share: the inner Monad
// record, and for the transformers with an output also its Monoid record.
struct over_monad {
  rt_word monad;
};
struct over_monoid_monad {
  rt_word monoid, monad;
};

// ---- a Monad record from its >>= and return; the Applicative and Functor
// records are derived from them (fmap f m = m >>= return . f, and so on).

QM_CLOSURE(deriveFmapK, 1, monad, f) {
  const auto fv = free_vars(deriveFmapK, self);
  return ret(R, fv.monad, susp(R, fv.f, {a0}));
}

QM_CLOSURE_OF(deriveFmap, 2, over_monad) {  // f, m
  const auto fv = free_vars(deriveFmap, self);
  rt_word f = a0, m = a1;
  return bind(R, fv.monad, m, fun(R, deriveFmapK, {.monad = fv.monad, .f = f}));
}
QM_CLOSURE(deriveApF, 1, monad, mx) {  // f: run mx
  const auto fv = free_vars(deriveApF, self);
  return bind(R, fv.monad, fv.mx, fun(R, deriveFmapK, {.monad = fv.monad, .f = a0}));
}
QM_CLOSURE_OF(deriveAp, 2, over_monad) {  // mf, mx
  const auto fv = free_vars(deriveAp, self);
  return bind(R, fv.monad, a0, fun(R, deriveApF, {.monad = fv.monad, .mx = a1}));
}
QM_CLOSURE(constK, 1, value) {
  const auto fv = free_vars(constK, self);
  return rt_eval(R, fv.value);
}

QM_CLOSURE_OF(deriveThen, 2, over_monad) {
  const auto fv = free_vars(deriveThen, self);
  return bind(R, fv.monad, a0, fun(R, constK, {.value = a1}));
}
QM_SUSPENSION_OF(deriveApplicative, over_monad) {
  const auto fv = free_vars(deriveApplicative, self);
  rt_word d = fv.monad;
  return derived_applicative(R, d, derived_functor(R, d, fun(R, deriveFmap, {.monad = d})),
                             raw(R, d, QI_RETURN), fun(R, deriveAp, {.monad = d}));
}

template <class Fv>
rt_word monad_record(rt_regs *R, const fun_desc<Fv> &bindc, const fun_desc<Fv> &retc, const Fv &fv) {
  rt_word rec = con(R, MonadRecord_con, {0, fun(R, bindc, fv), 0, fun(R, retc, fv)});
  rt_obj *o = rt_obj_of(rec);
  o->p[QI_MONAD_APPLICATIVE] = thunk(R, deriveApplicative, {.monad = rec});
  o->p[QI_THEN] = fun(R, deriveThen, {.monad = rec});
  return rec;
}

// ---- StateT: s -> m (a, s).  Lazy: the pair is taken apart by selectors.

QM_CLOSURE(stateLazyK, 1, k) {
  const auto fv = free_vars(stateLazyK, self);
  return ap2(R, fv.k, sel<0>(R, a0), sel<1>(R, a0));
}
QM_CLOSURE_OF(stateLazyBind, 3, over_monad) {  // m, k, s
  const auto fv = free_vars(stateLazyBind, self);
  return bind(R, fv.monad, susp(R, a0, {a2}), fun(R, stateLazyK, {.k = a1}));
}
QM_CLOSURE(stateStrictK, 1, k) {
  const auto fv = free_vars(stateStrictK, self);
  rt_word p = rt_eval(R, a0);
  return ap2(R, fv.k, qp_fst(p), qp_snd(p));
}
QM_CLOSURE_OF(stateStrictBind, 3, over_monad) {
  const auto fv = free_vars(stateStrictBind, self);
  return bind(R, fv.monad, susp(R, a0, {a2}), fun(R, stateStrictK, {.k = a1}));
}
QM_CLOSURE_OF(stateReturn, 2, over_monad) {  // a, s
  const auto fv = free_vars(stateReturn, self);
  return ret(R, fv.monad, pair(R, a0, a1));
}

// ---- WriterT, lazy and strict: m (a, w).

QM_CLOSURE(writerK2, 1, monoid, monad, output) {  // the first action's output; q
  const auto fv = free_vars(writerK2, self);
  rt_word q = a0;
  return ret(R, fv.monad, pair(R, sel<0>(R, q), mappend(R, fv.monoid, fv.output, sel<1>(R, q))));
}
QM_CLOSURE(writerLazyK1, 1, monoid, monad, k) {  // p
  const auto fv = free_vars(writerLazyK1, self);
  rt_word p = a0;
  return bind(R, fv.monad, susp(R, fv.k, {sel<0>(R, p)}),
              fun(R, writerK2, {.monoid = fv.monoid, .monad = fv.monad, .output = sel<1>(R, p)}));
}
QM_CLOSURE_OF(writerLazyBind, 2, over_monoid_monad) {  // m, k
  const auto fv = free_vars(writerLazyBind, self);
  return bind(R, fv.monad, a0, fun(R, writerLazyK1, {.monoid = fv.monoid, .monad = fv.monad, .k = a1}));
}
QM_CLOSURE(writerStrictK2, 1, monoid, monad, output) {
  const auto fv = free_vars(writerStrictK2, self);
  rt_word q = rt_eval(R, a0);
  return ret(R, fv.monad,
             pair(R, qp_fst(q), mappend(R, fv.monoid, fv.output, qp_snd(q))));
}
QM_CLOSURE(writerStrictK1, 1, monoid, monad, k) {
  const auto fv = free_vars(writerStrictK1, self);
  rt_word p = rt_eval(R, a0);
  return bind(R, fv.monad, susp(R, fv.k, {qp_fst(p)}),
              fun(R, writerStrictK2, {.monoid = fv.monoid, .monad = fv.monad, .output = qp_snd(p)}));
}
QM_CLOSURE_OF(writerStrictBind, 2, over_monoid_monad) {
  const auto fv = free_vars(writerStrictBind, self);
  return bind(R, fv.monad, a0, fun(R, writerStrictK1, {.monoid = fv.monoid, .monad = fv.monad, .k = a1}));
}
QM_CLOSURE_OF(writerReturn, 1, over_monoid_monad) {
  const auto fv = free_vars(writerReturn, self);
  return ret(R, fv.monad, pair(R, a0, mempty(R, fv.monoid)));
}

// ---- RWST, lazy and strict: r -> s -> m (a, s, w).

QM_CLOSURE(rwsLazyK2, 1, monoid, monad, output) {
  const auto fv = free_vars(rwsLazyK2, self);
  rt_word q = a0;
  return ret(R, fv.monad,
             triple(R, sel<0>(R, q), sel<1>(R, q), mappend(R, fv.monoid, fv.output, sel<2>(R, q))));
}
QM_CLOSURE(rwsLazyK1, 1, monoid, monad, k, env) {
  const auto fv = free_vars(rwsLazyK1, self);
  rt_word p = a0;
  rt_word next = susp(R, fv.k, {sel<0>(R, p), fv.env, sel<1>(R, p)});
  return bind(R, fv.monad, next,
              fun(R, rwsLazyK2, {.monoid = fv.monoid, .monad = fv.monad, .output = sel<2>(R, p)}));
}
QM_CLOSURE_OF(rwsLazyBind, 4, over_monoid_monad) {  // m, k, r, s
  const auto fv = free_vars(rwsLazyBind, self);
  return bind(R, fv.monad, susp(R, a0, {a2, a3}),
              fun(R, rwsLazyK1, {.monoid = fv.monoid, .monad = fv.monad, .k = a1, .env = a2}));
}
QM_CLOSURE(rwsStrictK2, 1, monoid, monad, output) {
  const auto fv = free_vars(rwsStrictK2, self);
  rt_word q = rt_eval(R, a0);
  return ret(R, fv.monad,
             triple(R, qp_component(q, 0), qp_component(q, 1),
                    mappend(R, fv.monoid, fv.output, qp_component(q, 2))));
}
QM_CLOSURE(rwsStrictK1, 1, monoid, monad, k, env) {
  const auto fv = free_vars(rwsStrictK1, self);
  rt_word p = rt_eval(R, a0);
  rt_word next = susp(R, fv.k, {qp_component(p, 0), fv.env, qp_component(p, 1)});
  return bind(R, fv.monad, next,
              fun(R, rwsStrictK2, {.monoid = fv.monoid, .monad = fv.monad, .output = qp_component(p, 2)}));
}
QM_CLOSURE_OF(rwsStrictBind, 4, over_monoid_monad) {
  const auto fv = free_vars(rwsStrictBind, self);
  return bind(R, fv.monad, susp(R, a0, {a2, a3}),
              fun(R, rwsStrictK1, {.monoid = fv.monoid, .monad = fv.monad, .k = a1, .env = a2}));
}
QM_CLOSURE_OF(rwsReturn, 3, over_monoid_monad) {  // a, r, s
  const auto fv = free_vars(rwsReturn, self);
  return ret(R, fv.monad, triple(R, a0, a2, mempty(R, fv.monoid)));
}

// ---- RWST, continuation-passing: r -> s -> w -> m (a, s, w).

QM_CLOSURE(rwsCPSK, 1, k, env) {
  const auto fv = free_vars(rwsCPSK, self);
  rt_word p = rt_eval(R, a0);
  return ap4(R, fv.k, qp_component(p, 0), fv.env, qp_component(p, 1), qp_component(p, 2));
}
QM_CLOSURE_OF(rwsCPSBind, 5, over_monad) {  // m, k, r, s, w
  const auto fv = free_vars(rwsCPSBind, self);
  rt_word w = R->args[4];
  return bind(R, fv.monad, susp(R, a0, {a2, a3, w}), fun(R, rwsCPSK, {.k = a1, .env = a2}));
}
QM_CLOSURE_OF(rwsCPSReturn, 4, over_monad) {  // a, r, s, w
  const auto fv = free_vars(rwsCPSReturn, self);
  return ret(R, fv.monad, triple(R, a0, a2, a3));
}

// ---- ReaderT: r -> m a.

QM_CLOSURE(readerK, 1, k, env) {
  const auto fv = free_vars(readerK, self);
  return ap2(R, fv.k, a0, fv.env);
}
QM_CLOSURE_OF(readerBind, 3, over_monad) {  // m, k, r
  const auto fv = free_vars(readerBind, self);
  return bind(R, fv.monad, susp(R, a0, {a2}), fun(R, readerK, {.k = a1, .env = a2}));
}
QM_CLOSURE_OF(readerReturn, 2, over_monad) {  // a, r
  const auto fv = free_vars(readerReturn, self);
  return ret(R, fv.monad, a0);
}

// ---- ExceptT and MaybeT: m (Either e a), m (Maybe a).

QM_CLOSURE(exceptK, 1, monad, k) {
  const auto fv = free_vars(exceptK, self);
  rt_word e = rt_eval(R, a0);
  if (!is_right(e)) return ret(R, fv.monad, e);  // passed on as it is
  return ap1(R, fv.k, either_value(e));
}
QM_CLOSURE_OF(exceptBind, 2, over_monad) {
  const auto fv = free_vars(exceptBind, self);
  return bind(R, fv.monad, a0, fun(R, exceptK, {.monad = fv.monad, .k = a1}));
}
QM_CLOSURE_OF(exceptReturn, 1, over_monad) {
  const auto fv = free_vars(exceptReturn, self);
  return ret(R, fv.monad, con(R, Right_con, {a0}));
}
QM_CLOSURE(maybeK, 1, monad, k) {
  const auto fv = free_vars(maybeK, self);
  rt_word e = rt_eval(R, a0);
  if (!qi_is_just(e)) return ret(R, fv.monad, e);  // Nothing
  return ap1(R, fv.k, qi_from_just(e));
}
QM_CLOSURE_OF(maybeBind, 2, over_monad) {
  const auto fv = free_vars(maybeBind, self);
  return bind(R, fv.monad, a0, fun(R, maybeK, {.monad = fv.monad, .k = a1}));
}
QM_CLOSURE_OF(maybeReturn, 1, over_monad) {
  const auto fv = free_vars(maybeReturn, self);
  return ret(R, fv.monad, con(R, Just_con, {a0}));
}

// ---- IdentityT: the inner action itself.

QM_CLOSURE_OF(identityBind, 2, over_monad) {
  const auto fv = free_vars(identityBind, self);
  return bind(R, fv.monad, a0, a1);
}
QM_CLOSURE_OF(identityReturn, 1, over_monad) {
  const auto fv = free_vars(identityReturn, self);
  return ret(R, fv.monad, a0);
}

// ---- SelectT: (a -> m r) -> m a.
//   g >>= f = \k -> let h x = f x k in g ((>>= k) . h) >>= h

QM_CLOSURE(selectH, 1, f, k) {
  const auto fv = free_vars(selectH, self);
  return ap2(R, fv.f, a0, fv.k);
}
QM_CLOSURE(selectScore, 1, monad, h, k) {
  const auto fv = free_vars(selectScore, self);
  return bind(R, fv.monad, susp(R, fv.h, {a0}), fv.k);
}
QM_CLOSURE_OF(selectBind, 3, over_monad) {  // m, f, k
  const auto fv = free_vars(selectBind, self);
  rt_word f = a1, k = a2;
  rt_word h = fun(R, selectH, {.f = f, .k = k});
  return bind(R, fv.monad, susp(R, a0, {fun(R, selectScore, {.monad = fv.monad, .h = h, .k = k})}), h);
}
QM_CLOSURE_OF(selectReturn, 2, over_monad) {  // a, k
  const auto fv = free_vars(selectReturn, self);
  return ret(R, fv.monad, a0);
}

// ---- AccumT: w -> m (a, w), lazy in its pairs.
//   m >>= k = \w -> m w >>= \~(a, w') -> k a (w <> w') >>= \~(b, w'') -> return (b, w' <> w'')

QM_CLOSURE(accumK1, 1, monoid, monad, k, output) {  // the output so far; p
  const auto fv = free_vars(accumK1, self);
  rt_word p = a0;
  rt_word w1 = sel<1>(R, p);
  rt_word next = susp(R, fv.k, {sel<0>(R, p), mappend(R, fv.monoid, fv.output, w1)});
  return bind(R, fv.monad, next, fun(R, writerK2, {.monoid = fv.monoid, .monad = fv.monad, .output = w1}));
}
QM_CLOSURE_OF(accumBind, 3, over_monoid_monad) {  // m, k, w
  const auto fv = free_vars(accumBind, self);
  return bind(R, fv.monad, susp(R, a0, {a2}),
              fun(R, accumK1, {.monoid = fv.monoid, .monad = fv.monad, .k = a1, .output = a2}));
}
QM_CLOSURE_OF(accumReturn, 2, over_monoid_monad) {  // a, w
  const auto fv = free_vars(accumReturn, self);
  return ret(R, fv.monad, pair(R, a0, mempty(R, fv.monoid)));
}

// ---- ContT's continuations.
QM_CLOSURE(contK, 1, k, c) {  // k a c
  const auto fv = free_vars(contK, self);
  return ap2(R, fv.k, a0, fv.c);
}
QM_CLOSURE(constK2, 1, k, c) {  // k c
  const auto fv = free_vars(constK2, self);
  return ap1(R, fv.k, fv.c);
}
QM_CLOSURE(contFmapK, 1, f, c) {  // c (f a)
  const auto fv = free_vars(contFmapK, self);
  return ap1(R, fv.c, susp(R, fv.f, {a0}));
}
QM_CLOSURE(contApK, 1, mx, c) {
  const auto fv = free_vars(contApK, self);
  return ap1(R, fv.mx, fun(R, contFmapK, {.f = a0, .c = fv.c}));
}

}  // namespace

// ---- the exported instances and operations.

#define INSTANCE(local, bindc, retc, ...)                                        \
  extern "C" RT_ENTRY(local##_fn) {                                              \
    return monad_record(R, bindc, retc, {__VA_ARGS__});                          \
  }
INSTANCE(StateLazyMonad, stateLazyBind, stateReturn, .monad = a0)
INSTANCE(StateStrictMonad, stateStrictBind, stateReturn, .monad = a0)
INSTANCE(WriterLazyMonad, writerLazyBind, writerReturn, .monoid = a0, .monad = a1)
INSTANCE(WriterStrictMonad, writerStrictBind, writerReturn, .monoid = a0, .monad = a1)
// w -> m (a, w) taken apart strictly is the strict StateT's shape.
INSTANCE(WriterCPSMonad, stateStrictBind, stateReturn, .monad = a0)
INSTANCE(RWSLazyMonad, rwsLazyBind, rwsReturn, .monoid = a0, .monad = a1)
INSTANCE(RWSStrictMonad, rwsStrictBind, rwsReturn, .monoid = a0, .monad = a1)
INSTANCE(RWSCPSMonad, rwsCPSBind, rwsCPSReturn, .monad = a0)
INSTANCE(ReaderMonad, readerBind, readerReturn, .monad = a0)
INSTANCE(ExceptMonad, exceptBind, exceptReturn, .monad = a0)
INSTANCE(MaybeMonad, maybeBind, maybeReturn, .monad = a0)
INSTANCE(IdentityMonad, identityBind, identityReturn, .monad = a0)
INSTANCE(SelectMonad, selectBind, selectReturn, .monad = a0)
// AccumT takes the Monoid, the inner Functor and Monad records; the
// Functor is not needed here.
INSTANCE(AccumMonad, accumBind, accumReturn, .monoid = a0, .monad = a2)

// state f = return . f; put s' = const (return ((), s')).
extern "C" RT_ENTRY(StateLazyState_fn) {  // m, f, s
  return ret(R, a0, susp(R, a1, {a2}));
}
extern "C" RT_ENTRY(StateLazyPut_fn) {  // m, s', s
  return ret(R, a0, pair(R, qp_unit(), a1));
}
extern "C" RT_ENTRY(StateStrictState_fn) {
  [[clang::musttail]] return StateLazyState_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(StateStrictPut_fn) {
  [[clang::musttail]] return StateLazyPut_fn(R, self, a0, a1, a2, a3);
}
// state f = \_ s w -> let (a, s') = f s in return (a, s', w)
extern "C" RT_ENTRY(RWSCPSState_fn) {  // m, f, r, s, w
  rt_word w = R->args[4];
  rt_word p = susp(R, a1, {a3});
  return ret(R, a0, triple(R, sel<0>(R, p), sel<1>(R, p), w));
}
extern "C" RT_ENTRY(RWSCPSPut_fn) {  // m, s', r, s, w
  rt_word w = R->args[4];
  return ret(R, a0, triple(R, qp_unit(), a1, w));
}

// ---- ContT: (a -> m r) -> m r; its records are static (Cont.c).
QM_DERIVED_STATIC(cont, ContMonad_val)
extern "C" {
QM_HIDDEN RT_ENTRY(contBind_fn) {  // m, k, c
  return ap1(R, a0, fun(R, contK, {.k = a1, .c = a2}));
}
QM_HIDDEN RT_ENTRY(contReturn_fn) {  // a, c
  [[clang::musttail]] return rt_ap1(R, a1, a0, 0, 0, 0);
}
QM_HIDDEN RT_ENTRY(contThen_fn) {  // m, k, c
  return ap1(R, a0, fun(R, constK2, {.k = a1, .c = a2}));
}
QM_HIDDEN RT_ENTRY(contFmap_fn) {  // f, m, c
  return ap1(R, a1, fun(R, contFmapK, {.f = a0, .c = a2}));
}
QM_HIDDEN RT_ENTRY(contAp_fn) {  // mf, mx, c
  return ap1(R, a0, fun(R, contApK, {.mx = a1, .c = a2}));
}
}

// ---- environments: reader f = return . f; withReaderT and local run the
// action under the modified environment f r (suspended).
extern "C" RT_ENTRY(ReaderReader_fn) {  // m, f, r
  return ret(R, a0, susp(R, a1, {a2}));
}
extern "C" RT_ENTRY(ReaderWithReaderT_fn) {  // f, m, r
  return ap1(R, a1, susp(R, a0, {a2}));
}
extern "C" RT_ENTRY(RWSLazyLocal_fn) {  // f, m, r, s
  return ap2(R, a1, susp(R, a0, {a2}), a3);
}
extern "C" RT_ENTRY(RWSStrictLocal_fn) {
  [[clang::musttail]] return RWSLazyLocal_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(RWSCPSLocal_fn) {  // f, m, r, s, w
  rt_word w = R->args[4];
  return ap3(R, a1, susp(R, a0, {a2}), a3, w);
}
// asks f = \r s w -> return (f r, s, w)
extern "C" RT_ENTRY(RWSCPSAsks_fn) {  // m, f, r, s, w
  rt_word w = R->args[4];
  return ret(R, a0, triple(R, susp(R, a1, {a2}), a3, w));
}

// ---- mapping the inner action: g (m s), g m, g (m w), m s suspended.
extern "C" RT_ENTRY(StateLazyMapStateT_fn) {  // g, m, s
  return ap1(R, a0, susp(R, a1, {a2}));
}
extern "C" RT_ENTRY(StateStrictMapStateT_fn) {
  [[clang::musttail]] return StateLazyMapStateT_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(AccumMapAccumT_fn) {
  [[clang::musttail]] return StateLazyMapStateT_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(WriterLazyMapWriterT_fn) {  // g, m
  [[clang::musttail]] return rt_ap1(R, a0, a1, 0, 0, 0);
}
extern "C" RT_ENTRY(WriterStrictMapWriterT_fn) {
  [[clang::musttail]] return WriterLazyMapWriterT_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(ExceptMapExceptT_fn) {
  [[clang::musttail]] return WriterLazyMapWriterT_fn(R, self, a0, a1, a2, a3);
}

// ---- output: tell, listen, pass (and writer for RWST).  The lazy forms
// read their pairs and triples through selectors, the strict ones
// evaluate them when the action runs.
namespace {
// Lazy: ~((a, f), w) |-> (a, f w); ~(a, w) |-> ((a, w), w).
QM_CLOSURE_OF(listenLazyK, 1, over_monad) {
  const auto fv = free_vars(listenLazyK, self);
  rt_word p = a0;
  return ret(R, fv.monad, pair(R, pair(R, sel<0>(R, p), sel<1>(R, p)), sel<1>(R, p)));
}
QM_CLOSURE_OF(listenStrictK, 1, over_monad) {
  const auto fv = free_vars(listenStrictK, self);
  rt_word p = rt_eval(R, a0);
  rt_word a = qp_fst(p), w = qp_snd(p);
  return ret(R, fv.monad, pair(R, pair(R, a, w), w));
}
QM_CLOSURE_OF(passLazyK, 1, over_monad) {
  const auto fv = free_vars(passLazyK, self);
  rt_word x = sel<0>(R, a0);
  return ret(R, fv.monad, pair(R, sel<0>(R, x), susp(R, sel<1>(R, x), {sel<1>(R, a0)})));
}
QM_CLOSURE_OF(passStrictK, 1, over_monad) {
  const auto fv = free_vars(passStrictK, self);
  rt_word p = rt_eval(R, a0), x = rt_eval(R, qp_fst(p));
  return ret(R, fv.monad, pair(R, qp_fst(x), susp(R, qp_snd(x), {qp_snd(p)})));
}
// RWST: ~(a, s, w) |-> ((a, w), s, w); ~((a, f), s, w) |-> (a, s, f w).
QM_CLOSURE_OF(rwsListenLazyK, 1, over_monad) {
  const auto fv = free_vars(rwsListenLazyK, self);
  rt_word t = a0;
  return ret(R, fv.monad, triple(R, pair(R, sel<0>(R, t), sel<2>(R, t)), sel<1>(R, t), sel<2>(R, t)));
}
QM_CLOSURE_OF(rwsListenStrictK, 1, over_monad) {
  const auto fv = free_vars(rwsListenStrictK, self);
  rt_word t = rt_eval(R, a0);
  rt_word a = qp_component(t, 0), s = qp_component(t, 1), w = qp_component(t, 2);
  return ret(R, fv.monad, triple(R, pair(R, a, w), s, w));
}
QM_CLOSURE_OF(rwsPassLazyK, 1, over_monad) {
  const auto fv = free_vars(rwsPassLazyK, self);
  rt_word t = a0, x = sel<0>(R, t);
  return ret(R, fv.monad, triple(R, sel<0>(R, x), sel<1>(R, t), susp(R, sel<1>(R, x), {sel<2>(R, t)})));
}
QM_CLOSURE_OF(rwsPassStrictK, 1, over_monad) {
  const auto fv = free_vars(rwsPassStrictK, self);
  rt_word t = rt_eval(R, a0), x = rt_eval(R, qp_component(t, 0));
  return ret(R, fv.monad, triple(R, qp_fst(x), qp_component(t, 1),
                                 susp(R, qp_snd(x), {qp_component(t, 2)})));
}
}  // namespace

extern "C" RT_ENTRY(WriterLazyTell_fn) {  // m, w
  return ret(R, a0, pair(R, qp_unit(), a1));
}
extern "C" RT_ENTRY(WriterStrictTell_fn) {
  [[clang::musttail]] return WriterLazyTell_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(WriterLazyListen_fn) {  // m, action
  return bind(R, a0, a1, fun(R, listenLazyK, {.monad = a0}));
}
extern "C" RT_ENTRY(WriterStrictListen_fn) {
  return bind(R, a0, a1, fun(R, listenStrictK, {.monad = a0}));
}
extern "C" RT_ENTRY(WriterLazyPass_fn) {
  return bind(R, a0, a1, fun(R, passLazyK, {.monad = a0}));
}
extern "C" RT_ENTRY(WriterStrictPass_fn) {
  return bind(R, a0, a1, fun(R, passStrictK, {.monad = a0}));
}
extern "C" RT_ENTRY(RWSLazyTell_fn) {  // m, w, r, s
  return ret(R, a0, triple(R, qp_unit(), a3, a1));
}
extern "C" RT_ENTRY(RWSStrictTell_fn) {
  [[clang::musttail]] return RWSLazyTell_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(RWSLazyListen_fn) {  // m, action, r, s
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsListenLazyK, {.monad = a0}));
}
extern "C" RT_ENTRY(RWSStrictListen_fn) {
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsListenStrictK, {.monad = a0}));
}
extern "C" RT_ENTRY(RWSLazyPass_fn) {
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsPassLazyK, {.monad = a0}));
}
extern "C" RT_ENTRY(RWSStrictPass_fn) {
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsPassStrictK, {.monad = a0}));
}
// writer (a, w) = \_ s -> return (a, s, w): lazily in the lazy module.
extern "C" RT_ENTRY(RWSLazyWriter_fn) {  // m, p, r, s
  return ret(R, a0, triple(R, sel<0>(R, a1), a3, sel<1>(R, a1)));
}
extern "C" RT_ENTRY(RWSStrictWriter_fn) {
  rt_word p = rt_eval(R, a1);
  return ret(R, a0, triple(R, qp_fst(p), a3, qp_snd(p)));
}

// catchE m h: Left e |-> h e; a Right is returned as it is.
namespace {
QM_CLOSURE(catchK, 1, monad, handler) {
  const auto fv = free_vars(catchK, self);
  rt_word e = rt_eval(R, a0);
  if (!is_right(e)) return ap1(R, fv.handler, either_value(e));
  return ret(R, fv.monad, e);
}
}  // namespace
extern "C" RT_ENTRY(ExceptCatchE_fn) {  // m, action, h
  return bind(R, a0, a1, fun(R, catchK, {.monad = a0, .handler = a2}));
}

// callCC f = \c -> f (\a -> \_ -> c a) c
namespace {
QM_CLOSURE(resumeWith, 1, c, a) {  // _ |-> c a
  const auto fv = free_vars(resumeWith, self);
  return ap1(R, fv.c, fv.a);
}
QM_CLOSURE(contEscape, 1, c) {
  const auto fv = free_vars(contEscape, self);
  return fun(R, resumeWith, {.c = fv.c, .a = a0});
}
}  // namespace
extern "C" RT_ENTRY(ContCallCC_fn) {  // f, c
  return ap2(R, a0, fun(R, contEscape, {.c = a1}), a1);
}
