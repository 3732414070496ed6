// Helpers for the bodies of the inline wrappers of Quon.PrimopWrappers.
//
// The bodies are short C++ expressions written in tools/primops.tsv; the
// generated module includes this header and nothing else of ours.  Word
// arguments arrive as uint64_t, Float# as float and Double# as double.
//
// Everything here is defined for every input (no undefined behaviour in
// C++): float-to-integer and double-to-float conversions go through the
// SSE2 instructions, whose out-of-range results are fixed, and shift counts
// are masked to 0..63 as the shift instruction masks them anyway.
#pragma once

#include <emmintrin.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <tuple>
#include <type_traits>

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/eval.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/services.h"

namespace pw {

using u64 = uint64_t;
using i64 = int64_t;

// An Int# view of a word.
inline i64 I(u64 x) { return static_cast<i64>(x); }
// A shift count as the processor takes it.
inline unsigned sh(u64 n) { return static_cast<unsigned>(n & 63); }
// Several results, in order.
template <class... T>
std::tuple<T...> res(T... v) { return std::tuple<T...>(v...); }

// ------------------------------------------------------------ Int#, Word#

// Signed overflow of x + y and x - y, from the sign bits of the operands and
// the wrapped result.
inline std::tuple<u64, u64> add_int_c(u64 x, u64 y) {
  u64 r = x + y;
  return {r, ((x ^ r) & (y ^ r)) >> 63};
}
inline std::tuple<u64, u64> sub_int_c(u64 x, u64 y) {
  u64 r = x - y;
  return {r, ((x ^ y) & (x ^ r)) >> 63};
}

// One widening multiplication gives both halves.
inline std::tuple<u64, u64> times_word2(u64 x, u64 y) {
  unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
  return {static_cast<u64>(p >> 64), static_cast<u64>(p)};
}
// (needs-high-word flag, high word, low word) of the signed product.
inline std::tuple<u64, u64, u64> times_int2(u64 x, u64 y) {
  __int128 p = static_cast<__int128>(I(x)) * I(y);
  u64 lo = static_cast<u64>(p), hi = static_cast<u64>(p >> 64);
  return {hi != static_cast<u64>(I(lo) >> 63), hi, lo};
}
// Zero exactly when the signed product fits in a word: the sign extension of
// the low word minus the high word.
inline u64 mul_int_may_oflo(u64 x, u64 y) {
  __int128 p = static_cast<__int128>(I(x)) * I(y);
  u64 lo = static_cast<u64>(p), hi = static_cast<u64>(p >> 64);
  return static_cast<u64>(I(lo) >> 63) - hi;
}
// (h * 2^64 + l) divided by d in one division instruction; h < d is the
// caller's promise (otherwise the instruction faults).
inline std::tuple<u64, u64> quot_rem_word2(u64 h, u64 l, u64 d) {
  u64 q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(l), "d"(h), "rm"(d) : "cc");
  return {q, r};
}

// ------------------------------------------------------------------- bits

// Leading and trailing zeros of the low n bits of x; n for an empty field.
inline u64 clz_field(u64 x, unsigned n) {
  u64 f = n == 64 ? x : x & ((u64{1} << n) - 1);
  return f ? static_cast<u64>(__builtin_clzll(f)) - (64 - n) : n;
}
inline u64 ctz_field(u64 x, unsigned n) {
  u64 f = n == 64 ? x : x & ((u64{1} << n) - 1);
  return f ? static_cast<u64>(__builtin_ctzll(f)) : n;
}

// ---------------------------------------------------------- floating point

inline u64 double_bits(double d) { u64 w; memcpy(&w, &d, 8); return w; }
inline double bits_double(u64 w) { double d; memcpy(&d, &w, 8); return d; }
inline uint32_t float_bits(float f) { uint32_t w; memcpy(&w, &f, 4); return w; }
inline float bits_float(u64 w) { uint32_t u = static_cast<uint32_t>(w); float f; memcpy(&f, &u, 4); return f; }

// The sign bit flipped or cleared, nothing else touched (NaN payloads kept).
inline double flip_sign(double d) { return bits_double(double_bits(d) ^ (u64{1} << 63)); }
inline float flip_sign(float f) { return bits_float(float_bits(f) ^ (uint32_t{1} << 31)); }
inline double clear_sign(double d) { return bits_double(double_bits(d) & ~(u64{1} << 63)); }
inline float clear_sign(float f) { return bits_float(float_bits(f) & ~(uint32_t{1} << 31)); }

// Truncation toward zero; NaN, infinities and out-of-range values give the
// minimum Int#, which is what the truncating conversion instruction yields.
inline u64 trunc_to_int(double d) { return static_cast<u64>(_mm_cvttsd_si64(_mm_set_sd(d))); }
inline u64 trunc_to_int(float f) { return static_cast<u64>(_mm_cvttss_si64(_mm_set_ss(f))); }
// Rounding to single precision by the conversion instruction: overflow gives
// an infinity, which a C++ cast does not promise.
inline float narrow_to_float(double d) { return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(d))); }
// The correctly rounded square root instruction; no library call, no errno.
inline double sqrt_inline(double d) { return _mm_cvtsd_f64(_mm_sqrt_pd(_mm_set_sd(d))); }
inline float sqrt_inline(float f) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(f))); }

// ---------------------------------------------------- arrays of references

// Inline array writes: the write protocol of quon/rt/array.h.
inline void write_array(rt_regs *R, u64 a, u64 i, u64 x) { rt_array_store(R, a, i, x); }
inline void put(rt_word *w, rt_word v) { rt_array_put_(w, v); }
// Mutable variables: the descriptor is tested before the new value goes in
// (quon/rt/mutvar.h, the write rule), and only a variable found clean
// reports the value the store replaced.
inline u64 read_mutvar(u64 v) { return rt_mutvar_of(v)->value; }
inline void write_mutvar(rt_regs *R, u64 v, u64 x) { rt_mutvar_write(R, v, x); }
inline u64 swap_mutvar(rt_regs *R, u64 v, u64 x) {
  const bool clean = rt_mutvar_clean(v);
  u64 previous = __atomic_exchange_n(&rt_mutvar_of(v)->value, x, __ATOMIC_SEQ_CST);
  if (__builtin_expect(clean, 0)) dirty_MUT_VAR(R, v, previous);
  return previous;
}

inline void write_small_array(rt_regs *R, u64 a, u64 i, u64 x) { rt_smallarray_store(R, a, i, x); }
// The unsafe freeze: the frozen-dirty descriptor, the same reference back.
inline u64 freeze_in_place(u64 a, const rt_info &frozen) {
  put(&rt_obj_of(a)->info, RT_DESC(frozen));
  return a;
}

// ------------------------------------------------------------- byte arrays

// Addresses are words: element addresses wrap modulo 2^64 like the index
// arithmetic that forms them.
inline void *at(u64 a) { return reinterpret_cast<void *>(a); }
inline u64 payload(u64 ba) { return reinterpret_cast<u64>(rt_bytearray_data(ba)); }

// One element of T's width at any address, aligned or not, in native byte
// order; the bits are moved unchanged (a signalling NaN stays one).
template <class T>
T ld(u64 a) {
  T v;
  memcpy(&v, at(a), sizeof v);
  return v;
}
template <class T>
void st(u64 a, T v) {
  memcpy(at(a), &v, sizeof v);
}

// The remainder by the division instruction, whose fault a zero divisor
// meets.
inline u64 rem_addr(u64 a, u64 d) { return std::get<1>(quot_rem_word2(0, a, d)); }

// ----------------------------------------------------------------- atomics

// Locations are aligned to their width (the caller's promise); every
// operation is sequentially consistent with the others.
template <class T>
T *loc(u64 a) { return reinterpret_cast<T *>(a); }
// An ordinary load; the store is followed by a full fence.
inline u64 atomic_read(u64 a) { return __atomic_load_n(loc<u64>(a), __ATOMIC_SEQ_CST); }
inline void atomic_write(u64 a, u64 v) {
  __atomic_store_n(loc<u64>(a), v, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
// A locked compare-and-exchange of T's width: the value found.
template <class T>
T cas(u64 a, u64 expected, u64 desired) {
  T found = static_cast<T>(expected);
  __atomic_compare_exchange_n(loc<T>(a), &found, static_cast<T>(desired), false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return found;
}
inline u64 exchange(u64 a, u64 v) { return __atomic_exchange_n(loc<u64>(a), v, __ATOMIC_SEQ_CST); }
inline u64 fetch_add(u64 a, u64 v) { return __atomic_fetch_add(loc<u64>(a), v, __ATOMIC_SEQ_CST); }
inline u64 fetch_sub(u64 a, u64 v) { return __atomic_fetch_sub(loc<u64>(a), v, __ATOMIC_SEQ_CST); }
// The bitwise forms retry a compare-and-exchange from an ordinary load
// until no other thread changed the location in between.
template <class Op>
u64 fetch_loop(u64 a, u64 v, Op op) {
  u64 *p = loc<u64>(a);
  u64 old = __atomic_load_n(p, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(p, &old, op(old, v), false, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline u64 fetch_and(u64 a, u64 v) { return fetch_loop(a, v, [](u64 o, u64 x) { return o & x; }); }
inline u64 fetch_nand(u64 a, u64 v) { return fetch_loop(a, v, [](u64 o, u64 x) { return ~(o & x); }); }
inline u64 fetch_or(u64 a, u64 v) { return fetch_loop(a, v, [](u64 o, u64 x) { return o | x; }); }
inline u64 fetch_xor(u64 a, u64 v) { return fetch_loop(a, v, [](u64 o, u64 x) { return o ^ x; }); }

// ------------------------------------------------ evaluation and prefetch

// The constructor tag of the evaluated value: from the tag bits, or for
// tag bits 7 of the large form from the descriptor's last field.
inline u64 data_to_tag_small(rt_regs *R, u64 x) { return (rt_ap_0_fast(R, x, 0, 0, 0, 0) & 7) - 1; }
inline u64 data_to_tag_large(rt_regs *R, u64 x) {
  rt_word r = rt_ap_0_fast(R, x, 0, 0, 0, 0);
  return (r & 7) == 7 ? rt_con_tag(r) : (r & 7) - 1;
}
// The cost-centre stack an object was created under (tag bits cleared).
inline u64 ccs_of(u64 x) { return rt_obj_of(x)->ccs; }

// One hint: locality 3 is prefetcht0, 2 prefetcht1, 1 prefetcht2, 0
// prefetchnta.
template <int Locality>
void prefetch(u64 a) {
  __builtin_prefetch(at(a), 0, Locality);
}

// ----------------------------------------------- results into machine words

template <class T>
  requires std::is_integral_v<T>
rt_word out_w(T v) { return static_cast<rt_word>(v); }
template <class T>
  requires std::is_same_v<T, float>
rt_word out_f(T v) { return rt_float_w(v); }
template <class T>
  requires std::is_same_v<T, double>
rt_word out_d(T v) { return rt_double_w(v); }

}  // namespace pw
