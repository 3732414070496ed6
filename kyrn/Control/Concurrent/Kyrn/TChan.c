/*
 * Control.Concurrent.Kyrn.TChan: an unbounded multicast channel, a singly
 * linked list of transactional cells ending in a hole.
 *   TList   TNil (tag 0, static): the hole;  TCons (tag 1): the element
 *           (never evaluated here) and the bare cell of the next link
 *   TChan   the cell of the read end, then the cell of the write end; each
 *           holds a TVar box, the position in the list
 * The write end's position always holds TNil.  A read end moves one cell
 * per read; the write end one cell per write.  Read ends share the list.
 */
#include "kyrn/support.h"
#include "kyrn/callstack.h"
#include "Control/Concurrent/Kyrn/TChan.syms.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn.TChan." name

RT_STATIC0(TNil_val, TNil_con);
#define TNIL rt_ref(&TNil_val, 1)

enum { READ_END, WRITE_END, TCHAN_FIELDS };
enum { TCONS_ELEMENT, TCONS_NEXT, TCONS_FIELDS };
static rt_word tchan(rt_regs *R, rt_word read_end, rt_word write_end) {
  rt_word f[TCHAN_FIELDS] = {[READ_END] = read_end, [WRITE_END] = write_end};
  return rt_con(R, &TChan_con, f, TCHAN_FIELDS);
}
static rt_word tcons(rt_regs *R, rt_word x, rt_word next_cell) {
  rt_word f[TCONS_FIELDS] = {[TCONS_ELEMENT] = x, [TCONS_NEXT] = next_cell};
  return rt_con(R, &TCons_con, f, TCONS_FIELDS);
}
static rt_word end_of(rt_regs *R, rt_word chan, unsigned which) {
  return rt_field(rt_eval(R, chan), which);
}

/* Constructor functions: wrappers evaluate the TVar boxes (first, then
 * second) and store their cells; the plain ones take the cells. */
RT_ENTRY(wrapTChan_fn) {
  rt_word w = a1, r = qi_tvar_cell(R, a0);
  return tchan(R, r, qi_tvar_cell(R, w));
}
RT_ENTRY(TChan_fn) { return tchan(R, a0, a1); }
RT_ENTRY(wrapTCons_fn) {
  rt_word x = a0;
  return tcons(R, x, qi_tvar_cell(R, a1));
}
RT_ENTRY(TCons_fn) { return tcons(R, a0, a1); }

/* The read ends of broadcast channels: error, raised on every evaluation,
 * called at a line of this module's file. */
QI_LITERAL(packageName, KYRN_PACKAGE)
QI_LITERAL(moduleName, "Control.Concurrent.Kyrn.TChan")
QI_LITERAL(fileName, "libraries/kyrn/Control/Concurrent/Kyrn/TChan")
QI_LITERAL(errorName, "error")
QI_LITERAL(broadcastMessage, "reading from a TChan created by newBroadcastTChan; use dupTChan first")
QI_LITERAL(broadcastMessageIO, "reading from a TChan created by newBroadcastTChanIO; use dupTChan first")
QI_CALL_STACK(static, broadcastStack, errorName, packageName, moduleName, fileName, 103, 22, 27)
QI_CALL_STACK(static, broadcastStackIO, errorName, packageName, moduleName, fileName, 113, 24, 29)
QI_ERROR_CONSTANT(newBroadcastTChan1, broadcastMessage, broadcastStack)
QI_ERROR_CONSTANT(newBroadcastTChanIO1, broadcastMessageIO, broadcastStackIO)

/* Creation; the IO twins run the same steps outside a transaction. */
static rt_word new_chan(rt_regs *R) {
  rt_word hole = qi_tvar_box(R, ky_new(R, TNIL));
  rt_word read_end = ky_new(R, hole);
  return tchan(R, read_end, ky_new(R, hole));
}
static rt_word new_broadcast(rt_regs *R, rt_word error) {
  rt_word hole = qi_tvar_box(R, ky_new(R, TNIL));
  rt_word read_end = ky_new(R, error);
  return tchan(R, read_end, ky_new(R, hole));
}
RT_ENTRY(newTChan_fn) { return new_chan(R); }
RT_ENTRY(newTChanIO_fn) { return new_chan(R); }
RT_ENTRY(newBroadcastTChan_fn) { return new_broadcast(R, rt_ref(&newBroadcastTChan1_val, 0)); }
RT_ENTRY(newBroadcastTChanIO_fn) { return new_broadcast(R, rt_ref(&newBroadcastTChanIO1_val, 0)); }

RT_ENTRY(writeTChan_fn) {
  rt_word x = a1, write_end = end_of(R, a0, WRITE_END);
  rt_word last = qi_tvar_cell(R, ky_read(R, write_end));
  rt_word next = ky_new(R, TNIL);
  ky_write(R, last, tcons(R, x, next));
  ky_write(R, write_end, qi_tvar_box(R, next));
  return qp_unit();
}

/* The steps every reader shares: the read end's cell and the list cell at
 * its position, evaluated. */
static rt_word at_read_end(rt_regs *R, rt_word chan, rt_word *read_end) {
  *read_end = end_of(R, chan, READ_END);
  rt_word position = qi_tvar_cell(R, ky_read(R, *read_end));
  return ky_read_eval(R, position);
}
static int is_tnil(rt_word evaluated) { return rt_tag_bits(evaluated) == 1; }

RT_ENTRY(readTChan_fn) {
  rt_word read_end, cell = at_read_end(R, a0, &read_end);
  if (is_tnil(cell)) ky_retry(R);
  ky_write(R, read_end, qi_tvar_box(R, rt_field(cell, TCONS_NEXT)));
  return rt_field(cell, TCONS_ELEMENT);
}
RT_ENTRY(tryReadTChan_fn) {
  rt_word read_end, cell = at_read_end(R, a0, &read_end);
  if (is_tnil(cell)) return qi_nothing();
  ky_write(R, read_end, qi_tvar_box(R, rt_field(cell, TCONS_NEXT)));
  return qi_just(R, rt_field(cell, TCONS_ELEMENT));
}
RT_ENTRY(peekTChan_fn) {
  rt_word read_end, cell = at_read_end(R, a0, &read_end);
  if (is_tnil(cell)) ky_retry(R);
  return rt_field(cell, TCONS_ELEMENT);
}
RT_ENTRY(tryPeekTChan_fn) {
  rt_word read_end, cell = at_read_end(R, a0, &read_end);
  if (is_tnil(cell)) return qi_nothing();
  return qi_just(R, rt_field(cell, TCONS_ELEMENT));
}
RT_ENTRY(isEmptyTChan_fn) {
  rt_word read_end, cell = at_read_end(R, a0, &read_end);
  return qp_bool(is_tnil(cell));
}

/* dupTChan: a new read end at the hole, sharing the write end. */
RT_ENTRY(dupTChan_fn) {
  rt_word write_end = end_of(R, a0, WRITE_END);
  rt_word hole = ky_read(R, write_end);
  return tchan(R, ky_new(R, hole), write_end);
}
/* cloneTChan: a new read end at the given one's position (not evaluated). */
RT_ENTRY(cloneTChan_fn) {
  rt_word chan = rt_eval(R, a0);
  rt_word position = ky_read(R, rt_field(chan, READ_END));
  return tchan(R, ky_new(R, position), rt_field(chan, WRITE_END));
}

/* The pushed-back cell, built through the TCons wrapper on first
 * evaluation, so a broadcast read end raises its error only then. */
enum { PUSHED_ELEMENT, PUSHED_POSITION, PUSHED_FVS };
static RT_ENTRY(pushedCell_fn) {
  rt_word x = ky_thunk_fv(self, PUSHED_ELEMENT), position = ky_thunk_fv(self, PUSHED_POSITION);
  return tcons(R, x, qi_tvar_cell(R, position));
}
static KY_THUNK_INFO(pushedCell_info, pushedCell_fn, Q("unGetTChan.cell"), PUSHED_FVS);

RT_ENTRY(unGetTChan_fn) {
  rt_word x = a1, read_end = end_of(R, a0, READ_END);
  rt_word fv[PUSHED_FVS] = {[PUSHED_ELEMENT] = x, [PUSHED_POSITION] = ky_read(R, read_end)};
  rt_word n = ky_new(R, rt_thunk(R, &pushedCell_info, fv, PUSHED_FVS));
  ky_write(R, read_end, qi_tvar_box(R, n));
  return qp_unit();
}

/* Equal when both read ends and then both write ends are the same cells. */
static int same_chan(rt_regs *R, rt_word a, rt_word b) {
  a = rt_eval(R, a);
  b = rt_eval(R, b);
  return rt_field(a, READ_END) == rt_field(b, READ_END) &&
         rt_field(a, WRITE_END) == rt_field(b, WRITE_END);
}
RT_ENTRY(eqTChan_fn) { return qp_bool(same_chan(R, a0, a1)); }
RT_ENTRY(neTChan_fn) { return qp_bool(!same_chan(R, a0, a1)); }
KY_EQ_RECORD(EqTChan_val, eqTChan_val, neTChan_val);
