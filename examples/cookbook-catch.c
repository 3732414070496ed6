/* Cookbook: catching what the calls of a C function raise. */
#include "common.h"
#include "quon/packages.h"

/* The sum of a list of Int; a reader raises at an element of another type. */
struct sum {
  rt_word list;  /* in main's frame, where the collector sees it */
  int64_t total;
};
static void sum_ints(void *data) {
  struct sum *s = data;
  for (rt_word l = s->list; quon_is_cons(l); l = quon_tail(l)) s->total += quon_int(quon_head(l));
}

/* Misuses of the readers, one each. */
static void int_of_char(void *data) {
  (void)data;
  quon_int(quon_mk_char('x'));
}
static void head_of_nil(void *data) {
  (void)data;
  quon_head(quon_nil());
}
static void bool_of_int(void *data) {
  (void)data;
  quon_is_true(quon_mk_int(1));
}
static void suspend_nothing(void *data) {
  (void)data;
  quon_suspend(quon_value(QUON_PKG_QUON_PRIM, "Quon.Types", "absent"), 0, NULL);
}
static void divide_by_zero(void *data) {
  (void)data;
  quon_eval(quon_value(QUON_PKG_QUON_PRIM, "Quon.Prim.Exception", "raiseDivZero"));
}

int main(void) {
  quon_init();
  rt_word exc;
  struct sum ints = {quon_cons(quon_mk_int(1), quon_cons(quon_mk_int(2), quon_nil())), 0};
  if (quon_catch(sum_ints, &ints, &exc) == 0) printf("sum: %lld\n", (long long)ints.total);
  struct sum mixed = {quon_cons(quon_mk_int(1), quon_cons(quon_mk_char('x'), quon_nil())), 0};
  if (quon_catch(sum_ints, &mixed, &exc) != 0)
    printf("caught after adding %lld: %s\n", (long long)mixed.total, quon_exception_text(exc));

  void (*misuses[])(void *) = {int_of_char, head_of_nil, bool_of_int, suspend_nothing, divide_by_zero};
  for (size_t k = 0; k < sizeof misuses / sizeof misuses[0]; k++)
    if (quon_catch(misuses[k], NULL, &exc) != 0) printf("caught: %s\n", quon_exception_text(exc));
  return 0;
}
