/* ombrel: the older big-integer interface over the big-number layer. */
#include "common.h"

static const char *const O = "ombrel-1.1-35f2", *const GI = "Quon.Integer.GMP.Internals";

/* An Integer of a machine word, and the machine value of a small one. */
static rt_word integer(rt_word w) { return call(quon_value("quon-bignum", "Quon.Bignum", "integerFromWord#"), 1, &w); }
static long long small(rt_word i) {
  return (long long)call(quon_value("quon-bignum", "Quon.Bignum", "integerToInt#"), 1, &i);
}

static long long op2(const char *name, rt_word a, rt_word b) {
  rt_word args[2] = {integer(a), integer(b)};
  return small(call(quon_value(O, GI, name), 2, args));
}

int main(void) {
  quon_init();
  printf("gcdInteger 84 36 = %lld\n", op2("gcdInteger", 84, 36));
  printf("lcmInteger 4 6 = %lld\n", op2("lcmInteger", 4, 6));
  printf("recipModInteger 3 7 = %lld\n", op2("recipModInteger", 3, 7));
  rt_word pm[3] = {integer(7), integer(123), integer(1000)};
  printf("powModInteger 7 123 1000 = %lld\n", small(call(quon_value(O, GI, "powModInteger"), 3, pm)));
  rt_word i = integer(12345);
  printf("sqrInteger 12345 = %lld\n", small(call(quon_value(O, GI, "sqrInteger"), 1, &i)));
  return 0;
}
