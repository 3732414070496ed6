// Control.Sequential.Kyrn: a single-threaded transaction type.  Variables
// are IORefs written in place; each write pushes an undo step onto a log,
// itself held in an IORef, so an exception leaving atomically (or caught by
// catchKyrn) can put every written variable back, newest write first.
//
// An action is a function of the log reference and then the state token:
// running it means applying it to the current log reference.  A log is one
// IO action; the empty log returns unit.
#include "kyrn/support.h"
#include "quon/base-internal.h"
#include "quon/internal-ioref.h"
#include "Control/Sequential/Kyrn.syms.h"

extern "C" const rt_word ky_seq_empty_log;
extern "C" rt_obj seq_throwIO_stack;

namespace {

rt_word run_io(rt_regs *R, rt_word io) { return qi_run(R, io); }
// Runs an action of Kyrn with the log reference r.
rt_word run(rt_regs *R, rt_word m, rt_word r) {
  rt_word args[2] = {r, 0};
  return rt_apply(R, m, 2, args);
}

#define Q(name) KYRN_PACKAGE ":Control.Sequential.Kyrn." name

// Undo step: stores the old value back into the cell (as its STRef box),
// then runs the rest of the log.
enum UndoFv { UNDO_CELL, UNDO_OLD, UNDO_REST, UNDO_FVS };
RT_ENTRY(undoWrite_fn) {
  qi_ioref_write(R, rt_field(self, UNDO_CELL), rt_field(self, UNDO_OLD));
  return run_io(R, rt_field(self, UNDO_REST));
}
KY_ACTION_INFO(undoWrite_info, undoWrite_fn, Q("writeTVar.undo"), UNDO_FVS);

// Joined log: the inner log, then the outer one.
enum JoinedFv { JOINED_INNER, JOINED_OUTER, JOINED_FVS };
RT_ENTRY(joinedLog_fn) {
  rt_word outer = rt_field(self, JOINED_OUTER);
  run_io(R, rt_field(self, JOINED_INNER));
  return run_io(R, outer);
}
KY_ACTION_INFO(joinedLog_info, joinedLog_fn, Q("catchKyrn.joined"), JOINED_FVS);

}  // namespace

extern "C" {

// atomically m: runs m with a fresh log; on an exception, runs the log and
// raises the exception again.
RT_ENTRY(seq_atomically_fn) {
  rt_word m = a0, r = qi_ioref_new(R, ky_seq_empty_log), result = 0, exc = 0;
  if (!rt::guard(R, [&] { result = run(R, m, r); }, &exc)) return result;
  run_io(R, qi_ioref_read(R, r));
  rt_raise(R, exc);
}

// throwKyrn d e: raises toException of e through throwIO, with this
// module's call stack; the log is not touched.
RT_ENTRY(seq_throwKyrn_fn) {
  __attribute__((musttail)) return throwIO_fn(R, rt_ref(&throwIO_val, 4), rt_ref(&seq_throwIO_stack, 2), a0,
                                              a1, 0);
}

// catchKyrn d m h: m runs with a log of its own.  An exception that d's
// fromException accepts undoes m's writes and runs h with the outer log;
// otherwise m's log is joined in front of the outer one.
RT_ENTRY(seq_catchKyrn_fn) {
  rt_word d = a0, m = a1, h = a2, r = a3;
  rt_word old = qi_ioref_read(R, r);
  qi_ioref_write(R, r, ky_seq_empty_log);
  rt_word x = 0, exc = 0, accepted = 0;
  if (rt::guard(R, [&] { x = run(R, m, r); }, &exc)) {
    rt_word e = exc;
    rt_word from = rt_eval(R, rt_field(rt_eval(R, d), QI_EXC_FROMEXCEPTION));
    rt::guard(R, [&] {
      rt_word mb = rt_eval(R, rt_ap1(R, from, e, 0, 0, 0));
      if (qi_is_just(mb)) accepted = mb;
    }, &exc);
  }
  rt_word inner = qi_ioref_read(R, r);
  if (accepted) {
    run_io(R, inner);
    qi_ioref_write(R, r, old);
    rt_word args[3] = {qi_from_just(accepted), r, 0};
    return rt_apply(R, h, 3, args);
  }
  rt_word logs[JOINED_FVS];
  logs[JOINED_INNER] = inner;
  logs[JOINED_OUTER] = old;
  qi_ioref_write(R, r, ky_action(R, &joinedLog_info, logs, JOINED_FVS));
  if (exc) rt_raise(R, exc);
  return x;
}

RT_ENTRY(seq_newTVar_fn) {
  return qi_ioref_new(R, a0);
}
RT_ENTRY(seq_newTVarIO_fn) {
  return qi_ioref_new(R, a0);
}
RT_ENTRY(seq_readTVar_fn) {
  return qi_ioref_read(R, a0);
}
RT_ENTRY(seq_readTVarIO_fn) {
  return qi_ioref_read(R, a0);
}

// writeTVar v x: logs a step restoring the old value, then stores x.
RT_ENTRY(seq_writeTVar_fn) {
  rt_word v = rt_eval(R, a0), x = a1, r = a2;
  rt_word step[UNDO_FVS];
  step[UNDO_CELL] = v;
  step[UNDO_OLD] = qi_ioref_read(R, v);
  step[UNDO_REST] = qi_ioref_read(R, r);
  qi_ioref_write(R, r, ky_action(R, &undoWrite_info, step, UNDO_FVS));
  qi_ioref_write(R, v, x);
  return qp_unit();
}

// The instance methods: r is passed unchanged to each part.
RT_ENTRY(seqFmap_fn) {
  rt_word f = a0, r = a2, x = run(R, a1, r);
  return rt_ap_thunk(R, f, &x, 1);
}
RT_ENTRY(seqReplace_fn) {
  rt_word y = a0;
  run(R, a1, a2);
  return y;
}
RT_ENTRY(seqPure_fn) {
  return a0;
}
RT_ENTRY(seqAp_fn) {
  rt_word mx = a1, r = a2, f = run(R, a0, r);
  rt_word x = run(R, mx, r);
  return rt_ap_thunk(R, f, &x, 1);
}
RT_ENTRY(seqLiftA2_fn) {
  rt_word g = a0, mb = a2, r = a3;
  rt_word args[2] = {run(R, a1, r), 0};
  args[1] = run(R, mb, r);
  return rt_ap_thunk(R, g, args, 2);
}
RT_ENTRY(seqThen_fn) {
  rt_word mb = a1, r = a2;
  run(R, a0, r);
  return run(R, mb, r);
}
RT_ENTRY(seqThenLeft_fn) {
  rt_word mb = a1, r = a2, a = run(R, a0, r);
  run(R, mb, r);
  return a;
}
RT_ENTRY(seqBind_fn) {
  rt_word k = a1, r = a2;
  rt_word args[3] = {run(R, a0, r), r, 0};
  return rt_apply(R, k, 3, args);
}

}  // extern "C"
