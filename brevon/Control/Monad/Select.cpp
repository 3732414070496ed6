// Control.Monad.Select: the MonadSelect selectors, the instance for SelectT
// over Identity, the instances of LiftingSelect and the lifted instances
// (rows of brevon/grid.tbl).
#include "internal/lift.h"

using namespace qm;
using namespace bv;

extern "C" RT_ENTRY(MonadSelectCon_fn) {
  return con(R, MonadSelectRecord_con, {a0, a1});
}
BV_SELECTOR(MonadSelectSuper, BV_SELECT_MONAD)
BV_SELECTOR(select, BV_SELECT_SELECT)

// The Monad field of the static SelectT record, computed on first use.
extern "C" RT_ENTRY(selectSuperSelectT_fn) {
  return SelectMonad_fn(R, 0, value(MonadIdentity_val), 0, 0, 0);
}

// ---- LiftingSelect t m: the actions of t m.

BV_NEWTYPE_RECORDS(LiftingSelect, liftingSelect)

// T (MonadTrans of t), I (the inner MonadSelect record), N (Monad of t m).
extern "C" RT_ENTRY(selectLiftingSelect_fn) {
  rt_word inner = susp(R, select(R, a1, BV_SELECT_SELECT), {a3});
  rt_word monad = fld(R, a1, BV_SELECT_MONAD);
  return lift_fn(R, value(lift_val), a0, monad, inner, 0);
}
extern "C" RT_ENTRY(MonadSelectLiftingSelect_fn) {
  rt_word select_field = partial(R, selectLiftingSelect_val, {a0, a1, a2});
  return con(R, MonadSelectRecord_con, {newtype_monad(R, a2, liftingSelectApplicative_val), select_field});
}

// ---- lifted instances: records (i) or (i, w); nothing is evaluated while
// a record is built.

#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(MonadSelect##L##_fn) {                                     \
    rt_word mon = select(R, I, BV_SELECT_MONAD);                                 \
    return con(R, MonadSelectRecord_con,                                         \
               {suspended_monad(R, Carrier::L, mon, W), inner_first(R, select##L##_val, I, W)}); \
  }                                                                              \
  BV_LIFTED_SUPER(selectSuper, L, W, I, BV_SELECT_MONAD)                         \
  BV_LIFTED_APPLIED(select, L, W, I, BV_SELECT_MONAD, BV_SELECT_SELECT, X0)
#include "Control/Monad/Select.grid.inc"
