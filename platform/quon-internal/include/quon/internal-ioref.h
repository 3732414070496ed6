/*
 * quon/internal-ioref.h -- mutable references of quon-internal
 * (Quon.Internal.IORef).
 *
 * An IORef is, at run time, its STRef: a box (STRef, tag 0) whose one field
 * is the mutable cell.  The runtime has no MutVar# entries yet, so the cell
 * is laid out here: an RT_MUTVAR object whose one reference field is the
 * value, stored as given (never evaluated).  Plain loads and stores: the
 * references serve single-threaded code.
 *   newIORef      value, token -> a fresh reference
 *   readIORef     reference, token -> the value (the reference evaluated)
 *   writeIORef    reference, value, token -> unit
 *   eqSTRef, neSTRef   equal when the cells are the same object
 */
#ifndef QUON_INTERNAL_IOREF_H
#define QUON_INTERNAL_IOREF_H

#include "quon/rt.h"
#include "Quon/Internal/IORef.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info STRef_con, qi_mutvar_info;
extern const rt_info newIORef_info, readIORef_info, writeIORef_info, eqSTRef_info, neSTRef_info;
extern rt_obj newIORef_val, readIORef_val, writeIORef_val, eqSTRef_val, neSTRef_val;

/* The cell of a reference, evaluated first. */
static inline rt_obj *qi_ioref_cell(rt_regs *R, rt_word ref) {
  return rt_obj_of(rt_field(rt_eval(R, ref), 0));
}
static inline rt_word qi_ioref_read(rt_regs *R, rt_word ref) { return qi_ioref_cell(R, ref)->p[0]; }
static inline void qi_ioref_write(rt_regs *R, rt_word ref, rt_word v) { qi_ioref_cell(R, ref)->p[0] = v; }
rt_word qi_ioref_new(rt_regs *R, rt_word v);

#ifdef __cplusplus
}
#endif

#endif
