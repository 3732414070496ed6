// Shared fixtures of the brevon tests: the Identity monad at the bottom of
// every stack, Int boxes, a digit-string monoid for outputs, and running an
// action of each carrier down to Identity.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "probes.h"
#include "quon/abi.h"
#include "quon/brevon.h"

namespace bt {

inline rt_regs *R() { return rt_self(); }
inline rt_word I(int64_t i) { return quon_mk_int(i); }
inline int64_t N(rt_word r) { return quon_int(r); }
inline rt_word identity() { return rt_ref(&MonadIdentity_val, 1); }
inline rt_word component(rt_word tuple, unsigned i) { return rt_field(rt_eval(R(), tuple), i); }

// Outputs are decimal digit strings held in an Int: a <> b writes b's
// digits after a's, mempty is 0 (no digits).  Associative, not commutative.
inline rt_word digits_monoid() {
  rt_regs *r = R();
  rt_word append = probe::function(r, "pp", [](rt_regs *R, const rt_word *a) {
    int64_t x = quon_int(a[0]), y = quon_int(a[1]), scale = 1;
    for (int64_t t = y; t > 0; t /= 10) scale *= 10;
    return quon_mk_int(x * scale + y);
  });
  rt_word semigroup = qm::con(r, SemigroupRecord_con, {append, 0, 0});  // every field the record has
  return qm::con(r, MonoidRecord_con, {semigroup, I(0), 0, 0});  // every field the record has
}

// A function of Ints given by a C++ function.
inline rt_word int_fn(auto f) {
  return probe::function(R(), "p", [f](rt_regs *, const rt_word *a) { return quon_mk_int(f(quon_int(a[0]))); });
}

// The Monad record of a MonadState record.
inline rt_word monad_of(rt_word d) { return qm::fld(R(), d, BV_STATE_MONAD); }
inline rt_word value_of(rt_obj &fn) { return rt_ref(&fn, rt_info_of(&fn)->ptag); }
inline rt_word call(rt_obj &fn, std::initializer_list<rt_word> args) {
  return quon_apply(rt_ref(&fn, rt_info_of(&fn)->ptag), args.size(), args.begin());
}

}  // namespace bt
