/* Quon.Internal.IORef: mutable references over the runtime's MutVar#
 * (quon/internal-ioref.h). */
#include "quon/internal-ioref.h"
#include "quon/prim.h"
#include "quon/rt/mutvar.h"

#define Q(name) "quon-internal:Quon.Internal.IORef." name

RT_ENTRY(newIORef_fn) {
  rt_word cell = rt_newMutVar(R, a0, 0, 0, 0, 0);
  return rt_con(R, &STRef_con, &cell, 1);
}
RT_ENTRY(readIORef_fn) {
  return qi_ioref_read(R, a0);
}
RT_ENTRY(writeIORef_fn) {
  rt_obj *cell = qi_ioref_cell(R, a0);
  rt_word *slot = qi_ioref_slot(cell);
  const int clean = rt_mutvar_clean(rt_ref(cell, 0));  /* before the store (quon/rt/mutvar.h) */
  rt_word replaced = *slot;
  __atomic_store_n(slot, a1, __ATOMIC_RELEASE);
  if (clean) dirty_MUT_VAR(R, rt_ref(cell, 0), replaced);
  return qp_unit();
}
static int same_ref(rt_regs *R, rt_word a, rt_word b) {
  rt_obj *ca = qi_ioref_cell(R, a);
  return ca == qi_ioref_cell(R, b);
}
RT_ENTRY(eqSTRef_fn) { return qp_bool(same_ref(R, a0, a1)); }
RT_ENTRY(neSTRef_fn) { return qp_bool(!same_ref(R, a0, a1)); }

