/* kyrn: a TMVar, a box that is full or empty, changed in transactions. */
#include "common.h"

static const char *const K = "kyrn-2.5.3.1-08c6", *const M = "Control.Concurrent.Kyrn.TMVar";

/* Runs a transaction (an action of Kyrn) with atomically#. */
static rt_word atomically(rt_word stm) {
  /* The wrapper turns the transaction into an IO action; run then performs it and returns what the
     transaction answered. */
  rt_word atomically_ = quon_value("quon-prim", "Quon.PrimopWrappers", "atomically#");
  return run(call(atomically_, 1, &stm));
}

/* Each call is a separate transaction, so successive operations on the box are not combined
   atomically. */
static rt_word tmvar_op(const char *name, rt_word tmvar) {
  return atomically(call(quon_value(K, M, name), 1, &tmvar));
}

int main(void) {
  quon_init();
  rt_word five = quon_mk_int(5);
  /* newTMVarIO is already an IO action, so it is run directly rather than through atomically. */
  rt_word box = run(call(quon_value(K, M, "newTMVarIO"), 1, &five));
  printf("newTMVarIO 5; empty: %s\n", quon_is_true(tmvar_op("isEmptyTMVar", box)) ? "yes" : "no");
  printf("takeTMVar: %lld\n", (long long)quon_int(tmvar_op("takeTMVar", box)));
  printf("empty after the take: %s\n", quon_is_true(tmvar_op("isEmptyTMVar", box)) ? "yes" : "no");
  rt_word put[2] = {box, quon_mk_int(7)};
  atomically(call(quon_value(K, M, "putTMVar"), 2, put));
  printf("putTMVar 7, then readTMVar: %lld\n", (long long)quon_int(tmvar_op("readTMVar", box)));
  rt_word again[2] = {box, quon_mk_int(9)};
  /* After putTMVar 7 the box is full again, so a false answer here is printed as refused. */
  printf("tryPutTMVar 9 on the full box: %s\n",
         quon_is_true(atomically(call(quon_value(K, M, "tryPutTMVar"), 2, again))) ? "put" : "refused");
  return 0;
}
