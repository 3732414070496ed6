/* A tour of what a program can do with the libraries, through the plain C
 * interface of include/quon/abi.h. */
#include <stdio.h>

#include "quon/abi.h"

static const char *const P = "quon-prim";

int main(void) {
  quon_init();
  printf("== runtime\n");

  /* A suspended computation: I# applied to 41, not run until demanded. */
  rt_word boxI = quon_value(P, "Quon.Types", "I#");
  rt_word n = 41;
  rt_word later = quon_suspend(boxI, 1, &n);
  printf("built a suspended computation; evaluated it: %lld\n", (long long)quon_int(later));

  /* Applying a function value: the list constructor, to a head and a tail. */
  rt_word cons = quon_value(P, "Quon.Types", ":");
  rt_word list = quon_nil();
  for (int k = 3; k >= 1; k--) {
    rt_word args[2] = {quon_mk_int(k), list};
    list = quon_apply(cons, 2, args);
  }
  printf("applied (:) three times: [");
  for (rt_word l = list; quon_is_cons(l); l = quon_tail(l))
    printf("%lld%s", (long long)quon_int(quon_head(l)), quon_is_cons(quon_tail(l)) ? "," : "");
  printf("]\n");

  /* Raising and catching: applying a list cell as if it were a function. */
  rt_word bad = quon_suspend(list, 1, &n);
  rt_word value, exc;
  if (quon_try(bad, &value, &exc))
    printf("raised and caught: %s\n", quon_exception_text(exc));

  printf("== tuples and arithmetic exceptions\n");

  /* A pair built by the constructor function of (,), then taken apart:
   * evaluated, its two fields read in order. */
  rt_word pair_con = quon_value(P, "Quon.Tuple", "(,)");
  rt_word fields[2] = {quon_mk_int(6), quon_mk_char('x')};
  rt_word pair = quon_eval(quon_apply(pair_con, 2, fields));
  printf("built a pair and took it apart: (%lld, '%c')\n",
         (long long)quon_int(rt_field(pair, 0)), (char)quon_char(rt_field(pair, 1)));

  /* raiseDivZero is a constant whose evaluation raises divide-by-zero. */
  rt_word divZero = quon_value(P, "Quon.Prim.Exception", "raiseDivZero");
  if (quon_try(divZero, &value, &exc))
    printf("evaluated raiseDivZero and caught: %s\n", quon_exception_text(exc));
  return 0;
}
