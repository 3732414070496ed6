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

#include "quon/rt.h"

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
