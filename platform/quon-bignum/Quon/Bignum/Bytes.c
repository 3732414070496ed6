/* Quon.Bignum: byte images of numbers (quon/bignum.h, "Byte images"). */
#include "Limbs.h"
#include "quon/rt/bytearray.h"

/* Limbs are stored least significant byte first, so the little-endian
 * image of a number is the beginning of its limbs' bytes. */
_Static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian limbs");

static rt_word from_bytes(rt_regs *R, const uint8_t *src, size_t n, int big_endian) {
  size_t m = n / 8 + (n % 8 != 0);
  rt_word r = qb_new(R, m);
  uint8_t *d = rt_bytearray_data(r);
  if (big_endian)
    for (size_t k = 0; k < n; k++) d[k] = src[n - 1 - k];
  else
    memcpy(d, src, n);
  memset(d + n, 0, m * 8 - n);
  return qb_done(r, m);
}

/* Writes x's image; returns its length. */
static size_t to_bytes(nat x, uint8_t *dst, int big_endian) {
  if (x.n == 0) return 0;
  size_t len = (x.n - 1) * 8 + (size_t)(8 - __builtin_clzll(x.p[x.n - 1]) / 8);
  const uint8_t *s = (const uint8_t *)x.p;
  if (big_endian)
    for (size_t k = 0; k < len; k++) dst[k] = s[len - 1 - k];
  else
    memcpy(dst, s, len);
  return len;
}

static const uint8_t *addr(rt_word a) { return (const uint8_t *)a; }

/* ---- BigNat# */

RT_ENTRY(bigNatFromAddrLEH_fn) {
  return from_bytes(R, addr(a1), a0, 0);
}
RT_ENTRY(bigNatFromAddrBEH_fn) {
  return from_bytes(R, addr(a1), a0, 1);
}

RT_ENTRY(bigNatToAddrLEH_fn) {
  return to_bytes(qb_nat(a0), (uint8_t *)a1, 0);
}
RT_ENTRY(bigNatToAddrBEH_fn) {
  return to_bytes(qb_nat(a0), (uint8_t *)a1, 1);
}

RT_ENTRY(bigNatFromByteArrayLEH_fn) {
  return from_bytes(R, rt_bytearray_data(a1) + a2, a0, 0);
}
RT_ENTRY(bigNatFromByteArrayBEH_fn) {
  return from_bytes(R, rt_bytearray_data(a1) + a2, a0, 1);
}

RT_ENTRY(bigNatToMutableByteArrayLEH_fn) {
  return to_bytes(qb_nat(a0), rt_bytearray_data(a1) + a2, 0);
}
RT_ENTRY(bigNatToMutableByteArrayBEH_fn) {
  return to_bytes(qb_nat(a0), rt_bytearray_data(a1) + a2, 1);
}

/* ---- Integer: the magnitude's image; the flag selects the byte order. */

RT_ENTRY(integerFromAddrH_fn) {
  return qb_integer_bn(R, 1, from_bytes(R, addr(a1), a0, a2 != 0));
}

static size_t integer_to_bytes(rt_regs *R, rt_word integer, uint8_t *dst, rt_word flag) {
  view v;
  qb_view_integer(R, &v, integer);
  size_t n = mpz_size(v.z);
  return to_bytes((nat){mpz_limbs_read(v.z), n}, dst, flag != 0);
}

RT_ENTRY(integerToAddrH_fn) {
  return integer_to_bytes(R, a0, (uint8_t *)a1, a2);
}

RT_ENTRY(integerToMutableByteArrayH_fn) {
  return integer_to_bytes(R, a0, rt_bytearray_data(a1) + a2, a3);
}
