// Control.Monad.Error.Class: the code of the MonadError selectors, helpers
// and instances.
#include "internal/lift.h"
#include "quon/base-internal.h"
#include "quon/internal-generics.h"
#include "quon/internal-monoid.h"
#include "quon/internal-typeable.h"
#include "quon/internal-void.h"
#include "quon/rt/core.h"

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
QM_CLOSURE(pureLeft, 1, pure) {  // pure suspended; e |-> pure (Left e)
  return ap1(R, rt_eval(R, free_vars(pureLeft, self).pure), left(R, a0));
}
QM_SUSPENSION(fmapRight, error, action) {  // fmap Right m
  auto fv = free_vars(fmapRight, self);
  rt_word monad = fld(R, fv.error, BV_ERROR_MONAD);
  rt_word fmap = fld(R, fld(R, fld(R, monad, QI_MONAD_APPLICATIVE), QI_APP_FUNCTOR), QI_FMAP);
  return ap2(R, fmap, bv_wrap_right, fv.action);
}
rt_word try_error(rt_regs *R, rt_word d, rt_word m) {
  rt_word catch_error = fld(R, d, BV_ERROR_CATCH);
  rt_word pure = pure_of(R, select(R, d, BV_ERROR_MONAD));
  return ap2(R, catch_error, thunk(R, fmapRight, {.error = d, .action = m}), fun(R, pureLeft, {.pure = pure}));
}
// Left e |-> throwError (f e); Right a |-> pure a.
QM_CLOSURE(rethrowMapped, 1, throw_error, pure, f) {  // throwError and pure suspended
  auto fv = free_vars(rethrowMapped, self);
  rt_word x = rt_eval(R, a0);
  if (!is_right(x)) return ap1(R, rt_eval(R, fv.throw_error), susp(R, fv.f, {either_value(x)}));
  return ap1(R, rt_eval(R, fv.pure), either_value(x));
}
rt_word rethrow_mapped(rt_regs *R, rt_word d, rt_word f) {
  return fun(R, rethrowMapped, {.throw_error = select(R, d, BV_ERROR_THROW),
                                .pure = pure_of(R, select(R, d, BV_ERROR_MONAD)), .f = f});
}
rt_word lift_either(rt_regs *R, rt_word d, rt_word x) {
  x = rt_eval(R, x);
  if (!is_right(x)) return ap1(R, fld(R, d, BV_ERROR_THROW), either_value(x));
  return ap1(R, rt_eval(R, pure_of(R, fld(R, d, BV_ERROR_MONAD))), either_value(x));
}
QM_CLOSURE(liftEitherK, 1, error) { return lift_either(R, free_vars(liftEitherK, self).error, a0); }
QM_SUSPENSION(tried, error, action) {
  auto fv = free_vars(tried, self);
  return try_error(R, fv.error, fv.action);
}

// ---- lifted throwError through RWST: (r, s[, w]) |-> T >>= (a |-> return (a, s, w)).
QM_CLOSURE(withStateOutputK, 1, monad, state, output) {
  auto fv = free_vars(withStateOutputK, self);
  return ret(R, fv.monad, triple(R, a0, fv.state, fv.output));
}
QM_CLOSURE(rwsThrown, 2, monad, thrown, mempty) {  // r, s
  auto fv = free_vars(rwsThrown, self);
  return bind(R, fv.monad, fv.thrown, fun(R, withStateOutputK, {.monad = fv.monad, .state = a1, .output = fv.mempty}));
}
QM_CLOSURE(rwsCPSThrown, 3, monad, thrown) {  // r, s, w
  auto fv = free_vars(rwsCPSThrown, self);
  return bind(R, fv.monad, fv.thrown, fun(R, withStateOutputK, {.monad = fv.monad, .state = a1, .output = a2}));
}
QM_CLOSURE(withMemptyK, 1, monad, mempty) {
  auto fv = free_vars(withMemptyK, self);
  return ret(R, fv.monad, pair(R, a0, fv.mempty));
}

// ---- lifted catchError with the carrier's own arguments: C (m args) (e |-> h e args).
template <unsigned N>
struct HandlerWith {
  rt_word handler, args[N];
};
template <unsigned N>
RT_ENTRY(handlerWith) {  // e
  auto fv = free_vars(fun_desc<HandlerWith<N>>{}, self);
  rt_word args[N + 1] = {a0};
  for (unsigned k = 0; k < N; k++) args[k + 1] = fv.args[k];
  return rt_apply(R, fv.handler, N + 1, args);
}
template <unsigned N>
constexpr fun_desc<HandlerWith<N>> handlerWith_info{
    fun_info(handlerWith<N>, "catchError handler", fv_count<HandlerWith<N>>(), 1)};

template <unsigned N>
rt_word catch_with(rt_regs *R, rt_word i, rt_word m, rt_word h, const rt_word *args) {
  rt_word catch_error = fld(R, i, BV_ERROR_CATCH);
  rt_word run = rt_ap_thunk(R, m, args, N);
  HandlerWith<N> fv{.handler = h};
  for (unsigned k = 0; k < N; k++) fv.args[k] = args[k];
  return ap2(R, catch_error, run, fun(R, handlerWith_info<N>, fv));
}

}  // namespace

// ---- selectors, the record constructor, helpers.

extern "C" RT_ENTRY(MonadErrorCon_fn) {
  return error_record(R, a0, a1, a2);
}
BV_SELECTOR(MonadErrorSuper, BV_ERROR_MONAD)
BV_SELECTOR(throwError, BV_ERROR_THROW)
BV_SELECTOR(catchError, BV_ERROR_CATCH)

extern "C" RT_ENTRY(liftEither_fn) {  // d, x
  return lift_either(R, a0, a1);
}
extern "C" RT_ENTRY(tryError_fn) {  // d, m
  return try_error(R, a0, a1);
}
extern "C" RT_ENTRY(withError_fn) {  // d, f, m
  rt_word k = rethrow_mapped(R, a0, a1);
  return bind(R, fld(R, a0, BV_ERROR_MONAD), thunk(R, tried, {.error = a0, .action = a2}), k);
}
extern "C" RT_ENTRY(handleError_fn) {  // d, h, m
  return ap2(R, fld(R, a0, BV_ERROR_CATCH), a2, a1);
}
extern "C" RT_ENTRY(mapError_fn) {  // source d, target d2, f, m
  rt_word x = susp(R, a2, {thunk(R, tried, {.error = a0, .action = a3})});
  return bind(R, fld(R, a1, BV_ERROR_MONAD), x, fun(R, liftEitherK, {.error = a1}));
}
extern "C" RT_ENTRY(modifyError_fn) {  // d, f, m: m an ExceptT action over d's monad
  rt_word k = rethrow_mapped(R, a0, a1);
  return bind(R, fld(R, a0, BV_ERROR_MONAD), a2, k);
}

// ---- IO, errors of type IOException.

namespace {
// The handler raised e while the first exception x was being handled.
QM_CLOSURE(afterHandler, 2, first) {  // e, token
  [[clang::musttail]] return catch2_fn(R, value(catch2_val), free_vars(afterHandler, self).first, a0, 0, 0);
}
// The handler of catchError: only an exception whose value is of type
// IOException reaches h; any other goes on as the very object caught.
QM_CLOSURE(ioHandler, 2, handler) {  // x, token
  rt_word x = rt_eval(R, a0);
  rt_word some = rt_eval(R, rt_exc_value(x));
  if (rt_info_ref(some) == &SomeException_con) {
    rt_word rep = fld(R, rt_field(some, QI_SOMEEXC_RECORD), QI_EXC_TYPEREP);
    rt_word same = sameTypeRep_fn(R, value(sameTypeRep_val), rep, rt_ref(&IOExceptionTypeRep_val, 1), 0, 0);
    if (rt_tag_bits(same) == QP_TRUE) {
      rt_word handled = susp(R, free_vars(ioHandler, self).handler, {rt_field(some, QI_SOMEEXC_VALUE)});
      [[clang::musttail]] return rt_catch_(R, handled, fun(R, afterHandler, {.first = x}), 0, 0, 0);
    }
  }
  [[clang::musttail]] return rt_raiseIO(R, x, 0, 0, 0, 0);
}
}  // namespace

extern "C" RT_ENTRY(throwErrorIO_fn) {  // e, token
  [[clang::musttail]] return ioError_fn(R, value(ioError_val), rt_ref(&throwErrorIOCallStack_val, 2), a0, 0, 0);
}
extern "C" RT_ENTRY(catchErrorIO_fn) {  // act, h, token
  [[clang::musttail]] return rt_catch_(R, a0, fun(R, ioHandler, {.handler = a1}), 0, 0, 0);
}

// ---- Maybe (errors of type unit) and Either.

extern "C" RT_ENTRY(throwErrorMaybe_fn) {
  rt_eval(R, a0);
  return qi_nothing();
}
extern "C" RT_ENTRY(catchErrorMaybe_fn) {  // m, h
  rt_word m = rt_eval(R, a0);
  if (!qi_is_just(m)) return ap1(R, a1, qp_unit());
  return m;
}
extern "C" RT_ENTRY(throwErrorEither_fn) {
  return left(R, a0);
}
extern "C" RT_ENTRY(catchErrorEither_fn) {
  rt_word m = rt_eval(R, a0);
  if (!is_right(m)) return ap1(R, a1, either_value(m));
  return m;
}
extern "C" RT_ENTRY(wrapRight_fn) {
  return right(R, a0);
}

// ---- ExceptT.

extern "C" RT_ENTRY(throwErrorExceptT_fn) {  // m, e
  return ret(R, a0, left(R, a1));
}
extern "C" RT_ENTRY(MonadErrorExceptT_fn) {  // m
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
      return bind(R, monad, t, fun(R, withMemptyK, {.monad = monad, .mempty = me}));
    }
    case Carrier::LazyRWST:
    case Carrier::StrictRWST: {
      rt_word me = mempty(R, w);
      return fun(R, rwsThrown, {.monad = rt_eval(R, mon), .thrown = t, .mempty = me});
    }
    case Carrier::CPSRWST:
      return fun(R, rwsCPSThrown, {.monad = rt_eval(R, mon), .thrown = t});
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

// throwError e: (i, e) / (w, i, e), X0 is e.  catchError m h: X0 is m, X1
// is h; without carrier arguments C m h; with them they follow m and h.
#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(MonadError##L##_fn) {                                      \
    return lifted_instance(R, Carrier::L, I, W, throwError##L##_val, catchError##L##_val); \
  }                                                                              \
  BV_LIFTED_SUPER(errorSuper, L, W, I, BV_ERROR_MONAD)                           \
  extern "C" RT_ENTRY(throwError##L##_fn) {                                      \
    return lifted_throw(R, Carrier::L, I, W, X0);                                \
  }                                                                              \
  extern "C" RT_ENTRY(catchError##L##_fn) {                                      \
    constexpr unsigned own = own_arguments(Carrier::L);                          \
    if constexpr (own == 0) {                                                    \
      return ap2(R, fld(R, I, BV_ERROR_CATCH), X0, X1);                          \
    } else {                                                                     \
      rt_word all[8] = {a0, a1, a2, a3, R->args[4], R->args[5], R->args[6]};     \
      return catch_with<own>(R, I, X0, X1, all + N + 2);                         \
    }                                                                            \
  }
#include "Control/Monad/Error/Class.grid.inc"
