/*
 * quon/internal-monad.h -- the semigroup and monoid class records of the
 * base library's internal layer, Either, the Identity monad and further
 * monad records (module Quon.Internal.Base of "quon-internal"),
 * and a small toolkit for C++ code that builds closures, suspended
 * computations and monadic actions over these records.
 *
 * The Functor, Applicative and Monad records are those of
 * Quon.Internal.Monad (quon/internal-monad-records.h), Maybe that of
 * Quon.Internal.Maybe (quon/internal-maybe.h).  Here (one constructor,
 * tag 0, superclass records first):
 *   C:Semigroup    <>, sconcat, stimes
 *   C:Monoid       Semigroup record, mempty, mappend, mconcat
 * Either: Left e (tag 0), Right a (tag 1).
 * Identity is a newtype: an action of Identity is its value.  Its records
 * are static: >>= m k is k m (m is not evaluated), >> m k is k, return a
 * and pure a are a, fmap f m is f m.
 * Functions from an environment r (Monad@->, static): m >>= k is
 * r -> k (m r) r, return a is const a.  id (a function value).
 * Monad@(,) (Monoid record): pairs (output, result), outputs combined.
 * Monad@Maybe, Monad@Either: static; Nothing and Left pass through >>=.
 * fix f: the value x = f x (a function value).
 */
#ifndef QUON_INTERNAL_MONAD_H
#define QUON_INTERNAL_MONAD_H

#include "quon/internal-maybe.h"
#include "quon/internal-monad-records.h"
#include "quon/prim.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/eval.h"
#include "Quon/Internal/Base.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum qi_semigroup_field { QI_SEMIGROUP_APPEND, QI_SEMIGROUP_SCONCAT, QI_SEMIGROUP_STIMES, QI_SEMIGROUP_FIELDS };
enum qi_monoid_field {
  QI_MONOID_SEMIGROUP, QI_MONOID_MEMPTY, QI_MONOID_MAPPEND, QI_MONOID_MCONCAT, QI_MONOID_FIELDS
};

extern const rt_info SemigroupRecord_con, MonoidRecord_con;
extern const rt_info Left_con, Right_con;
extern rt_obj MonadIdentity_val;
extern rt_obj MonadFunction_val;
extern rt_obj MonadMaybe_val, MonadEither_val;
RT_ENTRY(id_fn);
RT_ENTRY(MonadPair_fn);
RT_ENTRY(fix_fn);
extern const rt_info fix_info;
extern rt_obj fix_val;
extern const rt_info MonadPair_info;
extern rt_obj MonadPair_val;
extern const rt_info id_info;
extern rt_obj id_val;


#ifdef __cplusplus
}

#include <cstring>
#include <initializer_list>
#include <type_traits>

/* The toolkit.  Function values and suspended computations made here keep
 * their free variables in their payload: a function's in p[0..], a
 * suspended computation's in p[1..] (after its state word). */
namespace qm {

inline rt_word ev(rt_regs *R, rt_word x) { return rt_eval(R, x); }
/* Field i of a record, as a selector gives it: record and field evaluated. */
inline rt_word fld(rt_regs *R, rt_word rec, unsigned i) {
  return rt_eval(R, rt_field(rt_eval(R, rec), i));
}
/* Field i of a record, left as it is stored. */
inline rt_word raw(rt_regs *R, rt_word rec, unsigned i) { return rt_field(rt_eval(R, rec), i); }

inline rt_word ap1(rt_regs *R, rt_word f, rt_word x) { return rt_ap1(R, f, x, 0, 0, 0); }
inline rt_word ap2(rt_regs *R, rt_word f, rt_word x, rt_word y) { return rt_ap2(R, f, x, y, 0, 0); }
inline rt_word ap3(rt_regs *R, rt_word f, rt_word x, rt_word y, rt_word z) {
  return rt_ap3(R, f, x, y, z, 0);
}
inline rt_word ap4(rt_regs *R, rt_word f, rt_word x, rt_word y, rt_word z, rt_word u) {
  return rt_ap4(R, f, x, y, z, u);
}
/* A suspended application of f. */
inline rt_word susp(rt_regs *R, rt_word f, std::initializer_list<rt_word> args) {
  return rt_ap_thunk(R, f, args.begin(), args.size());
}

constexpr rt_info fun_info(rt_fn code, const char *name, unsigned nfv, unsigned arity) {
  return {code, name, &"ppppp"[5 - arity], nfv, 0, RT_FUN, (uint8_t)RT_FUN_PTAG(arity), (uint8_t)arity, 0, 0};
}
constexpr rt_info thunk_info(rt_fn code, const char *name, unsigned nfv) {
  return {code, name, nullptr, nfv, 0, RT_THUNK, 0, 0, 0, 0};
}
inline rt_word fun(rt_regs *R, const rt_info &info, const rt_word *fv, size_t n) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + n);
  o->info = RT_DESC(info);
  o->ccs = R->cur_ccs;
  for (size_t k = 0; k < n; k++) o->p[k] = fv[k];
  return rt_ref(o, info.ptag);
}
inline rt_word fun(rt_regs *R, const rt_info &info, std::initializer_list<rt_word> fv) {
  return fun(R, info, fv.begin(), fv.size());
}
inline rt_word thunk(rt_regs *R, const rt_info &info, std::initializer_list<rt_word> fv) {
  return rt_thunk(R, &info, fv.begin(), fv.size());
}

/* Closures whose free variables have names (QM_CLOSURE, QM_SUSPENSION
 * below): Fv is a struct of words, one member per free variable in the
 * order the payload holds them, and the descriptor carries it in its type,
 * so that the code building a closure and the code reading it use the same
 * names and a closure cannot be built with another's variables. */
template <class Fv>
constexpr unsigned fv_count() {
  static_assert(std::is_standard_layout_v<Fv> && sizeof(Fv) % sizeof(rt_word) == 0,
                "free variables are whole words");
  return sizeof(Fv) / sizeof(rt_word);
}
template <class Fv>
struct fun_desc {
  rt_info info;
};
template <class Fv>
struct thunk_desc {
  rt_info info;
};
template <class Fv>
inline rt_word fun(rt_regs *R, const fun_desc<Fv> &d, const Fv &fv) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + fv_count<Fv>());
  o->info = RT_DESC(d.info);
  o->ccs = R->cur_ccs;
  memcpy(o->p, &fv, sizeof fv);
  return rt_ref(o, d.info.ptag);
}
template <class Fv>
inline rt_word thunk(rt_regs *R, const thunk_desc<Fv> &d, const Fv &fv) {
  rt_word w[fv_count<Fv>()];
  memcpy(w, &fv, sizeof w);
  return rt_thunk(R, &d.info, w, fv_count<Fv>());
}
/* The free variables of the entered closure `self` of descriptor d: a
 * function value keeps them from p[0], a suspended computation after its
 * state word. */
template <class Fv>
inline Fv free_vars(const fun_desc<Fv> &, rt_word self) {
  Fv fv;
  memcpy(&fv, rt_obj_of(self)->p, sizeof fv);
  return fv;
}
template <class Fv>
inline Fv free_vars(const thunk_desc<Fv> &, rt_word self) {
  Fv fv;
  memcpy(&fv, rt_obj_of(self)->p + 1, sizeof fv);
  return fv;
}
inline rt_word con(rt_regs *R, const rt_info &c, std::initializer_list<rt_word> fields) {
  return rt_con(R, &c, fields.begin(), fields.size());
}

/* This module's Either (a type of its own, not Quon.Internal.Either's):
 * built, told apart once evaluated, and the value a Left or Right holds. */
inline rt_word left(rt_regs *R, rt_word x) { return con(R, Left_con, {x}); }
inline rt_word right(rt_regs *R, rt_word x) { return con(R, Right_con, {x}); }
inline bool is_right(rt_word evaluated) { return rt_tag_bits(evaluated) == 2; }
inline rt_word either_value(rt_word either) { return rt_field(either, 0); }

inline rt_word pair(rt_regs *R, rt_word a, rt_word b) {
  return con(R, qp_Tuple2_con, {a, b});
}
inline rt_word triple(rt_regs *R, rt_word a, rt_word b, rt_word c) {
  return con(R, qp_Tuple3_con, {a, b, c});
}

namespace {  // each library keeps its own copy of the code below

/* Selector computations: component i of a pair or triple, suspended. */
struct select_fv {
  rt_word tuple;
};
template <unsigned I>
static RT_ENTRY(select_code);
template <unsigned I>
constexpr thunk_desc<select_fv> select_info{thunk_info(select_code<I>, "quon-internal:select", fv_count<select_fv>())};
template <unsigned I>
static RT_ENTRY(select_code) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  rt_word t = rt_eval(R, free_vars(select_info<I>, self).tuple);
  QN_MUSTTAIL return rt_ap_0_fast(R, qp_component(t, I), 0, 0, 0, 0);
}
template <unsigned I>
inline rt_word sel(rt_regs *R, rt_word p) { return thunk(R, select_info<I>, {p}); }

}  // namespace

/* The methods of a Monad record m. */
inline rt_word bind(rt_regs *R, rt_word m, rt_word act, rt_word k) {
  return ap2(R, fld(R, m, QI_BIND), act, k);
}
inline rt_word then(rt_regs *R, rt_word m, rt_word act, rt_word next) {
  return ap2(R, fld(R, m, QI_THEN), act, next);
}
inline rt_word ret(rt_regs *R, rt_word m, rt_word x) { return ap1(R, fld(R, m, QI_RETURN), x); }

namespace {

/* The Monoid record w's mempty, and x <> y: both suspended. */
struct mempty_fv {
  rt_word monoid;
};
static inline RT_ENTRY(mempty_code);
constexpr thunk_desc<mempty_fv> mempty_info{thunk_info(mempty_code, "quon-internal:mempty", fv_count<mempty_fv>())};
static inline RT_ENTRY(mempty_code) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  rt_word w = free_vars(mempty_info, self).monoid;
  QN_MUSTTAIL return rt_ap_0_fast(R, raw(R, w, QI_MONOID_MEMPTY), 0, 0, 0, 0);
}
inline rt_word mempty(rt_regs *R, rt_word w) { return thunk(R, mempty_info, {w}); }
struct mappend_fv {
  rt_word monoid, x, y;
};
static inline RT_ENTRY(mappend_code);
constexpr thunk_desc<mappend_fv> mappend_info{thunk_info(mappend_code, "quon-internal:mappend", fv_count<mappend_fv>())};
static inline RT_ENTRY(mappend_code) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  const mappend_fv fv = free_vars(mappend_info, self);
  rt_word app = fld(R, fld(R, fv.monoid, QI_MONOID_SEMIGROUP), QI_SEMIGROUP_APPEND);
  QN_MUSTTAIL return rt_ap2(R, app, fv.x, fv.y, 0, 0);
}
inline rt_word mappend(rt_regs *R, rt_word w, rt_word x, rt_word y) {
  return thunk(R, mappend_info, {w, x, y});
}

}  // namespace
}  // namespace qm

/* Declares the code and descriptor of a function value without free
 * variables; the body follows. */
#define QM_FUN(name, arity)                                                      \
  [[maybe_unused]] static RT_ENTRY(name##_code);                                 \
  [[maybe_unused]] constexpr rt_info name = qm::fun_info(name##_code, #name, 0, arity); \
  static RT_ENTRY(name##_code)
/* With free variables, which have names: QM_CLOSURE(name, arity, f, g) declares
 * struct name##_fv {rt_word f, g;}; fun(R, name, {x, y}) (in C++20 also
 * fun(R, name, {.f = x, .g = y})) builds
 * the closure and free_vars(name, self).f reads f back in its code.
 * QM_CLOSURE_OF and QM_SUSPENSION_OF take a struct declared beforehand,
 * for closures that share one. */
#define QM_CLOSURE_OF(name, arity, Fv)                                           \
  [[maybe_unused]] static RT_ENTRY(name##_code);                                 \
  [[maybe_unused]] constexpr qm::fun_desc<Fv> name{                              \
      qm::fun_info(name##_code, #name, qm::fv_count<Fv>(), arity)};              \
  static RT_ENTRY(name##_code)
#define QM_SUSPENSION_OF(name, Fv)                                               \
  [[maybe_unused]] static RT_ENTRY(name##_code);                                 \
  [[maybe_unused]] constexpr qm::thunk_desc<Fv> name{                            \
      qm::thunk_info(name##_code, #name, qm::fv_count<Fv>())};                   \
  static RT_ENTRY(name##_code)
#define QM_CLOSURE(name, arity, ...)                                             \
  struct name##_fv {                                                             \
    rt_word __VA_ARGS__;                                                         \
  };                                                                             \
  QM_CLOSURE_OF(name, arity, name##_fv)
#define QM_SUSPENSION(name, ...)                                                 \
  struct name##_fv {                                                             \
    rt_word __VA_ARGS__;                                                         \
  };                                                                             \
  QM_SUSPENSION_OF(name, name##_fv)
#endif

/* Code shared between the files of one library only. */
#define QM_HIDDEN __attribute__((visibility("hidden")))

#ifdef __cplusplus
/* The methods an Applicative and a Functor record carry beside pure, <*>
 * and fmap, derived from a Monad record d:
 *   x <$ m = m >>= \_ -> return x          liftA2 f a b = a >>= \x -> b >>= \y -> return (f x y)
 *   a *> b = a >> b                        a <* b = a >>= \x -> b >>= \_ -> return x */
namespace qm {
namespace {
QM_CLOSURE(returnConst, 1, monad, x) {  // _ |-> return x
  RT_UNUSED_ARGS;
  const auto fv = free_vars(returnConst, self);
  return ret(R, fv.monad, fv.x);
}
QM_CLOSURE(liftA2Second, 1, monad, f, x) {
  RT_UNUSED_ARGS;
  const auto fv = free_vars(liftA2Second, self);
  return ret(R, fv.monad, susp(R, fv.f, {fv.x, a0}));
}
QM_CLOSURE(liftA2First, 1, monad, f, b) {  // x
  RT_UNUSED_ARGS;
  const auto fv = free_vars(liftA2First, self);
  return bind(R, fv.monad, fv.b, fun(R, liftA2Second, {fv.monad, fv.f, a0}));
}
QM_CLOSURE(thenLeftK, 1, monad, b) {  // x
  RT_UNUSED_ARGS;
  const auto fv = free_vars(thenLeftK, self);
  return bind(R, fv.monad, fv.b, fun(R, returnConst, {fv.monad, a0}));
}
[[maybe_unused]] inline rt_word derive_replace(rt_regs *R, rt_word d, rt_word x, rt_word m) {
  return bind(R, d, m, fun(R, returnConst, {d, x}));
}
[[maybe_unused]] inline rt_word derive_lift_a2(rt_regs *R, rt_word d, rt_word f, rt_word a, rt_word b) {
  return bind(R, d, a, fun(R, liftA2First, {d, f, b}));
}
[[maybe_unused]] inline rt_word derive_then_right(rt_regs *R, rt_word d, rt_word a, rt_word b) {
  return then(R, d, a, b);
}
[[maybe_unused]] inline rt_word derive_then_left(rt_regs *R, rt_word d, rt_word a, rt_word b) {
  return bind(R, d, a, fun(R, thenLeftK, {d, b}));
}
struct over_monad_record {
  rt_word monad;
};
QM_CLOSURE_OF(derivedReplace, 2, over_monad_record) {
  RT_UNUSED_ARGS;
  return derive_replace(R, free_vars(derivedReplace, self).monad, a0, a1);
}
QM_CLOSURE_OF(derivedLiftA2, 3, over_monad_record) {
  RT_UNUSED_ARGS;
  return derive_lift_a2(R, free_vars(derivedLiftA2, self).monad, a0, a1, a2);
}
QM_CLOSURE_OF(derivedThenRight, 2, over_monad_record) {
  RT_UNUSED_ARGS;
  return derive_then_right(R, free_vars(derivedThenRight, self).monad, a0, a1);
}
QM_CLOSURE_OF(derivedThenLeft, 2, over_monad_record) {
  RT_UNUSED_ARGS;
  return derive_then_left(R, free_vars(derivedThenLeft, self).monad, a0, a1);
}
// Fresh Functor and Applicative records over the Monad record d.
[[maybe_unused]] inline rt_word derived_functor(rt_regs *R, rt_word d, rt_word fmap) {
  return con(R, FunctorRecord_con, {fmap, fun(R, derivedReplace, {d})});
}
[[maybe_unused]] inline rt_word derived_applicative(rt_regs *R, rt_word d, rt_word functor,
                                                    rt_word pure, rt_word ap) {
  return con(R, ApplicativeRecord_con, {functor, pure, ap, fun(R, derivedLiftA2, {d}),
                                        fun(R, derivedThenRight, {d}),
                                        fun(R, derivedThenLeft, {d})});
}
}  // namespace
}  // namespace qm

/* The derived methods for a static Monad record m, as code of the uniform
 * type (prefix##Replace_fn, ...LiftA2_fn, ...ThenRight_fn, ...ThenLeft_fn). */
#define QM_DERIVED_STATIC(prefix, m)                                             \
  extern "C" QM_HIDDEN RT_ENTRY(prefix##Replace_fn) {                            \
    return qm::derive_replace(R, rt_ref(&m, 1), a0, a1);                         \
  }                                                                              \
  extern "C" QM_HIDDEN RT_ENTRY(prefix##LiftA2_fn) {                             \
    return qm::derive_lift_a2(R, rt_ref(&m, 1), a0, a1, a2);                     \
  }                                                                              \
  extern "C" QM_HIDDEN RT_ENTRY(prefix##ThenRight_fn) {                          \
    return qm::derive_then_right(R, rt_ref(&m, 1), a0, a1);                      \
  }                                                                              \
  extern "C" QM_HIDDEN RT_ENTRY(prefix##ThenLeft_fn) {                           \
    return qm::derive_then_left(R, rt_ref(&m, 1), a0, a1);                       \
  }
#endif

/* The static Functor, Applicative and Monad records of a monad whose
 * <$, liftA2, *> and <* are derived (C static data; their code comes from
 * QM_DERIVED_STATIC): M, with prefix##Functor_val and
 * prefix##Applicative_val beside it.  fmap, <*>, >>= and >> are static
 * function values of the given arity, pure (which is return) one of
 * arity - 1. */
#define QM_STATIC_MONAD(prefix, M, fmap, pure, ap, bind, then, arity)          \
  QM_HIDDEN RT_ENTRY(prefix##Replace_fn);                                        \
  QM_HIDDEN RT_ENTRY(prefix##LiftA2_fn);                                         \
  QM_HIDDEN RT_ENTRY(prefix##ThenRight_fn);                                      \
  QM_HIDDEN RT_ENTRY(prefix##ThenLeft_fn);                                       \
  QN_FUN_VALUE(static, prefix##Replace, prefix##Replace_fn, #prefix "<$", "pp", 2, 0); \
  QN_FUN_VALUE(static, prefix##LiftA2, prefix##LiftA2_fn, #prefix "liftA2", "ppp", 3, 0); \
  QN_FUN_VALUE(static, prefix##ThenRight, prefix##ThenRight_fn, #prefix "*>", "pp", 2, 0); \
  QN_FUN_VALUE(static, prefix##ThenLeft, prefix##ThenLeft_fn, #prefix "<*", "pp", 2, 0); \
  QI_MONAD_RECORDS(static, prefix##Functor_val, prefix##Applicative_val, M,      \
                   QI_FN(fmap, arity), QI_FN(prefix##Replace_val, 2),            \
                   QI_FN(pure, (arity) - 1), QI_FN(ap, arity),                   \
                   QI_FN(prefix##LiftA2_val, 3), QI_FN(prefix##ThenRight_val, 2), \
                   QI_FN(prefix##ThenLeft_val, 2), QI_FN(bind, arity), QI_FN(then, arity))

#endif
