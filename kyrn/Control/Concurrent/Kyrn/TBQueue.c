/*
 * Control.Concurrent.Kyrn.TBQueue: a bounded queue, the two lists of the
 * unbounded queue plus two counters split between readers and writers:
 *   read counter    elements read since the writers last took the count
 *   read list       next elements, in reading order
 *   write capacity  free places known to writers
 *   write list      elements written since the last refill, newest first
 *   capacity        fixed for the queue's life (evaluated)
 * read counter + write capacity + elements = capacity; the queue is full
 * exactly when both counters are 0.  Every count written is evaluated
 * first; decrements use naturalSubThrow, increments naturalAdd.
 */
#include "kyrn/support.h"
#include "quon/bignum-natural.h"
#include "kyrn/callstack.h"
#include "Control/Concurrent/Kyrn/TBQueue.syms.h"
#include "quon/rt/stm.h"

#define Q(name) KYRN_PACKAGE ":Control.Concurrent.Kyrn.TBQueue." name

enum { READ_COUNT, READ_LIST, WRITE_CAPACITY, WRITE_LIST, CAPACITY, TBQUEUE_FIELDS };

static rt_obj zero = {RT_DESC(NS_con), RT_CCS_DONT_CARE, {0}};
static rt_obj one = {RT_DESC(NS_con), RT_CCS_DONT_CARE, {1}};
#define ZERO rt_ref(&zero, 1)
#define ONE rt_ref(&one, 1)

static rt_word minus_one(rt_regs *R, rt_word n) {
  return naturalSubThrow_fn(R, rt_ref(&naturalSubThrow_val, 2), n, ONE, 0, 0);
}
static rt_word sub(rt_regs *R, rt_word n, rt_word m) {
  return naturalSubThrow_fn(R, rt_ref(&naturalSubThrow_val, 2), n, m, 0, 0);
}
/* Positive: a small natural whose word is not 0, or a big one. */
static int positive(rt_word n) { return rt_tag_bits(n) - 1 != QB_NS || qb_small_word(n) != 0; }

/* The plain constructor evaluates the capacity; the wrapper evaluates the
 * four variables and the capacity in field order. */
static rt_word tbqueue(rt_regs *R, const rt_word f[TBQUEUE_FIELDS]) {
  return rt_con(R, &TBQueue_con, f, TBQUEUE_FIELDS);
}
RT_ENTRY(TBQueue_fn) {
  rt_word f[TBQUEUE_FIELDS] = {a0, a1, a2, a3, R->args[4]};
  f[CAPACITY] = rt_eval(R, f[CAPACITY]);
  return tbqueue(R, f);
}
RT_ENTRY(wrapTBQueue_fn) {
  rt_word f[TBQUEUE_FIELDS] = {a0, a1, a2, a3, R->args[4]};
  for (int k = 0; k < CAPACITY; k++) f[k] = qi_tvar_cell(R, f[k]);
  f[CAPACITY] = rt_eval(R, f[CAPACITY]);
  return tbqueue(R, f);
}

/* The suspended construction newTBQueue returns: its free variables are
 * the queue's fields, in field order; evaluates the capacity. */
static RT_ENTRY(construct_fn) {
  rt_word f[TBQUEUE_FIELDS];
  for (int k = 0; k < TBQUEUE_FIELDS; k++) f[k] = ky_thunk_fv(self, k);
  f[CAPACITY] = rt_eval(R, f[CAPACITY]);
  return tbqueue(R, f);
}
static KY_THUNK_INFO(construct_info, construct_fn, Q("newTBQueue.queue"), TBQUEUE_FIELDS);

static rt_word new_queue(rt_regs *R, rt_word n) {
  rt_word f[TBQUEUE_FIELDS];
  f[READ_LIST] = ky_new(R, qp_nil());
  f[WRITE_LIST] = ky_new(R, qp_nil());
  f[READ_COUNT] = ky_new(R, ZERO);
  f[WRITE_CAPACITY] = ky_new(R, n);
  f[CAPACITY] = n;
  return rt_thunk(R, &construct_info, f, TBQUEUE_FIELDS);
}
RT_ENTRY(newTBQueue_fn) { return new_queue(R, a0); }
RT_ENTRY(newTBQueueIO_fn) { return new_queue(R, a0); }

#define FIELD(q, k) rt_field(q, k)

RT_ENTRY(writeTBQueue_fn) {
  rt_word x = a1, q = rt_eval(R, a0);
  rt_word w = ky_read_eval(R, FIELD(q, WRITE_CAPACITY));
  if (positive(w)) {
    ky_write(R, FIELD(q, WRITE_CAPACITY), minus_one(R, w));
  } else {
    rt_word r = ky_read_eval(R, FIELD(q, READ_COUNT));
    if (!positive(r)) ky_retry(R);
    ky_write(R, FIELD(q, READ_COUNT), ZERO);
    ky_write(R, FIELD(q, WRITE_CAPACITY), minus_one(R, r));
  }
  rt_word ys = ky_read(R, FIELD(q, WRITE_LIST));
  ky_write(R, FIELD(q, WRITE_LIST), qp_cons(R, x, ys));
  return qp_unit();
}

/* The reversal of a nonempty write list is never empty: error, with this
 * module's call stack, stands for the case that cannot happen. */
QI_LITERAL(packageName, KYRN_PACKAGE)
QI_LITERAL(moduleName, "Control.Concurrent.Kyrn.TBQueue")
QI_LITERAL(fileName, "libraries/kyrn/Control/Concurrent/Kyrn/TBQueue")
QI_LITERAL(errorName, "error")
QI_LITERAL(impossibleMessage, "readTBQueue: impossible")
QI_CALL_STACK(static, impossibleStack, errorName, packageName, moduleName, fileName, 140, 37, 42)
QI_ERROR_CONSTANT(readTBQueue1, impossibleMessage, impossibleStack)

/* The deferred refill: the write list reversed, split into (z, zs). */
static RT_ENTRY(refillRead_fn) {
  rt_word rev = ky_reverse_onto(R, ky_thunk_fv(self, KY_REFILL_WRITE_LIST), qp_nil());
  if (qp_is_nil(rev)) rt_eval(R, rt_ref(&readTBQueue1_val, 0));
  return qp_pair(R, qp_head(rev), qp_tail(rev));
}
static KY_THUNK_INFO(refillRead_info, refillRead_fn, Q("readTBQueue.refill"), KY_REFILL_FVS);
static RT_ENTRY(refillPeek_fn) {
  return ky_split_reversed(R, ky_thunk_fv(self, KY_REFILL_WRITE_LIST),
                           "libraries/kyrn/Control/Concurrent/Kyrn/TBQueue:179:15-33|z : zs");
}
static KY_THUNK_INFO(refillPeek_info, refillPeek_fn, Q("peekTBQueue.refill"), KY_REFILL_FVS);

/* With the read list empty and the write list ys not: moves the reversal
 * over; returns its first element, removed or kept. */
static rt_word refill(rt_regs *R, rt_word q, rt_word ys, int remove) {
  ky_write(R, FIELD(q, WRITE_LIST), qp_nil());
  rt_word read_list, z = ky_refill(R, ys, remove ? &refillRead_info : &refillPeek_info, remove, &read_list);
  ky_write(R, FIELD(q, READ_LIST), read_list);
  return z;
}

static rt_word read_queue(rt_regs *R, rt_word queue) {
  rt_word q = rt_eval(R, queue);
  rt_word xs = ky_read(R, FIELD(q, READ_LIST));
  rt_word r = ky_read(R, FIELD(q, READ_COUNT));
  ky_write(R, FIELD(q, READ_COUNT), naturalAdd_fn(R, rt_ref(&naturalAdd_val, 2), r, ONE, 0, 0));
  xs = rt_eval(R, xs);
  if (!qp_is_nil(xs)) {
    ky_write(R, FIELD(q, READ_LIST), qp_tail(xs));
    return qp_head(xs);
  }
  rt_word ys = ky_read_eval(R, FIELD(q, WRITE_LIST));
  if (qp_is_nil(ys)) ky_retry(R);
  return refill(R, q, ys, 1);
}
RT_ENTRY(readTBQueue_fn) { return read_queue(R, a0); }

RT_ENTRY(peekTBQueue_fn) {
  rt_word q = rt_eval(R, a0);
  rt_word xs = ky_read_eval(R, FIELD(q, READ_LIST));
  if (!qp_is_nil(xs)) return qp_head(xs);
  rt_word ys = ky_read_eval(R, FIELD(q, WRITE_LIST));
  if (qp_is_nil(ys)) ky_retry(R);
  return refill(R, q, ys, 0);
}

static rt_word unget(rt_regs *R, rt_word queue, rt_word x) {
  rt_word q = rt_eval(R, queue);
  rt_word r = ky_read_eval(R, FIELD(q, READ_COUNT));
  if (positive(r)) {
    ky_write(R, FIELD(q, READ_COUNT), minus_one(R, r));
  } else {
    rt_word w = ky_read_eval(R, FIELD(q, WRITE_CAPACITY));
    if (!positive(w)) ky_retry(R);
    ky_write(R, FIELD(q, WRITE_CAPACITY), minus_one(R, w));
  }
  rt_word xs = ky_read(R, FIELD(q, READ_LIST));
  ky_write(R, FIELD(q, READ_LIST), qp_cons(R, x, xs));
  return qp_unit();
}
RT_ENTRY(unGetTBQueue_fn) { return unget(R, a0, a1); }

enum { READ_QUEUE, READ_FVS };
static RT_ENTRY(readJust_fn) {
  return qi_just(R, read_queue(R, rt_field(self, READ_QUEUE)));
}
static KY_ACTION_INFO(readJust_info, readJust_fn, Q("tryReadTBQueue.read"), READ_FVS);
static rt_word try_read(rt_regs *R, rt_word queue) {
  rt_word fv[READ_FVS] = {[READ_QUEUE] = queue};
  rt_word first = ky_action(R, &readJust_info, fv, READ_FVS);
  return rt_catchRetry(R, first, ky_return_nothing, 0, 0, 0);
}
RT_ENTRY(tryReadTBQueue_fn) { return try_read(R, a0); }

RT_ENTRY(tryPeekTBQueue_fn) {
  rt_word queue = a0, m = rt_eval(R, try_read(R, queue));
  if (qi_is_just(m)) unget(R, queue, qi_from_just(m));
  return m;
}

RT_ENTRY(flushTBQueue_fn) {
  rt_word q = rt_eval(R, a0);
  rt_word xs = ky_read(R, FIELD(q, READ_LIST)), ys = ky_read(R, FIELD(q, WRITE_LIST));
  xs = rt_eval(R, xs);
  if (qp_is_nil(xs)) {
    ys = rt_eval(R, ys);
    if (qp_is_nil(ys)) return qp_nil();
  } else {
    ky_write(R, FIELD(q, READ_LIST), qp_nil());
    ys = rt_eval(R, ys);
  }
  if (!qp_is_nil(ys)) ky_write(R, FIELD(q, WRITE_LIST), qp_nil());
  ky_write(R, FIELD(q, READ_COUNT), ZERO);
  ky_write(R, FIELD(q, WRITE_CAPACITY), FIELD(q, CAPACITY));
  rt_word fv[KY_APPEND_FVS] = {[KY_APPEND_FRONT] = xs, [KY_APPEND_REVERSED] = ys};
  return rt_thunk(R, &ky_append_reversed_info, fv, KY_APPEND_FVS);
}

RT_ENTRY(lengthTBQueue_fn) {
  rt_word q = rt_eval(R, a0);
  rt_word r = ky_read(R, FIELD(q, READ_COUNT));
  rt_word w = ky_read(R, FIELD(q, WRITE_CAPACITY));
  return sub(R, sub(R, FIELD(q, CAPACITY), r), w);
}

RT_ENTRY(isEmptyTBQueue_fn) {
  rt_word q = rt_eval(R, a0);
  if (!qp_is_nil(ky_read_eval(R, FIELD(q, READ_LIST)))) return qp_bool(0);
  return qp_bool(qp_is_nil(ky_read_eval(R, FIELD(q, WRITE_LIST))));
}

RT_ENTRY(isFullTBQueue_fn) {
  rt_word q = rt_eval(R, a0);
  if (positive(ky_read_eval(R, FIELD(q, WRITE_CAPACITY)))) return qp_bool(0);
  return qp_bool(!positive(ky_read_eval(R, FIELD(q, READ_COUNT))));
}

/* A plain function: no transaction. */
RT_ENTRY(capacityTBQueue_fn) {
  return FIELD(rt_eval(R, a0), CAPACITY);
}

/* Equal when the read counters are the same cell. */
static int same_queue(rt_regs *R, rt_word a, rt_word b) {
  a = rt_eval(R, a);
  b = rt_eval(R, b);
  return FIELD(a, READ_COUNT) == FIELD(b, READ_COUNT);
}
RT_ENTRY(eqTBQueue_fn) { return qp_bool(same_queue(R, a0, a1)); }
RT_ENTRY(neTBQueue_fn) { return qp_bool(!same_queue(R, a0, a1)); }
KY_EQ_RECORD(EqTBQueue_val, eqTBQueue_val, neTBQueue_val);
