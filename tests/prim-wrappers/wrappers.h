// Calling the wrappers of Quon.PrimopWrappers from tests: by the encoded
// symbol of their static function value, either straight into their code
// (the token takes no argument slot) or through generic application (the
// token counted, its slot ignored).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>

#include "probes.h"
#include "quon/rt/core.h"

namespace pwt {

// The static function value of a wrapper (fails the test if absent).
rt_word value(const std::string &name);

// The results of one call: the return value, then R->ret[1..3].  Result
// slots the wrapper does not define hold a sentinel.
using Results = std::array<rt_word, 4>;
constexpr rt_word kSentinel = 0x5e5e5e5e5e5e5e5eu;

// Enters the wrapper's code with its value arguments.
Results call(const std::string &name, std::initializer_list<rt_word> args);
// Applies the wrapper's value generically to all its arguments.
Results apply(const std::string &name, std::initializer_list<rt_word> args);
// Both ways; expects them to agree on the first nres results and returns
// the results of the direct call.
Results both(const std::string &name, std::initializer_list<rt_word> args, size_t nres);

// True when the native support functions are linked in, so that the
// wrappers that call them are real in this build.
bool native_support();

inline rt_word D(double d) { return rt_double_w(d); }
inline rt_word F(float f) { return rt_float_w(f); }
inline double Dof(rt_word w) { return rt_w_double(w); }
inline float Fof(rt_word w) { return rt_w_float(w); }
inline uint64_t dbits(double d) { uint64_t u; memcpy(&u, &d, 8); return u; }
inline uint32_t fbits(float f) { uint32_t u; memcpy(&u, &f, 4); return u; }
inline double bitsd(uint64_t u) { double d; memcpy(&d, &u, 8); return d; }
inline float bitsf(uint32_t u) { float f; memcpy(&f, &u, 4); return f; }

// A fixed spread of words: small values, powers of two and their
// neighbours, the extremes, and pseudo-random words (fixed seed).
const std::vector<uint64_t> &spread();

}  // namespace pwt

#define SKIP_WITHOUT_NATIVE_SUPPORT()                                            \
  do {                                                                           \
    if (!pwt::native_support()) GTEST_SKIP() << "native support functions not linked"; \
  } while (0)
