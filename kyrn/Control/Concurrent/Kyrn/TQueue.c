/*
 * Control.Concurrent.Kyrn.TQueue: two lists in two cells, the read list
 * (next elements, in reading order) and the write list (elements written
 * since the last refill, newest first).  Writers touch only the write list;
 * a reader touches it only when the read list is empty, and then moves it
 * over by one reversal, deferred to the first evaluation of its result.
 */
#include "kyrn/support.h"
#include "Control/Concurrent/Kyrn/TQueue.syms.h"
#include "quon/rt/stm.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn.TQueue." name

enum { READ_LIST, WRITE_LIST };

static rt_word tqueue(rt_regs *R, rt_word read, rt_word write) {
  rt_word f[2] = {read, write};
  return rt_con(R, &TQueue_con, f, 2);
}

RT_ENTRY(wrapTQueue_fn) {
  rt_word w = a1, r = qi_tvar_cell(R, a0);
  return tqueue(R, r, qi_tvar_cell(R, w));
}
RT_ENTRY(TQueue_fn) { return tqueue(R, a0, a1); }

static rt_word new_queue(rt_regs *R) {
  rt_word read = ky_new(R, qp_nil());
  return tqueue(R, read, ky_new(R, qp_nil()));
}
RT_ENTRY(newTQueue_fn) { return new_queue(R); }
RT_ENTRY(newTQueueIO_fn) { return new_queue(R); }

RT_ENTRY(writeTQueue_fn) {
  rt_word x = a1, cell = rt_field(rt_eval(R, a0), WRITE_LIST);
  ky_write(R, cell, qp_cons(R, x, ky_read(R, cell)));
  return qp_unit();
}

RT_ENTRY(unGetTQueue_fn) {
  rt_word x = a1, cell = rt_field(rt_eval(R, a0), READ_LIST);
  ky_write(R, cell, qp_cons(R, x, ky_read(R, cell)));
  return qp_unit();
}

/* The deferred refill R: the write list reversed, split into (z, zs). */
static RT_ENTRY(refillRead_fn) {
  return ky_split_reversed(R, ky_thunk_fv(self, KY_REFILL_WRITE_LIST),
                           "libraries/kyrn/Control/Concurrent/Kyrn/TQueue:100:15-33|z : zs");
}
static KY_THUNK_INFO(refillRead_info, refillRead_fn, Q("readTQueue.refill"), KY_REFILL_FVS);
static RT_ENTRY(refillPeek_fn) {
  return ky_split_reversed(R, ky_thunk_fv(self, KY_REFILL_WRITE_LIST),
                           "libraries/kyrn/Control/Concurrent/Kyrn/TQueue:135:15-33|z : zs");
}
static KY_THUNK_INFO(refillPeek_info, refillPeek_fn, Q("peekTQueue.refill"), KY_REFILL_FVS);

/* readTQueue and peekTQueue: the first element of the read list, or, when
 * that is empty, of the reversed write list, which moves over. */
static rt_word take_first(rt_regs *R, rt_word queue, int remove) {
  queue = rt_eval(R, queue);
  rt_word rcell = rt_field(queue, READ_LIST), wcell = rt_field(queue, WRITE_LIST);
  rt_word xs = ky_read_eval(R, rcell);
  if (!qp_is_nil(xs)) {
    if (remove) {
      /* The next element was most often made on the writer's core: asking
       * for it now overlaps that load with this transaction's commit,
       * which would otherwise wait for it in the next one (the element is
       * not evaluated). */
      rt_word rest = qp_tail(xs);
      if (rt_tag_bits(rest) == QP_CONS) __builtin_prefetch(rt_obj_of(qp_head(rest)));
      ky_write(R, rcell, rest);
    }
    return qp_head(xs);
  }
  rt_word ys = ky_read_eval(R, wcell);
  if (qp_is_nil(ys)) ky_retry(R);
  ky_write(R, wcell, qp_nil());
  rt_word read_list, z = ky_refill(R, ys, remove ? &refillRead_info : &refillPeek_info, remove, &read_list);
  ky_write(R, rcell, read_list);
  return z;
}
RT_ENTRY(readTQueue_fn) { return take_first(R, a0, 1); }
RT_ENTRY(peekTQueue_fn) { return take_first(R, a0, 0); }

/* The alternatives of tryReadTQueue: Just the read, else Nothing. */
enum { READ_QUEUE, READ_FVS };
static RT_ENTRY(readJust_fn) {
  return qi_just(R, take_first(R, rt_field(self, READ_QUEUE), 1));
}
static KY_ACTION_INFO(readJust_info, readJust_fn, Q("tryReadTQueue.read"), READ_FVS);
static rt_word try_read(rt_regs *R, rt_word queue) {
  rt_word fv[READ_FVS] = {[READ_QUEUE] = queue};
  rt_word first = ky_action(R, &readJust_info, fv, READ_FVS);
  return rt_catchRetry(R, first, ky_return_nothing, 0, 0, 0);
}
RT_ENTRY(tryReadTQueue_fn) { return try_read(R, a0); }

RT_ENTRY(tryPeekTQueue_fn) {
  rt_word queue = a0, m = rt_eval(R, try_read(R, queue));
  if (!qi_is_just(m)) return m;
  rt_word rcell = rt_field(rt_eval(R, queue), READ_LIST);
  ky_write(R, rcell, qp_cons(R, qi_from_just(m), ky_read(R, rcell)));
  return m;
}

RT_ENTRY(flushTQueue_fn) {
  rt_word queue = rt_eval(R, a0);
  rt_word rcell = rt_field(queue, READ_LIST), wcell = rt_field(queue, WRITE_LIST);
  rt_word xs = ky_read(R, rcell), ys = ky_read(R, wcell);
  xs = rt_eval(R, xs);
  if (!qp_is_nil(xs)) ky_write(R, rcell, qp_nil());
  ys = rt_eval(R, ys);
  if (!qp_is_nil(ys)) ky_write(R, wcell, qp_nil());
  rt_word fv[KY_APPEND_FVS] = {[KY_APPEND_FRONT] = xs, [KY_APPEND_REVERSED] = ys};
  return rt_thunk(R, &ky_append_reversed_info, fv, KY_APPEND_FVS);
}

RT_ENTRY(isEmptyTQueue_fn) {
  rt_word queue = rt_eval(R, a0);
  if (!qp_is_nil(ky_read_eval(R, rt_field(queue, READ_LIST)))) return qp_bool(0);
  return qp_bool(qp_is_nil(ky_read_eval(R, rt_field(queue, WRITE_LIST))));
}

/* Equal when the read lists are the same cell. */
static int same_queue(rt_regs *R, rt_word a, rt_word b) {
  a = rt_eval(R, a);
  b = rt_eval(R, b);
  return rt_field(a, READ_LIST) == rt_field(b, READ_LIST);
}
RT_ENTRY(eqTQueue_fn) { return qp_bool(same_queue(R, a0, a1)); }
RT_ENTRY(neTQueue_fn) { return qp_bool(!same_queue(R, a0, a1)); }
KY_EQ_RECORD(EqTQueue_val, eqTQueue_val, neTQueue_val);
