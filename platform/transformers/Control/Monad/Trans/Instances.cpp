// The code of the transformers' Monad instances and operations
// (quon/transformers.h).  Each instance's >>= and return are closures over
// the instance's records whose arity counts the carrier's own arguments, so
// m >>= k and return a applied to their operands alone are the actions.
#include "quon/transformers.h"

using namespace qm;

namespace {

// ---- a Monad record from its >>= and return; the Applicative and Functor
// records are derived from them (fmap f m = m >>= return . f, and so on).

QM_FUN(deriveFmapK, 2, 1) { return ret(R, QM_FV(0), susp(R, QM_FV(1), {a0})); }

QM_FUN(deriveFmap, 1, 2) {  // fv: the Monad record; f, m
  rt_word d = QM_FV(0), f = a0, m = a1;
  return bind(R, d, m, fun(R, deriveFmapK, {d, f}));
}
QM_FUN(deriveApF, 2, 1) {  // f: run mx
  rt_word d = QM_FV(0);
  return bind(R, d, QM_FV(1), fun(R, deriveFmapK, {d, a0}));
}
QM_FUN(deriveAp, 1, 2) {  // fv: the Monad record; mf, mx
  rt_word d = QM_FV(0);
  return bind(R, d, a0, fun(R, deriveApF, {d, a1}));
}
QM_FUN(constK, 1, 1) { return rt_eval(R, QM_FV(0)); }

QM_FUN(deriveThen, 1, 2) { return bind(R, QM_FV(0), a0, fun(R, constK, {a1})); }
QM_THUNK(deriveApplicative, 1) {
  rt_word d = QM_TV(0);
  return derived_applicative(R, d, derived_functor(R, d, fun(R, deriveFmap, {d})), raw(R, d, QI_RETURN),
                             fun(R, deriveAp, {d}));
}

rt_word monad_record(rt_regs *R, const rt_info &bindc, const rt_info &retc,
                     std::initializer_list<rt_word> fv) {
  rt_word rec = con(R, MonadRecord_con, {0, fun(R, bindc, fv), 0, fun(R, retc, fv)});
  rt_obj *o = rt_obj_of(rec);
  o->p[QI_MONAD_APPLICATIVE] = thunk(R, deriveApplicative, {rec});
  o->p[QI_THEN] = fun(R, deriveThen, {rec});
  return rec;
}

// ---- StateT: s -> m (a, s).  Lazy: the pair is taken apart by selectors.

QM_FUN(stateLazyK, 1, 1) { return ap2(R, QM_FV(0), sel<0>(R, a0), sel<1>(R, a0)); }
QM_FUN(stateLazyBind, 1, 3) {  // m, k, s
  rt_word d = QM_FV(0);
  return bind(R, d, susp(R, a0, {a2}), fun(R, stateLazyK, {a1}));
}
QM_FUN(stateStrictK, 1, 1) {
  rt_word p = rt_eval(R, a0);
  return ap2(R, QM_FV(0), rt_field(p, 0), rt_field(p, 1));
}
QM_FUN(stateStrictBind, 1, 3) {
  rt_word d = QM_FV(0);
  return bind(R, d, susp(R, a0, {a2}), fun(R, stateStrictK, {a1}));
}
QM_FUN(stateReturn, 1, 2) { return ret(R, QM_FV(0), pair(R, a0, a1)); }  // a, s

// ---- WriterT, lazy and strict: m (a, w).

QM_FUN(writerK2, 3, 1) {  // fv: Monoid, Monad, the first output; q
  rt_word w = QM_FV(0), q = a0;
  return ret(R, QM_FV(1), pair(R, sel<0>(R, q), mappend(R, w, QM_FV(2), sel<1>(R, q))));
}
QM_FUN(writerLazyK1, 3, 1) {  // p
  rt_word w = QM_FV(0), d = QM_FV(1), p = a0;
  return bind(R, d, susp(R, QM_FV(2), {sel<0>(R, p)}), fun(R, writerK2, {w, d, sel<1>(R, p)}));
}
QM_FUN(writerLazyBind, 2, 2) {  // fv: Monoid, Monad; m, k
  rt_word w = QM_FV(0), d = QM_FV(1);
  return bind(R, d, a0, fun(R, writerLazyK1, {w, d, a1}));
}
QM_FUN(writerStrictK2, 3, 1) {
  rt_word w = QM_FV(0), q = rt_eval(R, a0);
  return ret(R, QM_FV(1), pair(R, rt_field(q, 0), mappend(R, w, QM_FV(2), rt_field(q, 1))));
}
QM_FUN(writerStrictK1, 3, 1) {
  rt_word w = QM_FV(0), d = QM_FV(1), p = rt_eval(R, a0);
  return bind(R, d, susp(R, QM_FV(2), {rt_field(p, 0)}),
              fun(R, writerStrictK2, {w, d, rt_field(p, 1)}));
}
QM_FUN(writerStrictBind, 2, 2) {
  rt_word w = QM_FV(0), d = QM_FV(1);
  return bind(R, d, a0, fun(R, writerStrictK1, {w, d, a1}));
}
QM_FUN(writerReturn, 2, 1) { return ret(R, QM_FV(1), pair(R, a0, mempty(R, QM_FV(0)))); }

// ---- RWST, lazy and strict: r -> s -> m (a, s, w).

QM_FUN(rwsLazyK2, 3, 1) {
  rt_word w = QM_FV(0), q = a0;
  return ret(R, QM_FV(1),
             triple(R, sel<0>(R, q), sel<1>(R, q), mappend(R, w, QM_FV(2), sel<2>(R, q))));
}
QM_FUN(rwsLazyK1, 4, 1) {
  rt_word w = QM_FV(0), d = QM_FV(1), p = a0;
  rt_word next = susp(R, QM_FV(2), {sel<0>(R, p), QM_FV(3), sel<1>(R, p)});
  return bind(R, d, next, fun(R, rwsLazyK2, {w, d, sel<2>(R, p)}));
}
QM_FUN(rwsLazyBind, 2, 4) {  // fv: Monoid, Monad; m, k, r, s
  rt_word w = QM_FV(0), d = QM_FV(1);
  return bind(R, d, susp(R, a0, {a2, a3}), fun(R, rwsLazyK1, {w, d, a1, a2}));
}
QM_FUN(rwsStrictK2, 3, 1) {
  rt_word w = QM_FV(0), q = rt_eval(R, a0);
  return ret(R, QM_FV(1),
             triple(R, rt_field(q, 0), rt_field(q, 1), mappend(R, w, QM_FV(2), rt_field(q, 2))));
}
QM_FUN(rwsStrictK1, 4, 1) {
  rt_word w = QM_FV(0), d = QM_FV(1), p = rt_eval(R, a0);
  rt_word next = susp(R, QM_FV(2), {rt_field(p, 0), QM_FV(3), rt_field(p, 1)});
  return bind(R, d, next, fun(R, rwsStrictK2, {w, d, rt_field(p, 2)}));
}
QM_FUN(rwsStrictBind, 2, 4) {
  rt_word w = QM_FV(0), d = QM_FV(1);
  return bind(R, d, susp(R, a0, {a2, a3}), fun(R, rwsStrictK1, {w, d, a1, a2}));
}
QM_FUN(rwsReturn, 2, 3) {  // a, r, s
  return ret(R, QM_FV(1), triple(R, a0, a2, mempty(R, QM_FV(0))));
}

// ---- RWST, continuation-passing: r -> s -> w -> m (a, s, w).

QM_FUN(rwsCPSK, 2, 1) {
  rt_word p = rt_eval(R, a0);
  return ap4(R, QM_FV(0), rt_field(p, 0), QM_FV(1), rt_field(p, 1), rt_field(p, 2));
}
QM_FUN(rwsCPSBind, 1, 5) {  // m, k, r, s, w
  rt_word w = R->args[4];
  return bind(R, QM_FV(0), susp(R, a0, {a2, a3, w}), fun(R, rwsCPSK, {a1, a2}));
}
QM_FUN(rwsCPSReturn, 1, 4) { return ret(R, QM_FV(0), triple(R, a0, a2, a3)); }  // a, r, s, w

// ---- ReaderT: r -> m a.

QM_FUN(readerK, 2, 1) { return ap2(R, QM_FV(0), a0, QM_FV(1)); }
QM_FUN(readerBind, 1, 3) {  // m, k, r
  return bind(R, QM_FV(0), susp(R, a0, {a2}), fun(R, readerK, {a1, a2}));
}
QM_FUN(readerReturn, 1, 2) { return ret(R, QM_FV(0), a0); }  // a, r

// ---- ExceptT and MaybeT: m (Either e a), m (Maybe a).

QM_FUN(exceptK, 2, 1) {
  rt_word e = rt_eval(R, a0);
  if (rt_con_tag(e) == 0) return ret(R, QM_FV(0), e);  // Left: passed on as it is
  return ap1(R, QM_FV(1), rt_field(e, 0));
}
QM_FUN(exceptBind, 1, 2) {
  return bind(R, QM_FV(0), a0, fun(R, exceptK, {QM_FV(0), a1}));
}
QM_FUN(exceptReturn, 1, 1) { return ret(R, QM_FV(0), con(R, Right_con, {a0})); }
QM_FUN(maybeK, 2, 1) {
  rt_word e = rt_eval(R, a0);
  if (rt_con_tag(e) == 0) return ret(R, QM_FV(0), e);  // Nothing
  return ap1(R, QM_FV(1), rt_field(e, 0));
}
QM_FUN(maybeBind, 1, 2) { return bind(R, QM_FV(0), a0, fun(R, maybeK, {QM_FV(0), a1})); }
QM_FUN(maybeReturn, 1, 1) { return ret(R, QM_FV(0), con(R, Just_con, {a0})); }

// ---- IdentityT: the inner action itself.

QM_FUN(identityBind, 1, 2) { return bind(R, QM_FV(0), a0, a1); }
QM_FUN(identityReturn, 1, 1) { return ret(R, QM_FV(0), a0); }

// ---- SelectT: (a -> m r) -> m a.
//   g >>= f = \k -> let h x = f x k in g ((>>= k) . h) >>= h

QM_FUN(selectH, 2, 1) { return ap2(R, QM_FV(0), a0, QM_FV(1)); }
QM_FUN(selectScore, 3, 1) {
  return bind(R, QM_FV(0), susp(R, QM_FV(1), {a0}), QM_FV(2));
}
QM_FUN(selectBind, 1, 3) {  // m, f, k
  rt_word d = QM_FV(0), f = a1, k = a2;
  rt_word h = fun(R, selectH, {f, k});
  return bind(R, d, susp(R, a0, {fun(R, selectScore, {d, h, k})}), h);
}
QM_FUN(selectReturn, 1, 2) { return ret(R, QM_FV(0), a0); }  // a, k

// ---- AccumT: w -> m (a, w), lazy in its pairs.
//   m >>= k = \w -> m w >>= \~(a, w') -> k a (w <> w') >>= \~(b, w'') -> return (b, w' <> w'')

QM_FUN(accumK1, 4, 1) {
  rt_word w = QM_FV(0), d = QM_FV(1), p = a0;
  rt_word w1 = sel<1>(R, p);
  rt_word next = susp(R, QM_FV(2), {sel<0>(R, p), mappend(R, w, QM_FV(3), w1)});
  return bind(R, d, next, fun(R, writerK2, {w, d, w1}));
}
QM_FUN(accumBind, 2, 3) {  // fv: Monoid, Monad; m, k, w
  rt_word w = QM_FV(0), d = QM_FV(1);
  return bind(R, d, susp(R, a0, {a2}), fun(R, accumK1, {w, d, a1, a2}));
}
QM_FUN(accumReturn, 2, 2) { return ret(R, QM_FV(1), pair(R, a0, mempty(R, QM_FV(0)))); }  // a, w

// ---- ContT's continuations.
QM_FUN(contK, 2, 1) { return ap2(R, QM_FV(0), a0, QM_FV(1)); }           // k a c
QM_FUN(constK2, 2, 1) { return ap1(R, QM_FV(0), QM_FV(1)); }             // k c
QM_FUN(contFmapK, 2, 1) { return ap1(R, QM_FV(1), susp(R, QM_FV(0), {a0})); }  // c (f a)
QM_FUN(contApK, 2, 1) { return ap1(R, QM_FV(0), fun(R, contFmapK, {a0, QM_FV(1)})); }

}  // namespace

// ---- the exported instances and operations.

#define INSTANCE(local, bindc, retc, ...)                                        \
  extern "C" RT_ENTRY(local##_fn) {                                              \
    (void)self, (void)a0, (void)a1, (void)a2, (void)a3;                          \
    return monad_record(R, bindc, retc, {__VA_ARGS__});                          \
  }
INSTANCE(StateLazyMonad, stateLazyBind, stateReturn, a0)
INSTANCE(StateStrictMonad, stateStrictBind, stateReturn, a0)
INSTANCE(WriterLazyMonad, writerLazyBind, writerReturn, a0, a1)
INSTANCE(WriterStrictMonad, writerStrictBind, writerReturn, a0, a1)
// w -> m (a, w) taken apart strictly is the strict StateT's shape.
INSTANCE(WriterCPSMonad, stateStrictBind, stateReturn, a0)
INSTANCE(RWSLazyMonad, rwsLazyBind, rwsReturn, a0, a1)
INSTANCE(RWSStrictMonad, rwsStrictBind, rwsReturn, a0, a1)
INSTANCE(RWSCPSMonad, rwsCPSBind, rwsCPSReturn, a0)
INSTANCE(ReaderMonad, readerBind, readerReturn, a0)
INSTANCE(ExceptMonad, exceptBind, exceptReturn, a0)
INSTANCE(MaybeMonad, maybeBind, maybeReturn, a0)
INSTANCE(IdentityMonad, identityBind, identityReturn, a0)
INSTANCE(SelectMonad, selectBind, selectReturn, a0)
// AccumT takes the Monoid, the inner Functor and Monad records; the
// Functor is not needed here.
INSTANCE(AccumMonad, accumBind, accumReturn, a0, a2)

// state f = return . f; put s' = const (return ((), s')).
extern "C" RT_ENTRY(StateLazyState_fn) {  // m, f, s
  (void)self, (void)a3;
  return ret(R, a0, susp(R, a1, {a2}));
}
extern "C" RT_ENTRY(StateLazyPut_fn) {  // m, s', s
  (void)self, (void)a2, (void)a3;
  return ret(R, a0, pair(R, unit(), a1));
}
extern "C" RT_ENTRY(StateStrictState_fn) {
  [[clang::musttail]] return StateLazyState_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(StateStrictPut_fn) {
  [[clang::musttail]] return StateLazyPut_fn(R, self, a0, a1, a2, a3);
}
// state f = \_ s w -> let (a, s') = f s in return (a, s', w)
extern "C" RT_ENTRY(RWSCPSState_fn) {  // m, f, r, s, w
  (void)self, (void)a2;
  rt_word w = R->args[4];
  rt_word p = susp(R, a1, {a3});
  return ret(R, a0, triple(R, sel<0>(R, p), sel<1>(R, p), w));
}
extern "C" RT_ENTRY(RWSCPSPut_fn) {  // m, s', r, s, w
  (void)self, (void)a2, (void)a3;
  rt_word w = R->args[4];
  return ret(R, a0, triple(R, unit(), a1, w));
}

// ---- ContT: (a -> m r) -> m r; its records are static (Cont.c).
QM_DERIVED_STATIC(cont, ContMonad_val)
extern "C" {
QM_HIDDEN RT_ENTRY(contBind_fn) {  // m, k, c
  (void)self, (void)a3;
  return ap1(R, a0, fun(R, contK, {a1, a2}));
}
QM_HIDDEN RT_ENTRY(contReturn_fn) {  // a, c
  (void)self, (void)a2, (void)a3;
  [[clang::musttail]] return rt_ap1(R, a1, a0, 0, 0, 0);
}
QM_HIDDEN RT_ENTRY(contThen_fn) {  // m, k, c
  (void)self, (void)a3;
  return ap1(R, a0, fun(R, constK2, {a1, a2}));
}
QM_HIDDEN RT_ENTRY(contFmap_fn) {  // f, m, c
  (void)self, (void)a3;
  return ap1(R, a1, fun(R, contFmapK, {a0, a2}));
}
QM_HIDDEN RT_ENTRY(contAp_fn) {  // mf, mx, c
  (void)self, (void)a3;
  return ap1(R, a0, fun(R, contApK, {a1, a2}));
}
}

// ---- environments: reader f = return . f; withReaderT and local run the
// action under the modified environment f r (suspended).
extern "C" RT_ENTRY(ReaderReader_fn) {  // m, f, r
  (void)self, (void)a3;
  return ret(R, a0, susp(R, a1, {a2}));
}
extern "C" RT_ENTRY(ReaderWithReaderT_fn) {  // f, m, r
  (void)self, (void)a3;
  return ap1(R, a1, susp(R, a0, {a2}));
}
extern "C" RT_ENTRY(RWSLazyLocal_fn) {  // f, m, r, s
  (void)self;
  return ap2(R, a1, susp(R, a0, {a2}), a3);
}
extern "C" RT_ENTRY(RWSStrictLocal_fn) {
  [[clang::musttail]] return RWSLazyLocal_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(RWSCPSLocal_fn) {  // f, m, r, s, w
  (void)self;
  rt_word w = R->args[4];
  return ap3(R, a1, susp(R, a0, {a2}), a3, w);
}
// asks f = \r s w -> return (f r, s, w)
extern "C" RT_ENTRY(RWSCPSAsks_fn) {  // m, f, r, s, w
  (void)self;
  rt_word w = R->args[4];
  return ret(R, a0, triple(R, susp(R, a1, {a2}), a3, w));
}

// ---- mapping the inner action: g (m s), g m, g (m w), m s suspended.
extern "C" RT_ENTRY(StateLazyMapStateT_fn) {  // g, m, s
  (void)self, (void)a3;
  return ap1(R, a0, susp(R, a1, {a2}));
}
extern "C" RT_ENTRY(StateStrictMapStateT_fn) {
  [[clang::musttail]] return StateLazyMapStateT_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(AccumMapAccumT_fn) {
  [[clang::musttail]] return StateLazyMapStateT_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(WriterLazyMapWriterT_fn) {  // g, m
  (void)self, (void)a2, (void)a3;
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
QM_FUN(listenLazyK, 1, 1) {
  rt_word p = a0;
  return ret(R, QM_FV(0), pair(R, pair(R, sel<0>(R, p), sel<1>(R, p)), sel<1>(R, p)));
}
QM_FUN(listenStrictK, 1, 1) {
  rt_word p = rt_eval(R, a0);
  return ret(R, QM_FV(0), pair(R, pair(R, rt_field(p, 0), rt_field(p, 1)), rt_field(p, 1)));
}
QM_FUN(passLazyK, 1, 1) {
  rt_word x = sel<0>(R, a0);
  return ret(R, QM_FV(0), pair(R, sel<0>(R, x), susp(R, sel<1>(R, x), {sel<1>(R, a0)})));
}
QM_FUN(passStrictK, 1, 1) {
  rt_word p = rt_eval(R, a0), x = rt_eval(R, rt_field(p, 0));
  return ret(R, QM_FV(0), pair(R, rt_field(x, 0), susp(R, rt_field(x, 1), {rt_field(p, 1)})));
}
// RWST: ~(a, s, w) |-> ((a, w), s, w); ~((a, f), s, w) |-> (a, s, f w).
QM_FUN(rwsListenLazyK, 1, 1) {
  rt_word t = a0;
  return ret(R, QM_FV(0), triple(R, pair(R, sel<0>(R, t), sel<2>(R, t)), sel<1>(R, t), sel<2>(R, t)));
}
QM_FUN(rwsListenStrictK, 1, 1) {
  rt_word t = rt_eval(R, a0);
  rt_word a = rt_field(t, 0), s = rt_field(t, 1), w = rt_field(t, 2);
  return ret(R, QM_FV(0), triple(R, pair(R, a, w), s, w));
}
QM_FUN(rwsPassLazyK, 1, 1) {
  rt_word t = a0, x = sel<0>(R, t);
  return ret(R, QM_FV(0), triple(R, sel<0>(R, x), sel<1>(R, t), susp(R, sel<1>(R, x), {sel<2>(R, t)})));
}
QM_FUN(rwsPassStrictK, 1, 1) {
  rt_word t = rt_eval(R, a0), x = rt_eval(R, rt_field(t, 0));
  return ret(R, QM_FV(0), triple(R, rt_field(x, 0), rt_field(t, 1), susp(R, rt_field(x, 1), {rt_field(t, 2)})));
}
}  // namespace

extern "C" RT_ENTRY(WriterLazyTell_fn) {  // m, w
  (void)self, (void)a2, (void)a3;
  return ret(R, a0, pair(R, unit(), a1));
}
extern "C" RT_ENTRY(WriterStrictTell_fn) {
  [[clang::musttail]] return WriterLazyTell_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(WriterLazyListen_fn) {  // m, action
  (void)self, (void)a2, (void)a3;
  return bind(R, a0, a1, fun(R, listenLazyK, {a0}));
}
extern "C" RT_ENTRY(WriterStrictListen_fn) {
  (void)self, (void)a2, (void)a3;
  return bind(R, a0, a1, fun(R, listenStrictK, {a0}));
}
extern "C" RT_ENTRY(WriterLazyPass_fn) {
  (void)self, (void)a2, (void)a3;
  return bind(R, a0, a1, fun(R, passLazyK, {a0}));
}
extern "C" RT_ENTRY(WriterStrictPass_fn) {
  (void)self, (void)a2, (void)a3;
  return bind(R, a0, a1, fun(R, passStrictK, {a0}));
}
extern "C" RT_ENTRY(RWSLazyTell_fn) {  // m, w, r, s
  (void)self, (void)a2;
  return ret(R, a0, triple(R, unit(), a3, a1));
}
extern "C" RT_ENTRY(RWSStrictTell_fn) {
  [[clang::musttail]] return RWSLazyTell_fn(R, self, a0, a1, a2, a3);
}
extern "C" RT_ENTRY(RWSLazyListen_fn) {  // m, action, r, s
  (void)self;
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsListenLazyK, {a0}));
}
extern "C" RT_ENTRY(RWSStrictListen_fn) {
  (void)self;
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsListenStrictK, {a0}));
}
extern "C" RT_ENTRY(RWSLazyPass_fn) {
  (void)self;
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsPassLazyK, {a0}));
}
extern "C" RT_ENTRY(RWSStrictPass_fn) {
  (void)self;
  return bind(R, a0, susp(R, a1, {a2, a3}), fun(R, rwsPassStrictK, {a0}));
}
// writer (a, w) = \_ s -> return (a, s, w): lazily in the lazy module.
extern "C" RT_ENTRY(RWSLazyWriter_fn) {  // m, p, r, s
  (void)self, (void)a2;
  return ret(R, a0, triple(R, sel<0>(R, a1), a3, sel<1>(R, a1)));
}
extern "C" RT_ENTRY(RWSStrictWriter_fn) {
  (void)self, (void)a2;
  rt_word p = rt_eval(R, a1);
  return ret(R, a0, triple(R, rt_field(p, 0), a3, rt_field(p, 1)));
}

// catchE m h: Left e |-> h e; a Right is returned as it is.
namespace {
QM_FUN(catchK, 2, 1) {  // fv: Monad, h
  rt_word e = rt_eval(R, a0);
  if (rt_con_tag(e) == 0) return ap1(R, QM_FV(1), rt_field(e, 0));
  return ret(R, QM_FV(0), e);
}
}  // namespace
extern "C" RT_ENTRY(ExceptCatchE_fn) {  // m, action, h
  (void)self, (void)a3;
  return bind(R, a0, a1, fun(R, catchK, {a0, a2}));
}

// callCC f = \c -> f (\a -> \_ -> c a) c
namespace {
QM_FUN(resumeWith, 2, 1) { return ap1(R, QM_FV(0), QM_FV(1)); }  // _ |-> c a
QM_FUN(contEscape, 1, 1) { return fun(R, resumeWith, {QM_FV(0), a0}); }
}  // namespace
extern "C" RT_ENTRY(ContCallCC_fn) {  // f, c
  (void)self, (void)a2, (void)a3;
  return ap2(R, a0, fun(R, contEscape, {a1}), a1);
}
