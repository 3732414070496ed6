/*
 * quon/internal-ioref.h -- mutable references of quon-internal
 * (Quon.Internal.IORef).
 *
 * An IORef is, at run time, its STRef: a box (STRef, tag 0) whose one field
 * is the runtime's MutVar#, holding the value as given (never evaluated).
 * A write follows the runtime's rule for mutable variables: the value goes
 * in first, and a variable still clean reports the value it replaced.
 *   newIORef      value, token -> a fresh reference
 *   readIORef     reference, token -> the value (the reference evaluated)
 *   writeIORef    reference, value, token -> unit
 *   eqSTRef, neSTRef   equal when the cells are the same object
 */
#ifndef QUON_INTERNAL_IOREF_H
#define QUON_INTERNAL_IOREF_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/eval.h"
#include "quon/rt/mutvar.h"
#include "Quon/Internal/IORef.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info STRef_con;
extern const rt_info newIORef_info, readIORef_info, writeIORef_info, eqSTRef_info, neSTRef_info;
extern rt_obj newIORef_val, readIORef_val, writeIORef_val, eqSTRef_val, neSTRef_val;

/* The cell of a reference, evaluated first. */
static inline rt_obj *qi_ioref_cell(rt_regs *R, rt_word ref) {
  return rt_obj_of(rt_field(rt_eval(R, ref), 0));
}
/* Where a cell (a MutVar#) keeps its contents. */
static inline rt_word *qi_ioref_slot(rt_obj *cell) { return &rt_mutvar_of((rt_word)cell)->value; }
static inline rt_word qi_ioref_read(rt_regs *R, rt_word ref) { return *qi_ioref_slot(qi_ioref_cell(R, ref)); }
RT_ENTRY(newIORef_fn);
RT_ENTRY(writeIORef_fn);
static inline rt_word qi_ioref_new(rt_regs *R, rt_word v) {
  return newIORef_fn(R, rt_ref(&newIORef_val, 2), v, 0, 0, 0);
}
static inline void qi_ioref_write(rt_regs *R, rt_word ref, rt_word v) {
  writeIORef_fn(R, rt_ref(&writeIORef_val, 3), ref, v, 0, 0);
}

#ifdef __cplusplus
}
#endif

#endif
