/* Recipe: running a transaction.
 *
 * A transaction is an action of the transaction monad: a function value
 * whose last argument is the state token.  atomically# of
 * Quon.PrimopWrappers runs one as an IO action.  Here the transaction is a
 * C function: an action's code runs a wrapper by applying it to all its
 * arguments, the state token counted (its slot passes nothing), so it reads
 * and writes transactional variables with readTVar# and writeTVar#.  If it
 * raises, nothing it wrote is kept. */
#include "common.h"

static const char *const P = "quon-prim", *const W = "Quon.PrimopWrappers";

/* Moves a2 from the balance in TVar# a0 to the one in a1; the token passes
 * nothing.  Raises when the first balance is too small, after writing the
 * second: the transaction then leaves both as they were. */
static RT_ENTRY(transfer_code) {
  (void)self, (void)a3;
  rt_word read = quon_value(P, W, "readTVar#"), write = quon_value(P, W, "writeTVar#");
  rt_word amount = a2;
  rt_word from[2] = {a0, 0}, to[2] = {a1, 0};
  int64_t have = quon_int(quon_apply(read, 2, from));
  int64_t other = quon_int(quon_apply(read, 2, to));
  rt_word new_to[3] = {a1, quon_mk_int(other + (int64_t)amount), 0};
  quon_apply(write, 3, new_to);
  if (have < (int64_t)amount) rt_raise_error(R, "insufficient funds");
  rt_word new_from[3] = {a0, quon_mk_int(have - (int64_t)amount), 0};
  quon_apply(write, 3, new_from);
  return quon_value(P, "Quon.Tuple", "()");
}
QN_FUN_VALUE(static, transfer, transfer_code, "main:Main.transfer", "ppwv", 4, RT_F_TOKEN);

static rt_word new_tvar(int64_t balance) {
  rt_word v = quon_mk_int(balance);
  rt_word stm = quon_apply(quon_value(P, W, "newTVar#"), 1, &v); /* a transaction */
  return run(quon_apply(quon_value(P, W, "atomically#"), 1, &stm));
}

static void show(rt_word a, rt_word b) {
  rt_word read = quon_value(P, W, "readTVarIO#");
  printf("balances: %lld and %lld\n", (long long)quon_int(run(quon_apply(read, 1, &a))),
         (long long)quon_int(run(quon_apply(read, 1, &b))));
}

int main(void) {
  quon_init();
  rt_word a = new_tvar(100), b = new_tvar(0);
  rt_word amounts[2] = {30, 500};
  for (int k = 0; k < 2; k++) {
    rt_word args[3] = {a, b, amounts[k]};
    rt_word stm = quon_apply(QN_REF(transfer), 3, args); /* missing the token */
    rt_word io = quon_apply(quon_value(P, W, "atomically#"), 1, &stm);
    rt_word result, exc;
    if (quon_run(io, &result, &exc) == 0)
      printf("moved %llu\n", (unsigned long long)amounts[k]);
    else
      printf("moving %llu raised: %s\n", (unsigned long long)amounts[k], quon_exception_text(exc));
    show(a, b);
  }
  return 0;
}
