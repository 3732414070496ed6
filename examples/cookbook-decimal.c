/* Cookbook: printing an Integer in decimal. */
#include "common.h"
#include "quon/packages.h"

static const char *const B = QUON_PKG_QUON_BIGNUM, *const M = "Quon.Bignum";

static rt_word bignum(const char *name, size_t n, const rt_word *args) {
  return call(quon_value(B, M, name), n, args);
}

/* Whether an Integer is negative: a small one (IS) holds an Int#, a large
 * one is IP (positive) or IN (negative) around its magnitude. */
static int negative(rt_word integer) {
  rt_word v = quon_eval(integer);
  if (rt_info_ref(v) == quon_lookup(B, M, "IS", "con")) return (int64_t)rt_field(v, 0) < 0;
  return rt_info_ref(v) == quon_lookup(B, M, "IN", "con");
}

/* Prints an Integer in decimal: its magnitude's bytes, most significant
 * first (integerToAddr#, flag 1), turned into base-10^9 digits. */
static void print_integer(rt_word integer) {
  rt_word base256[2] = {256, integer};
  size_t n = (size_t)bignum("integerSizeInBase#", 2, base256);
  unsigned char *bytes = malloc(n + 1);
  rt_word to_addr[3] = {integer, (rt_word)bytes, 1};
  size_t written = (size_t)run(bignum("integerToAddr#", 3, to_addr));
  uint32_t *digits = malloc((8 * n / 29 + 1) * sizeof *digits); /* a digit holds over 29 bits */
  size_t count = 0;
  for (size_t k = 0; k < written; k++) {
    uint64_t carry = bytes[k];
    for (size_t d = 0; d < count; d++) {
      uint64_t x = (uint64_t)digits[d] * 256 + carry;
      digits[d] = (uint32_t)(x % 1000000000);
      carry = x / 1000000000;
    }
    if (carry) digits[count++] = (uint32_t)carry;
  }
  printf("%s%u", negative(integer) ? "-" : "", count ? digits[count - 1] : 0);
  for (size_t d = count > 0 ? count - 1 : 0; d-- > 0;) printf("%09u", digits[d]);
  printf("\n");
  free(digits);
  free(bytes);
}

int main(void) {
  quon_init();
  rt_word two32 = (rt_word)1 << 32;
  rt_word x = bignum("integerFromWord#", 1, &two32);
  rt_word x64 = bignum("integerSqr", 1, &x);
  rt_word x128 = bignum("integerSqr", 1, &x64); /* 2^128 */
  rt_word zero = 0, one = 1, fortytwo = 42;
  rt_word minus[2] = {bignum("integerFromWord#", 1, &zero), x128};
  rt_word below[2] = {bignum("integerSub", 2, minus), bignum("integerFromWord#", 1, &one)};

  print_integer(bignum("integerFromWord#", 1, &zero));
  print_integer(bignum("integerFromWordNeg#", 1, &fortytwo));
  print_integer(x64);
  print_integer(x128);
  print_integer(bignum("integerSub", 2, below)); /* -2^128 - 1 */
  return 0;
}
