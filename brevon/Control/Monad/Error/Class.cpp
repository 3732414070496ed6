// Control.Monad.Error.Class: the code of the MonadError selectors, helpers
// and instances.
#include "internal/lift.h"
#include "quon/base-internal.h"
#include "quon/base-internal.h"
#include "quon/internal-generics.h"
#include "quon/internal-monoid.h"
#include "quon/internal-typeable.h"
#include "quon/internal-void.h"

using namespace qm;
using namespace bv;

extern "C" rt_word bv_wrap_right;

namespace {

rt_word error_record(rt_regs *R, rt_word monad, rt_word throw_error, rt_word catch_error) {
  return con(R, MonadErrorRecord_con, {monad, throw_error, catch_error});
}
// pure of a Monad record's Applicative, as a suspended selection.
rt_word pure_of(rt_regs *R, rt_word monad) {
  return sel<QI_PURE>(R, sel<QI_MONAD_APPLICATIVE>(R, monad));
}

// ---- helpers.
QM_FUN(pureLeft, 1, 1) {  // fv: pure (suspended); e |-> pure (Left e)
  return ap1(R, rt_eval(R, QM_FV(0)), con(R, Left_con, {a0}));
}
QM_THUNK(fmapRight, 2) {  // d, m: fmap Right m
  rt_word monad = fld(R, QM_TV(0), BV_ERROR_MONAD);
  rt_word fmap = fld(R, fld(R, fld(R, monad, QI_MONAD_APPLICATIVE), QI_APP_FUNCTOR), QI_FMAP);
  return ap2(R, fmap, bv_wrap_right, QM_TV(1));
}
rt_word try_error(rt_regs *R, rt_word d, rt_word m) {
  rt_word catch_error = fld(R, d, BV_ERROR_CATCH);
  rt_word pure = pure_of(R, select(R, d, BV_ERROR_MONAD));
  return ap2(R, catch_error, thunk(R, fmapRight, {d, m}), fun(R, pureLeft, {pure}));
}
// Left e |-> throwError (f e); Right a |-> pure a.
QM_FUN(rethrowMapped, 3, 1) {  // fv: throwError, pure (suspended), f
  rt_word x = rt_eval(R, a0);
  if (rt_con_tag(x) == 0) return ap1(R, rt_eval(R, QM_FV(0)), susp(R, QM_FV(2), {rt_field(x, 0)}));
  return ap1(R, rt_eval(R, QM_FV(1)), rt_field(x, 0));
}
rt_word rethrow_mapped(rt_regs *R, rt_word d, rt_word f) {
  return fun(R, rethrowMapped, {select(R, d, BV_ERROR_THROW), pure_of(R, select(R, d, BV_ERROR_MONAD)), f});
}
rt_word lift_either(rt_regs *R, rt_word d, rt_word x) {
  x = rt_eval(R, x);
  if (rt_con_tag(x) == 0) return ap1(R, fld(R, d, BV_ERROR_THROW), rt_field(x, 0));
  return ap1(R, rt_eval(R, pure_of(R, fld(R, d, BV_ERROR_MONAD))), rt_field(x, 0));
}
QM_FUN(liftEitherK, 1, 1) { return lift_either(R, QM_FV(0), a0); }
QM_THUNK(tried, 2) { return try_error(R, QM_TV(0), QM_TV(1)); }

// ---- lifted throwError through RWST: (r, s[, w]) |-> T >>= (a |-> return (a, s, w)).
QM_FUN(withStateOutputK, 3, 1) { return ret(R, QM_FV(0), triple(R, a0, QM_FV(1), QM_FV(2))); }
QM_FUN(rwsThrown, 3, 2) {  // fv: Monad, T, mempty; r, s
  return bind(R, QM_FV(0), QM_FV(1), fun(R, withStateOutputK, {QM_FV(0), a1, QM_FV(2)}));
}
QM_FUN(rwsCPSThrown, 2, 3) {  // fv: Monad, T; r, s, w
  return bind(R, QM_FV(0), QM_FV(1), fun(R, withStateOutputK, {QM_FV(0), a1, a2}));
}
QM_FUN(withMemptyK, 2, 1) { return ret(R, QM_FV(0), pair(R, a0, QM_FV(1))); }

// ---- lifted catchError with the carrier's own arguments: C (m args) (e |-> h e args).
template <unsigned N>
RT_ENTRY(handlerWith) {  // fv: h, args...; e
  (void)a1, (void)a2, (void)a3;
  rt_obj *o = rt_obj_of(self);
  rt_word args[N + 1] = {a0};
  for (unsigned k = 0; k < N; k++) args[k + 1] = o->p[1 + k];
  return rt_apply(R, o->p[0], N + 1, args);
}
template <unsigned N>
constexpr rt_info handlerWith_info = fun_info(handlerWith<N>, "catchError handler", N + 1, 1);

rt_word catch_with(rt_regs *R, rt_word i, rt_word m, rt_word h, const rt_word *args, unsigned n) {
  rt_word catch_error = fld(R, i, BV_ERROR_CATCH);
  rt_word run = rt_ap_thunk(R, m, args, n);
  rt_word handler;
  switch (n) {
    case 1: handler = fun(R, handlerWith_info<1>, {h, args[0]}); break;
    case 2: handler = fun(R, handlerWith_info<2>, {h, args[0], args[1]}); break;
    default: handler = fun(R, handlerWith_info<3>, {h, args[0], args[1], args[2]}); break;
  }
  return ap2(R, catch_error, run, handler);
}

}  // namespace

// ---- selectors, the record constructor, helpers.

extern "C" RT_ENTRY(MonadErrorCon_fn) {
  (void)self, (void)a3;
  return error_record(R, a0, a1, a2);
}
BV_SELECTOR(MonadErrorSuper, BV_ERROR_MONAD)
BV_SELECTOR(throwError, BV_ERROR_THROW)
BV_SELECTOR(catchError, BV_ERROR_CATCH)

extern "C" RT_ENTRY(liftEither_fn) {  // d, x
  (void)self, (void)a2, (void)a3;
  return lift_either(R, a0, a1);
}
extern "C" RT_ENTRY(tryError_fn) {  // d, m
  (void)self, (void)a2, (void)a3;
  return try_error(R, a0, a1);
}
extern "C" RT_ENTRY(withError_fn) {  // d, f, m
  (void)self, (void)a3;
  rt_word k = rethrow_mapped(R, a0, a1);
  return bind(R, fld(R, a0, BV_ERROR_MONAD), thunk(R, tried, {a0, a2}), k);
}
extern "C" RT_ENTRY(handleError_fn) {  // d, h, m
  (void)self, (void)a3;
  return ap2(R, fld(R, a0, BV_ERROR_CATCH), a2, a1);
}
extern "C" RT_ENTRY(mapError_fn) {  // source d, target d2, f, m
  (void)self;
  rt_word x = susp(R, a2, {thunk(R, tried, {a0, a3})});
  return bind(R, fld(R, a1, BV_ERROR_MONAD), x, fun(R, liftEitherK, {a1}));
}
extern "C" RT_ENTRY(modifyError_fn) {  // d, f, m: m an ExceptT action over d's monad
  (void)self, (void)a3;
  rt_word k = rethrow_mapped(R, a0, a1);
  return bind(R, fld(R, a0, BV_ERROR_MONAD), a2, k);
}

// ---- IO, errors of type IOException.

namespace {
// The handler raised e while the first exception x was being handled.
QM_FUN(afterHandler, 1, 2) {  // fv: x; e, token
  (void)a1;
  [[clang::musttail]] return catch2_fn(R, value(catch2_val), QM_FV(0), a0, 0, 0);
}
// The handler of catchError: only an exception whose value is of type
// IOException reaches h; any other goes on as the very object caught.
QM_FUN(ioHandler, 1, 2) {  // fv: h; x, token
  (void)a1;
  rt_word x = rt_eval(R, a0);
  rt_word some = rt_eval(R, rt_exc_value(x));
  if (rt_info_ref(some) == &SomeException_con) {
    rt_word rep = fld(R, rt_field(some, 0), QI_EXC_TYPEREP);
    rt_word same = sameTypeRep_fn(R, value(sameTypeRep_val), rep, rt_ref(&IOExceptionTypeRep_val, 1), 0, 0);
    if (rt_tag_bits(same) == QP_TRUE) {
      rt_word handled = susp(R, QM_FV(0), {rt_field(some, 1)});
      [[clang::musttail]] return rt_catch_(R, handled, fun(R, afterHandler, {x}), 0, 0, 0);
    }
  }
  [[clang::musttail]] return rt_raiseIO(R, x, 0, 0, 0, 0);
}
}  // namespace

extern "C" RT_ENTRY(throwErrorIO_fn) {  // e, token
  (void)self, (void)a1, (void)a2, (void)a3;
  [[clang::musttail]] return ioError_fn(R, value(ioError_val), rt_ref(&throwErrorIOCallStack_val, 2), a0, 0, 0);
}
extern "C" RT_ENTRY(catchErrorIO_fn) {  // act, h, token
  (void)self, (void)a2, (void)a3;
  [[clang::musttail]] return rt_catch_(R, a0, fun(R, ioHandler, {a1}), 0, 0, 0);
}

// ---- Maybe (errors of type unit) and Either.

extern "C" RT_ENTRY(throwErrorMaybe_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_eval(R, a0);
  return rt_ref(&Nothing_val, 1);
}
extern "C" RT_ENTRY(catchErrorMaybe_fn) {  // m, h
  (void)self, (void)a2, (void)a3;
  rt_word m = rt_eval(R, a0);
  if (rt_con_tag(m) == 0) return ap1(R, a1, unit());
  return m;
}
extern "C" RT_ENTRY(throwErrorEither_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  return con(R, Left_con, {a0});
}
extern "C" RT_ENTRY(catchErrorEither_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word m = rt_eval(R, a0);
  if (rt_con_tag(m) == 0) return ap1(R, a1, rt_field(m, 0));
  return m;
}
extern "C" RT_ENTRY(wrapRight_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  return con(R, Right_con, {a0});
}

// ---- ExceptT.

extern "C" RT_ENTRY(throwErrorExceptT_fn) {  // m, e
  (void)self, (void)a2, (void)a3;
  return ret(R, a0, con(R, Left_con, {a1}));
}
extern "C" RT_ENTRY(MonadErrorExceptT_fn) {  // m
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word monad = ExceptMonad_fn(R, 0, a0, 0, 0, 0);
  return error_record(R, monad, partial(R, throwErrorExceptT_val, {a0}), partial(R, ExceptCatchE_val, {a0}));
}

// ---- lifted instances: (i) or (w, i).

namespace {

rt_word lifted_throw(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_word e) {
  rt_word mon = select(R, i, BV_ERROR_MONAD);
  rt_word t = susp(R, select(R, i, BV_ERROR_THROW), {e});
  switch (c) {
    case Carrier::LazyWriterT:
    case Carrier::StrictWriterT: {
      rt_word me = mempty(R, w);
      rt_word monad = rt_eval(R, mon);
      return bind(R, monad, t, fun(R, withMemptyK, {monad, me}));
    }
    case Carrier::LazyRWST:
    case Carrier::StrictRWST: {
      rt_word me = mempty(R, w);
      return fun(R, rwsThrown, {rt_eval(R, mon), t, me});
    }
    case Carrier::CPSRWST:
      return fun(R, rwsCPSThrown, {rt_eval(R, mon), t});
    case Carrier::IdentityT:
      return ap1(R, fld(R, i, BV_ERROR_THROW), e);
    default:
      return lift(R, c, mon, w, t);
  }
}

rt_word lifted_instance(rt_regs *R, Carrier c, rt_word i, rt_word w, rt_obj &throw_error,
                        rt_obj &catch_error) {
  rt_word mon = select(R, i, BV_ERROR_MONAD);
  return error_record(R, suspended_monad(R, c, mon, w), with_records(R, throw_error, w, i),
                      with_records(R, catch_error, w, i));
}

}  // namespace

#define LIFTED_COMMON(L, W, I)                                                   \
  extern "C" RT_ENTRY(MonadError##L##_fn) {                                      \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_instance(R, Carrier::L, I, W, throwError##L##_val, catchError##L##_val); \
  }                                                                              \
  extern "C" RT_ENTRY(errorSuper##L##_fn) {                                      \
    (void)self, (void)a1, (void)a2, (void)a3;                                    \
    return lifted_monad(R, Carrier::L, select(R, I, BV_ERROR_MONAD), W);         \
  }
// (i, e) / (w, i, e)
#define LIFTED_THROW(L, W, I, E)                                                 \
  extern "C" RT_ENTRY(throwError##L##_fn) {                                      \
    (void)self, (void)a2, (void)a3;                                              \
    return lifted_throw(R, Carrier::L, I, W, E);                                 \
  }
// catchError m h: without carrier arguments C m h; with them they follow m
// and h.
#define CATCH(L, N, I, M, H)                                                     \
  extern "C" RT_ENTRY(catchError##L##_fn) {                                      \
    (void)self;                                                                  \
    constexpr unsigned own = own_arguments(Carrier::L);                          \
    if constexpr (own == 0) {                                                    \
      return ap2(R, fld(R, I, BV_ERROR_CATCH), M, H);                            \
    } else {                                                                     \
      rt_word all[8] = {a0, a1, a2, a3, R->args[4], R->args[5], R->args[6]};     \
      return catch_with(R, I, M, H, all + N + 2, own);                           \
    }                                                                            \
  }
#define GRID(L, N, W, I, X0, X1) LIFTED_COMMON(L, W, I) LIFTED_THROW(L, W, I, X0) CATCH(L, N, I, X0, X1)
#include "Control/Monad/Error/Class.grid.inc"
