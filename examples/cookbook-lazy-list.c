/* Cookbook: the first n elements of a lazy list. */
#include "common.h"
#include "quon/packages.h"

static long cells_made;

/* from n: the list n, n+1, n+2, ... without end.  Each call makes one cell,
 * whose tail is this function (self) suspended on n + 1: the next cell is
 * made when something demands it, once. */
static RT_ENTRY(from_code) {
  (void)R, (void)a1, (void)a2, (void)a3;
  cells_made++;
  rt_word next = quon_mk_int(quon_int(a0) + 1);
  return quon_cons(a0, quon_suspend(self, 1, &next));
}
QN_FUN_VALUE(static, from, from_code, "main:Main.from", "p", 1, 0);

/* Prints the first n elements of a list of Int (all of a shorter one). */
static void print_first(size_t n, rt_word list) {
  for (size_t k = 0; k < n && quon_is_cons(list); k++, list = quon_tail(list))
    printf("%lld ", (long long)quon_int(quon_head(list)));
  printf("(%ld cells made so far)\n", cells_made);
}

int main(void) {
  quon_init();
  rt_word one = quon_mk_int(1);
  rt_word naturals = quon_suspend(QN_REF(from), 1, &one); /* nothing made yet */
  printf("%ld cells made so far\n", cells_made);
  print_first(5, naturals);
  print_first(10, naturals); /* the first five again, then five more */
  print_first(3, naturals);  /* all made already */

  /* Library code takes the list as lazily: [-2, -1, 0] ++ naturals. */
  rt_word front = quon_cons(quon_mk_int(-2), quon_cons(quon_mk_int(-1), quon_cons(quon_mk_int(0), quon_nil())));
  rt_word both[2] = {front, naturals};
  print_first(15, quon_suspend(quon_value(QUON_PKG_QUON_INTERNAL, "Quon.Internal.List", "++"), 2, both));
  return 0;
}
