/* quon-experimental: arithmetic on type-level naturals at run time, and the
 * runtime's user profiling era. */
#include "common.h"

static const char *const X = "quon-experimental-0.1.0.0-b6d2";

static rt_word bignum(const char *name) { return quon_value("quon-bignum", "Quon.Bignum", name); }
/* A Natural of a machine word, and the machine value of a small one. */
static rt_word natural(rt_word w) {
  rt_word i = call(bignum("integerFromWord#"), 1, &w);
  return call(bignum("integerToNatural"), 1, &i);
}
static long long small(rt_word n) {
  rt_word i = call(bignum("integerFromNatural"), 1, &n);
  return (long long)call(bignum("integerToInt#"), 1, &i);
}

static long long nat2(const char *name, rt_word a, rt_word b) {
  rt_word args[2] = {natural(a), natural(b)};
  return small(call(quon_value(X, "Quon.TypeNats.Experimental", name), 2, args));
}

int main(void) {
  quon_init();
  printf("plusSNat 20 22 = %lld\n", nat2("plusSNat", 20, 22));
  printf("timesSNat 6 7 = %lld\n", nat2("timesSNat", 6, 7));
  printf("powerSNat 3 13 = %lld\n", nat2("powerSNat", 3, 13));
  /* An operation that holds only under a condition takes its evidence
   * first; it is never looked at. */
  rt_word log_args[2] = {0, natural(1024)};
  printf("log2SNat 1024 = %lld\n", small(call(quon_value(X, "Quon.TypeNats.Experimental", "log2SNat"), 2, log_args)));

  rt_word to_char = quon_value(X, "Quon.TypeLits.Experimental", "sNatToSChar");
  rt_word a_args[2] = {0, natural(0x41)};
  printf("sNatToSChar 65 = '%c'\n", (char)quon_char(call(to_char, 2, a_args)));
  rt_word bad_args[2] = {0, natural(0x110000)};
  rt_word value, exc;
  if (quon_try(quon_suspend(to_char, 2, bad_args), &value, &exc))
    printf("sNatToSChar 1114112 raised: %s\n", quon_exception_text(exc));

  const char *const E = "Quon.Profiling.Eras";
  rt_word era = quon_mk_word(5);
  run(call(quon_value(X, E, "setUserEra"), 1, &era));
  rt_word step = quon_mk_word(2);
  printf("user era set to 5, advanced by 2: %llu\n",
         (unsigned long long)quon_word(run(call(quon_value(X, E, "incrementUserEra"), 1, &step))));
  printf("getUserEra: %llu\n", (unsigned long long)quon_word(run(quon_value(X, E, "getUserEra"))));
  return 0;
}
