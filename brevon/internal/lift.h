// Lifting through the carriers, shared by the class modules: how an inner
// action becomes an action of a carrier, the carrier's Monad record over
// the inner monad, and where a lifted nullary method (get, ask, ...) sits in
// a record.  `mon` is the inner Monad record as a suspended selection of
// the inner class record's Monad field, evaluated where the carrier's rule
// needs it; `w` the Monoid record where the carrier has one.
#pragma once

#include "quon/brevon.h"
#include "quon/internal-maybe.h"
#include "quon/prim.h"

namespace bv {

enum class Carrier {
  LazyStateT, StrictStateT, ContT, ExceptT, IdentityT, MaybeT, ReaderT, SelectT,
  LazyWriterT, StrictWriterT, CPSWriterT, AccumT, LazyRWST, StrictRWST, CPSRWST
};

// The components of an RWST action's inner result (a, s, w).
enum RWSResult { RWS_VALUE, RWS_STATE, RWS_OUTPUT };

// How many arguments of its own a carrier's action takes (environment,
// state, output so far, continuation, selection function); brevon/grid.tbl
// says the same of each carrier.
constexpr unsigned own_arguments(Carrier c) {
  switch (c) {
    case Carrier::ReaderT: case Carrier::SelectT: case Carrier::ContT: case Carrier::LazyStateT:
    case Carrier::StrictStateT: case Carrier::CPSWriterT: case Carrier::AccumT: return 1;
    case Carrier::LazyRWST: case Carrier::StrictRWST: return 2;
    case Carrier::CPSRWST: return 3;
    default: return 0;
  }
}

// A static function value applied to its first arguments (the records):
// what is left takes the method's own arguments, then the carrier's.
inline rt_word partial(rt_regs *R, rt_obj &code, std::initializer_list<rt_word> records) {
  return rt_apply(R, rt_ref(&code, rt_info_of(&code)->ptag), records.size(), records.begin());
}
inline rt_word value(rt_obj &code) { return rt_ref(&code, rt_info_of(&code)->ptag); }
// A method body applied to a lifted builder's records: (i), or (w, i)
// when the carrier takes a Monoid record (w nonzero).
inline rt_word with_records(rt_regs *R, rt_obj &code, rt_word w, rt_word i) {
  rt_word records[] = {w, i};
  return w ? rt_apply(R, value(code), 2, records) : rt_apply(R, value(code), 1, records + 1);
}
// The same with the inner record first: (i), or (i, w) when the carrier
// takes a Monoid record (w nonzero).
inline rt_word inner_first(rt_regs *R, rt_obj &code, rt_word i, rt_word w) {
  rt_word records[] = {i, w};
  return rt_apply(R, value(code), w ? 2 : 1, records);
}
// Field i (0..5) of a record, as a suspended selection.
rt_word select(rt_regs *R, rt_word rec, unsigned i);

// The lifted action of the inner action `action`.
rt_word lift(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word action);
// The carrier's Monad record over the inner monad: `mon` is evaluated first
// (but for ContT, whose record is static), as a superclass field that
// selects the inner record's field evaluates it.
rt_word lifted_monad(rt_regs *R, Carrier c, rt_word mon, rt_word w);
// The record field of a lifted nullary method, `method` the inner one
// (suspended).
rt_word lifted_nullary(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word method);
// The lifted action of the inner method `method` (suspended) applied to arg;
// through IdentityT the inner method applied to it.
rt_word lift_applied(rt_regs *R, Carrier c, rt_word mon, rt_word w, rt_word method, rt_word arg);

// The suspended superclass field of a lifted record: the carrier's Monad
// record over `mon`, built on first demand (lifted_monad).
rt_word suspended_monad(rt_regs *R, Carrier c, rt_word mon, rt_word w);

// The Functor, Applicative and Monad records of a newtype over the actions
// of t m (LiftingAccum, LiftingSelect), fresh, from t m's record of the same
// class: every method a suspended selection of the given record's field;
// the superclass field a suspended application of `super` (the newtype's
// exported superclass computation) to the given record.
rt_word newtype_functor(rt_regs *R, rt_word f);
rt_word newtype_applicative(rt_regs *R, rt_word a, rt_obj &super);
rt_word newtype_monad(rt_regs *R, rt_word m, rt_obj &super);

// x |-> return (f x), f x suspended; over the Monad record m.
rt_word return_applied(rt_regs *R, rt_word m, rt_word f);
// _ |-> x.
rt_word constant(rt_regs *R, rt_word x);

}  // namespace bv

// A field selector: evaluates the record, then the field, and returns it.
#define BV_SELECTOR(local, field)                                                \
  extern "C" RT_ENTRY(local##_fn) {                                              \
    rt_word f = rt_field(rt_eval(R, a0), field);                                 \
    [[clang::musttail]] return rt_ap_0_fast(R, f, 0, 0, 0, 0);                   \
  }

// The lifting rule of a grid row (brevon/grid.tbl): each class module's
// GRID macro names the entries of its lifted instances with these.  L is
// the carrier (its Carrier enumerator), W and I the registers holding the
// Monoid record (0 without one) and the inner record of the class, and
// MONAD the inner record's Monad field.
//   stem##L: the superclass computation, the carrier's Monad record over
//     the inner one (lifted_monad)
#define BV_LIFTED_SUPER(stem, L, W, I, MONAD)                                    \
  extern "C" RT_ENTRY(stem##L##_fn) {                                            \
    return lifted_monad(R, Carrier::L, select(R, I, MONAD), W);                  \
  }
//   name##L: a nullary method, the inner record's field lifted (lift)
#define BV_LIFTED_NULLARY(name, L, W, I, MONAD, FIELD)                           \
  extern "C" RT_ENTRY(name##L##_fn) {                                            \
    return lift(R, Carrier::L, select(R, I, MONAD), W, select(R, I, FIELD));     \
  }
//   name##L: a method of one argument, ARG its register, the inner
//     record's field applied to it and lifted (lift_applied)
#define BV_LIFTED_APPLIED(name, L, W, I, MONAD, FIELD, ARG)                      \
  extern "C" RT_ENTRY(name##L##_fn) {                                            \
    return lift_applied(R, Carrier::L, select(R, I, MONAD), W, select(R, I, FIELD), ARG); \
  }

// The entries of such a newtype N (LiftingAccum; n is liftingAccum) that
// build its records from t m's: Functor##N, Applicative##N and Monad##N
// (Functor@N, ...), and the superclass computations n##Functor and
// n##Applicative ($p1Applicative@N and $p1Monad@N).
#define BV_NEWTYPE_RECORDS(N, n)                                                 \
  extern "C" RT_ENTRY(Functor##N##_fn) {                                         \
    return newtype_functor(R, a0);                                               \
  }                                                                              \
  extern "C" RT_ENTRY(n##Functor_fn) {                                           \
    return newtype_functor(R, fld(R, a0, QI_APP_FUNCTOR));                       \
  }                                                                              \
  extern "C" RT_ENTRY(Applicative##N##_fn) {                                     \
    return newtype_applicative(R, a0, n##Functor_val);                           \
  }                                                                              \
  extern "C" RT_ENTRY(n##Applicative_fn) {                                       \
    return newtype_applicative(R, fld(R, a0, QI_MONAD_APPLICATIVE), n##Functor_val); \
  }                                                                              \
  extern "C" RT_ENTRY(Monad##N##_fn) {                                           \
    return newtype_monad(R, a0, n##Applicative_val);                             \
  }
