/*
 * quon/nusk.h -- quon-prim's native support functions.
 *
 * Plain C functions with the platform's ordinary calling convention, for the
 * machine operations that compiled code and the primitive-operation
 * wrappers perform out of line.  They take and return machine values and
 * addresses only: they allocate nothing, never call into the runtime, keep
 * no state and never fail.  They run on the baseline x86-64 instruction set
 * (no population-count, bit-deposit or bit-extract instruction).
 *
 * Widths.  A function with suffix n (8, 16, 32, 64) looks at the low n bits
 * of its value arguments and ignores the rest, except where noted.  Results
 * are full words, zero-extended from n bits, except:
 *   - nusk_bswap16/32 and nusk_bitrev16/32 return a 16-/32-bit value: only
 *     the low 16 (32) bits of the result register are defined, and a caller
 *     that needs a word clears the rest itself;
 *   - nusk_pdep8/16/32 and nusk_pext8/16/32 are the 64-bit operations
 *     themselves: they narrow neither their operands nor their result.
 *
 * Atomics.  x is the address of an n-bit location, passed as a word; it must
 * be valid for an n-bit access (nothing is checked).  Every operation is
 * sequentially consistent: read-modify-write, compare-and-swap and exchange
 * use locked instructions, the atomic write is an exchange (a full barrier),
 * the atomic read a plain load.  Only the low n bits of a value argument are
 * stored; values read are returned zero-extended.
 *   nusk_atomic_<op>n(x, val)  replaces v by v <op> val; returns the old v.
 *                              add and sub are one locked fetch-and-add; and,
 *                              nand (NOT (v AND val)), or and xor are lock-free
 *                              compare-and-swap loops.
 *   nusk_cmpxchgn(x, old, new) stores new if the location equals old (low n
 *                              bits only); returns the value compared against,
 *                              which equals old's low n bits on success.
 *   nusk_xchgn(x, val)         stores val; returns the previous value.
 */
#ifndef QUON_NUSK_H
#define QUON_NUSK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
/* quon-prim is built with hidden visibility: these are its C functions. */
#pragma GCC visibility push(default)

#define NUSK_ATOMIC_DECLS(n)                                                    \
  uint64_t nusk_atomic_add##n(uint64_t x, uint64_t val);                        \
  uint64_t nusk_atomic_sub##n(uint64_t x, uint64_t val);                        \
  uint64_t nusk_atomic_and##n(uint64_t x, uint64_t val);                        \
  uint64_t nusk_atomic_nand##n(uint64_t x, uint64_t val);                       \
  uint64_t nusk_atomic_or##n(uint64_t x, uint64_t val);                         \
  uint64_t nusk_atomic_xor##n(uint64_t x, uint64_t val);                        \
  uint64_t nusk_cmpxchg##n(uint64_t x, uint64_t old, uint64_t new_);            \
  uint64_t nusk_xchg##n(uint64_t x, uint64_t val);                              \
  uint64_t nusk_atomicread##n(uint64_t x);                                      \
  void nusk_atomicwrite##n(uint64_t x, uint64_t val);
NUSK_ATOMIC_DECLS(8)
NUSK_ATOMIC_DECLS(16)
NUSK_ATOMIC_DECLS(32)
NUSK_ATOMIC_DECLS(64)
#undef NUSK_ATOMIC_DECLS

/* Byte swap: the bytes in reverse order. */
uint16_t nusk_bswap16(uint16_t x);
uint32_t nusk_bswap32(uint32_t x);
uint64_t nusk_bswap64(uint64_t x);

/* Bit reversal: bit i becomes bit n-1-i.  nusk_bitrev8 reads the low byte of
 * a word and returns a word with bits 8..63 clear. */
uint64_t nusk_bitrev8(uint64_t x);
uint16_t nusk_bitrev16(uint16_t x);
uint32_t nusk_bitrev32(uint32_t x);
uint64_t nusk_bitrev64(uint64_t x);

/* Zero bits above the highest (clz) or below the lowest (ctz) set bit of the
 * low n bits of x; n when those bits are all zero. */
uint64_t nusk_clz8(uint64_t x);
uint64_t nusk_clz16(uint64_t x);
uint64_t nusk_clz32(uint64_t x);
uint64_t nusk_clz64(uint64_t x);
uint64_t nusk_ctz8(uint64_t x);
uint64_t nusk_ctz16(uint64_t x);
uint64_t nusk_ctz32(uint64_t x);
uint64_t nusk_ctz64(uint64_t x);

/* Set bits among the low n bits of x; nusk_popcnt counts all 64. */
uint64_t nusk_popcnt8(uint64_t x);
uint64_t nusk_popcnt16(uint64_t x);
uint64_t nusk_popcnt32(uint64_t x);
uint64_t nusk_popcnt64(uint64_t x);
uint64_t nusk_popcnt(uint64_t x);

/* Bit deposit: the k-th lowest set bit of mask receives bit k of src.
 * Bit extract: the bits of src under mask, packed from bit 0 upward.
 * Every width is the 64-bit operation. */
uint64_t nusk_pdep8(uint64_t src, uint64_t mask);
uint64_t nusk_pdep16(uint64_t src, uint64_t mask);
uint64_t nusk_pdep32(uint64_t src, uint64_t mask);
uint64_t nusk_pdep64(uint64_t src, uint64_t mask);
uint64_t nusk_pext8(uint64_t src, uint64_t mask);
uint64_t nusk_pext16(uint64_t src, uint64_t mask);
uint64_t nusk_pext32(uint64_t src, uint64_t mask);
uint64_t nusk_pext64(uint64_t src, uint64_t mask);

/* An unsigned word rounded once to single / double precision under the
 * current rounding mode. */
float nusk_word2float32(uint64_t x);
double nusk_word2float64(uint64_t x);

/* 0 when a and b (signed) both lie in -2147483647..2147483647, so that
 * a * b certainly fits in 64 bits; 1 otherwise (the product may overflow). */
uint64_t nusk_mulIntMayOflo(int64_t a, int64_t b);

/* The NUL-terminated string s and a newline, on standard output (puts) or
 * standard error (fprintf "%s\n").  The outcome of the write is ignored. */
void debugLn(const char *s);
void debugErrLn(const char *s);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
