/* Quon.Internal.IORef: mutable references over the runtime's MutVar#
 * (quon/internal-ioref.h). */
#include "quon/internal-ioref.h"
#include "quon/prim.h"
#include "quon/rt/mutvar.h"

#define Q(name) "quon-internal:Quon.Internal.IORef." name

RT_ENTRY(newIORef_fn) {
  /* The fresh MutVar# holds a0 as given, never evaluated; the STRef box around it is the reference
     itself. */
  rt_word cell = rt_newMutVar(R, a0, 0, 0, 0, 0);
  return rt_con(R, &STRef_con, &cell, 1);
}
RT_ENTRY(readIORef_fn) {
  return qi_ioref_read(R, a0);
}
RT_ENTRY(writeIORef_fn) {
  rt_mutvar_write(R, rt_ref(qi_ioref_cell(R, a0), 0), a1);
  return qp_unit();
}
/* Two references are equal only when their boxes hold the same MutVar# object; the stored values
   are never compared. */
static int same_ref(rt_regs *R, rt_word a, rt_word b) {
  rt_obj *ca = qi_ioref_cell(R, a);
  return ca == qi_ioref_cell(R, b);
}
RT_ENTRY(eqSTRef_fn) { return qp_bool(same_ref(R, a0, a1)); }
RT_ENTRY(neSTRef_fn) { return qp_bool(!same_ref(R, a0, a1)); }

