/* A tour of what a program can do with the libraries, through the plain C
 * interface of include/quon/abi.h. */
#include <stdio.h>
#include <string.h>

#include "quon/abi.h"

static const char *const P = "quon-prim";

/* Compares two Int the way compiled code does: the compare selector takes
 * the method out of the static Ord record of Int, and the method is applied
 * to the two boxes.  Prints the Ordering it answers. */
static void compare_ints(long long a, long long b) {
  rt_word ord_int = quon_value(P, "Quon.Classes", "Ord@Int");
  rt_word compare = quon_value(P, "Quon.Classes", "compare");
  rt_word method = quon_apply(compare, 1, &ord_int);
  rt_word xy[2] = {quon_mk_int(a), quon_mk_int(b)};
  rt_word r = quon_eval(quon_apply(method, 2, xy));
  const char *name = strrchr(rt_info_ref(r)->name, '.') + 1; /* "quon-prim:Quon.Types.LT" */
  printf("compare %lld %lld through the Ord record of Int: %s\n", a, b, name);
}

/* The road of one call: two pairs of Int compared with compare.  The pair
 * instance function builds the pair's Ord record from the Ord record of Int
 * for each field, evaluating nothing; the compare selector takes the
 * record's compare field, evaluated; the pair method it yields compares the
 * first components, and only on EQ the second ones. */
static void compare_pairs(long long a1, long long a2, long long b1, long long b2) {
  rt_word ord_int = quon_value(P, "Quon.Classes", "Ord@Int");
  rt_word components[2] = {ord_int, ord_int};
  rt_word ord_pair = quon_apply(quon_value(P, "Quon.Classes", "Ord@(,)"), 2, components);
  rt_word compare = quon_value(P, "Quon.Classes", "compare");
  rt_word method = quon_apply(compare, 1, &ord_pair);
  rt_word pair_con = quon_value(P, "Quon.Tuple", "(,)");
  rt_word xs[2] = {quon_mk_int(a1), quon_mk_int(a2)}, ys[2] = {quon_mk_int(b1), quon_mk_int(b2)};
  rt_word xy[2] = {quon_apply(pair_con, 2, xs), quon_apply(pair_con, 2, ys)};
  rt_word r = quon_eval(quon_apply(method, 2, xy));
  const char *name = strrchr(rt_info_ref(r)->name, '.') + 1;
  printf("compare (%lld, %lld) (%lld, %lld) through the Ord record of pairs of Int: %s\n", a1, a2,
         b1, b2, name);
}

/* The second road: a list of Int forced completely with force.  The record
 * for [Int] is the list instance applied to the record of Int (a one-method
 * class: the record is the rnf function itself); the list walk evaluates
 * each cell and each element to its I# box; force returns the same list. */
static void force_ints(void) {
  const char *const N = "nulva-1.5.1.0-69aa";
  rt_word boxI = quon_value(P, "Quon.Types", "I#");
  rt_word list = quon_nil();
  for (rt_word k = 5; k >= 1; k--) list = quon_cons(quon_suspend(boxI, 1, &k), list);
  rt_word nf_int = quon_value(N, "Control.Nulva", "NFData@Int");
  rt_word nf_ints = quon_apply(quon_value(N, "Control.Nulva", "NFData@[]"), 1, &nf_int);
  rt_word args[2] = {nf_ints, list};
  rt_word forced = quon_eval(quon_apply(quon_value(N, "Control.Nulva", "force"), 2, args));
  printf("force returned %s list: [", rt_obj_of(forced) == rt_obj_of(list) ? "the same" : "another");
  for (rt_word l = forced; quon_is_cons(l); l = quon_tail(l)) {
    rt_word h = rt_field(l, 0);
    printf("%lld%s%s", (long long)quon_int(h), rt_info_ref(h)->kind == RT_IND ? "" : "?",
           quon_is_cons(quon_tail(l)) ? "," : "");
  }
  printf("], every element evaluated\n");
  /* A failing element (raiseDivZero): its failure reaches the caller. */
  rt_word div_zero = quon_value(P, "Quon.Prim.Exception", "raiseDivZero");
  rt_word bad = quon_cons(quon_mk_int(1), quon_cons(div_zero, quon_nil()));
  rt_word bad_args[2] = {nf_ints, bad};
  rt_word value, exc;
  if (quon_try(quon_suspend(quon_value(N, "Control.Nulva", "force"), 2, bad_args), &value, &exc))
    printf("forcing a list with a failing element raised: %s\n", quon_exception_text(exc));
}

/* Prints a character list. */
static void print_string(rt_word s) {
  for (rt_word l = s; quon_is_cons(l); l = quon_tail(l)) putchar((int)quon_char(quon_head(l)));
}

/* The error class in IO.  The static MonadError record of IO: throwError
 * raises an IOException through the base layer's ioError, carrying the
 * call stack of the class module; catchError hands an IOException to the
 * handler, and lets any other exception go on, the same object, without
 * running the handler.  The handler here is return of IO: it yields the
 * caught IOException. */
static void io_errors(void) {
  const char *const B = "brevon-2.3.1-aaec", *const E = "Control.Monad.Error.Class";
  rt_word d = quon_value(B, E, "MonadError@IO");
  rt_word throw_error = quon_apply(quon_value(B, E, "throwError"), 1, &d);
  rt_word catch_error = quon_apply(quon_value(B, E, "catchError"), 1, &d);
  rt_word monad_io = quon_eval(quon_value("quon-internal", "Quon.Internal.IO", "Monad@IO"));
  rt_word return_io = rt_field(monad_io, 3); /* Applicative, >>=, >>, return */

  static const char message[] = "disk full";
  rt_word text = quon_nil();
  for (size_t k = sizeof message - 1; k-- > 0;) text = quon_cons(quon_mk_char((uint8_t)message[k]), text);
  rt_word io_exc = quon_apply(quon_value("quon-internal", "Quon.Internal.Exception", "userError"), 1, &text);
  rt_word thrown = quon_apply(throw_error, 1, &io_exc);
  rt_word value, exc;
  if (quon_run(thrown, &value, &exc))
    printf("throwError raised: %s\n", quon_exception_text(exc));

  rt_word caught_args[2] = {thrown, return_io};
  if (quon_run(quon_apply(catch_error, 2, caught_args), &value, &exc) == 0) {
    printf("catchError handed the handler the IOException \"");
    print_string(rt_field(quon_eval(value), 0));
    printf("\"\n");
  }

  rt_word div_zero = RT_EXC(rt_exc_divzero);
  rt_word raising = quon_apply(quon_value(P, "Quon.PrimopWrappers", "raiseIO#"), 1, &div_zero);
  rt_word other_args[2] = {raising, return_io};
  if (quon_run(quon_apply(catch_error, 2, other_args), &value, &exc))
    printf("catchError let %s go on: %s\n", rt_obj_of(exc) == &rt_exc_divzero ? "the same exception" : "another exception",
           quon_exception_text(exc));
}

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

  printf("== equality and ordering\n");
  compare_ints(3, 7);
  compare_ints(-2, -2);
  compare_ints(9223372036854775807LL, -1);
  compare_pairs(1, 5, 1, 3);
  compare_pairs(1, 5, 2, 0);
  compare_pairs(-4, 7, -4, 7);

  printf("== deep evaluation\n");
  force_ints();

  printf("== errors in IO\n");
  io_errors();
  return 0;
}
