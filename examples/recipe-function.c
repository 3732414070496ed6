/* Recipe: a C function as a function value.
 *
 * Code of the uniform type (RT_ENTRY) and QN_FUN_VALUE (quon/export.h:
 * the static descriptor, with name, argument kinds, arity and flags, and
 * the static function value) make a function value like any library's,
 * referenced with QN_REF.  Its arguments
 * arrive in a0..a3 (beyond the fourth in R->args[4..]); applied to fewer
 * arguments than its arity it becomes a partial application, which is how
 * a function value carries data of its own: here a word argument saying
 * whether to answer the negation.  Library code applies it as it applies
 * its own functions: here it is the == and /= of an Eq record for Char,
 * which the list instance Eq@[] uses to compare strings. */
#include <ctype.h>

#include "common.h"

static const char *const P = "quon-prim";

/* Two Char equal but for case (a1, a2), or, if a0 is 1, not so. */
static RT_ENTRY(char_eq_code) {
  (void)R, (void)self, (void)a3;
  int same = tolower((int)quon_char(a1)) == tolower((int)quon_char(a2));
  return quon_bool(same != (int)a0);
}
QN_FUN_VALUE(static, char_eq, char_eq_code, "main:Main.charEq", "wpp", 3, 0);

int main(void) {
  quon_init();
  rt_word f = QN_REF(char_eq);
  rt_word no = 0, yes = 1;
  rt_word methods[2] = {quon_apply(f, 1, &no), quon_apply(f, 1, &yes)}; /* ==, /= */
  rt_word eq_char = quon_apply(quon_value(P, "Quon.Classes", "C:Eq"), 2, methods);
  rt_word eq_string = quon_apply(quon_value(P, "Quon.Classes", "Eq@[]"), 1, &eq_char);
  rt_word eq = quon_apply(quon_value(P, "Quon.Classes", "=="), 1, &eq_string);

  const char *pairs[][2] = {{"Hello", "hELLO"}, {"Hello", "Help"}};
  for (int k = 0; k < 2; k++) {
    rt_word args[2] = {string(pairs[k][0]), string(pairs[k][1])};
    printf("\"%s\" == \"%s\" ignoring case: %s\n", pairs[k][0], pairs[k][1],
           quon_is_true(quon_apply(eq, 2, args)) ? "True" : "False");
  }
  return 0;
}
