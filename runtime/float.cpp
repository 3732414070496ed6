// Decoding of floating-point values into an integer mantissa and a binary
// exponent.  docs/architecture.md lists the results; in short, a finite
// nonzero x is exactly sign * m * 2^e with the mantissa m normalised to the
// full precision of the type (2^52 <= m < 2^53, 2^23 <= m < 2^24), subnormal
// values included; zero gives mantissa 0 and exponent 0.
#include <cstdint>

#include "quon/rt/call.h"
#include "quon/rt/float.h"
#include "quon/rt/regs.h"

namespace {

struct Decoded {
  bool negative;
  uint64_t mantissa;
  int64_t exponent;
};

// bits: the value's pattern; fraction bits, exponent bits and bias of its
// format.  Infinities and NaNs decode their fields as if the exponent field
// were an ordinary one.
Decoded decode(uint64_t bits, unsigned frac, unsigned expbits, int bias) {
  const uint64_t fmask = (uint64_t{1} << frac) - 1;
  const unsigned field = static_cast<unsigned>(bits >> frac) & ((1u << expbits) - 1);
  Decoded d{((bits >> (frac + expbits)) & 1) != 0, bits & fmask, 0};
  if (field != 0) {
    d.mantissa |= uint64_t{1} << frac;
    d.exponent = static_cast<int64_t>(field) - bias - frac;
  } else if (d.mantissa != 0) {
    // Subnormal: shift the leading one up to the implicit bit's place.
    unsigned k = static_cast<unsigned>(__builtin_clzll(d.mantissa)) - (63 - frac);
    d.mantissa <<= k;
    d.exponent = 1 - bias - static_cast<int64_t>(frac) - k;
  }
  return d;
}

inline rt_word signed_mantissa(const Decoded &d) {
  return d.negative ? 0 - d.mantissa : d.mantissa;
}

}  // namespace

extern "C" {

// self: the Double#.  Results: sign (1 or -1, from the sign bit), mantissa
// bits 32..52, mantissa bits 0..31, exponent.
RT_ENTRY(rt_decodeDouble_2Int) {
  Decoded d = decode(self, 52, 11, 1023);
  R->ret[1] = d.mantissa >> 32;
  R->ret[2] = d.mantissa & 0xffffffffu;
  R->ret[3] = static_cast<rt_word>(d.exponent);
  return d.negative ? static_cast<rt_word>(-1) : 1;
}

// self: the Double#.  Results: signed mantissa, exponent.
RT_ENTRY(rt_decodeDouble_Int64) {
  Decoded d = decode(self, 52, 11, 1023);
  R->ret[1] = static_cast<rt_word>(d.exponent);
  return signed_mantissa(d);
}

// self: the Float# (low 32 bits).  Results: signed mantissa, exponent.
RT_ENTRY(rt_decodeFloat_Int) {
  Decoded d = decode(static_cast<uint32_t>(self), 23, 8, 127);
  R->ret[1] = static_cast<rt_word>(d.exponent);
  return signed_mantissa(d);
}

}  // extern "C"
