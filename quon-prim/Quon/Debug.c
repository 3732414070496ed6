/* Quon.Debug: a character list printed as one debug line.
 *
 * The list is copied, one byte per character (its low 8 bits), into a fresh
 * byte array ending in 0, and the array's bytes are handed to the C
 * function directly: the thread keeps the runtime during the call, so the
 * array cannot move and need not be pinned.  Every failure of the list
 * surfaces while it is walked, before anything is printed. */
#include "quon/nusk.h"
#include "quon/prim.h"
#include "quon/rt/core.h"
#include "quon/rt/bytearray.h"
#include "Quon/Debug.syms.h"
#include "Quon/Tuple.syms.h"

/* debugErrLn_len n xs: n plus the number of cells of xs, which is evaluated
 * to its first cell.  Only the spine is walked. */
RT_ENTRY(debugErrLn_len_fn) {
  rt_word n = a0, xs = a1;
  for (; qp_is_cons(xs); n++) {
    rt_poll(R); /* an evaluated list allocates and applies nothing */
    xs = rt_eval(R, qp_tail(xs));
  }
  return n;
}

/* debugErrLn_write mba i xs s: the low byte of each character of xs (evaluated
 * to its first cell) from index i on, heads in list order, then a 0. */
RT_ENTRY(debugErrLn_write_fn) {
  uint8_t *buf = rt_bytearray_data(a0);
  rt_word i = a1, xs = a2;
  for (; qp_is_cons(xs); i++) {
    rt_poll(R);
    buf[i] = (uint8_t)qp_char(rt_eval(R, qp_head(xs)));
    xs = rt_eval(R, qp_tail(xs));
  }
  buf[i] = 0;
  return 0;
}

static rt_word print_line(rt_regs *R, rt_word xs, void (*out)(const char *)) {
  xs = rt_eval(R, xs);
  rt_word n = debugErrLn_len_fn(R, 0, 1, xs, 0, 0); /* 1: the terminating 0 */
  rt_word buf = rt_newByteArray(R, n, 0, 0, 0, 0);
  debugErrLn_write_fn(R, 0, buf, 0, xs, 0);
  out((const char *)rt_bytearray_data(buf));
  return RT_SREF(Unit_val, 1);
}

RT_ENTRY(debugLn_fn) {
  return print_line(R, a0, debugLn);
}

RT_ENTRY(debugErrLn_fn) {
  return print_line(R, a0, debugErrLn);
}
