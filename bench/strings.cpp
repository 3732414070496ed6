// Unpacking a string literal into a character list and walking it, beside
// the same work in plain C++: a std::forward_list<char32_t> built over the
// same characters (one node per character) and walked, and a loop summing
// the bytes.  Sizes from 10^4 to 10^7 bytes; run with
// --benchmark_enable_random_interleaving and repetitions.
#include <benchmark/benchmark.h>

#include <forward_list>
#include <map>
#include <string>

#include "probes.h"
#include "quon/abi.h"
#include "quon/prim.h"

namespace {

// Text of n bytes: ASCII letters, or two-byte sequences for the UTF-8
// decoder (n / 2 characters).
const std::string &literal(size_t n, bool two_byte) {
  static std::map<std::pair<size_t, bool>, std::string> made;
  std::string &s = made[{n, two_byte}];
  if (s.empty()) {
    for (size_t k = 0; s.size() < n; k++) s += two_byte ? "\xC3\xA9" : std::string(1, char('a' + k % 26));
  }
  return s;
}

// Unpacks the literal at a with f and walks the list from the front,
// dropping each cell behind it, summing the code points as a consumer
// would.  The first cell is made here, not passed in: a caller's copy of it
// (in a register that this function saves on its stack) would keep the
// whole walked list alive for the collector, which scans stacks
// conservatively.
[[gnu::noinline]] uint64_t unpack_and_walk(rt_regs *R, rt_word f, rt_word a) {
  uint64_t sum = 0;
  for (rt_word l = rt_apply(R, f, 1, &a); qp_is_cons(l); l = rt_eval(R, qp_tail(l))) sum += qp_char(rt_eval(R, qp_head(l)));
  return sum;
}

void unpack(benchmark::State &st, const char *fn, bool two_byte) {
  rt_regs *R = rt_self();
  const size_t n = static_cast<size_t>(st.range(0));
  rt_word f = quon_value("quon-prim", "Quon.CString", fn);
  rt_word a = reinterpret_cast<rt_word>(literal(n, two_byte).c_str());
  for (auto _ : st) benchmark::DoNotOptimize(unpack_and_walk(R, f, a));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}
void BM_UnpackCString(benchmark::State &st) { unpack(st, "unpackCString#", false); }
void BM_UnpackCStringUtf8Ascii(benchmark::State &st) { unpack(st, "unpackCStringUtf8#", false); }
void BM_UnpackCStringUtf8TwoByte(benchmark::State &st) { unpack(st, "unpackCStringUtf8#", true); }

// The same characters as a std::forward_list<char32_t>, built front to back,
// walked and freed.
void BM_ForwardList(benchmark::State &st) {
  const size_t n = static_cast<size_t>(st.range(0));
  const char *s = literal(n, false).c_str();
  for (auto _ : st) {
    std::forward_list<char32_t> l;
    auto end = l.before_begin();
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) end = l.insert_after(end, *p);
    uint64_t sum = 0;
    for (char32_t c : l) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}

void BM_ByteLoop(benchmark::State &st) {
  const size_t n = static_cast<size_t>(st.range(0));
  const char *s = literal(n, false).c_str();
  for (auto _ : st) {
    uint64_t sum = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) sum += *p;
    benchmark::DoNotOptimize(sum);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}

#define SIZES ->RangeMultiplier(10)->Range(10000, 10000000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_UnpackCString) SIZES;
BENCHMARK(BM_UnpackCStringUtf8Ascii) SIZES;
BENCHMARK(BM_UnpackCStringUtf8TwoByte) SIZES;
BENCHMARK(BM_ForwardList) SIZES;
BENCHMARK(BM_ByteLoop) SIZES;

}  // namespace

BENCHMARK_MAIN();
