// Control.Monad.RWS.Class: the MonadRWS record bundles the environment,
// output and state records of one monad.
#include "internal/lift.h"

using namespace qm;
using namespace bv;

extern "C" RT_ENTRY(MonadRWSCon_fn) {
  return con(R, MonadRWSRecord_con, {a0, a1, a2, a3});
}
BV_SELECTOR(MonadRWSField1, BV_RWS_MONOID)
BV_SELECTOR(MonadRWSField2, BV_RWS_READER)
BV_SELECTOR(MonadRWSField3, BV_RWS_WRITER)
BV_SELECTOR(MonadRWSField4, BV_RWS_STATE)

// RWST: the state, output and environment records are built in this order,
// each by the builder of the same variant, before the record.
extern "C" RT_ENTRY(MonadRWSLazyRWST_fn) {  // w, m
  rt_word state = MonadStateLazyRWST_fn(R, 0, a1, a0, 0, 0);
  rt_word writer = MonadWriterLazyRWST_fn(R, 0, a0, a1, 0, 0);
  rt_word reader = MonadReaderLazyRWST_fn(R, 0, a1, a0, 0, 0);
  return con(R, MonadRWSRecord_con, {a0, reader, writer, state});
}
extern "C" RT_ENTRY(MonadRWSStrictRWST_fn) {
  rt_word state = MonadStateStrictRWST_fn(R, 0, a1, a0, 0, 0);
  rt_word writer = MonadWriterStrictRWST_fn(R, 0, a0, a1, 0, 0);
  rt_word reader = MonadReaderStrictRWST_fn(R, 0, a1, a0, 0, 0);
  return con(R, MonadRWSRecord_con, {a0, reader, writer, state});
}
extern "C" RT_ENTRY(MonadRWSCPSRWST_fn) {
  rt_word state = MonadStateCPSRWST_fn(R, 0, a1, 0, 0, 0);
  rt_word writer = MonadWriterCPSRWST_fn(R, 0, a0, a1, 0, 0);
  rt_word reader = MonadReaderCPSRWST_fn(R, 0, a1, 0, 0, 0);
  return con(R, MonadRWSRecord_con, {a0, reader, writer, state});
}

// Lifted: the three component records are built on first demand, each by
// the carrier's builder from the inner record's field, which is evaluated
// then (a failing inner component fails the lifted one); the Monoid field
// is the inner one, taken at once.
#define GRID(L, N, W, I, X0, X1)                                                 \
  extern "C" RT_ENTRY(rwsReader##L##_fn) {                                       \
    return MonadReader##L##_fn(R, 0, fld(R, a0, BV_RWS_READER), 0, 0, 0);        \
  }                                                                              \
  extern "C" RT_ENTRY(rwsWriter##L##_fn) {                                       \
    return MonadWriter##L##_fn(R, 0, fld(R, a0, BV_RWS_WRITER), 0, 0, 0);        \
  }                                                                              \
  extern "C" RT_ENTRY(rwsState##L##_fn) {                                        \
    return MonadState##L##_fn(R, 0, fld(R, a0, BV_RWS_STATE), 0, 0, 0);          \
  }                                                                              \
  extern "C" RT_ENTRY(MonadRWS##L##_fn) {                                        \
    rt_word reader = susp(R, value(rwsReader##L##_val), {a0});                   \
    rt_word writer = susp(R, value(rwsWriter##L##_val), {a0});                   \
    rt_word state = susp(R, value(rwsState##L##_val), {a0});                     \
    rt_word monoid = fld(R, a0, BV_RWS_MONOID);                                  \
    return con(R, MonadRWSRecord_con, {monoid, reader, writer, state});          \
  }
#include "Control/Monad/RWS/Class.grid.inc"
