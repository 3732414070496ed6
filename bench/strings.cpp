// Unpacking a 1 MiB string literal into a character list and walking it,
// beside a plain loop over the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "probes.h"
#include "quon/abi.h"
#include "quon/prim.h"

namespace {

constexpr size_t kSize = 1 << 20;

// ASCII text, or text of two-byte sequences for the UTF-8 decoder.
const std::string &literal(bool two_byte) {
  static const std::string ascii(kSize, 'q');
  static const std::string wide = [] {
    std::string s;
    while (s.size() < kSize) s += "\xC3\xA9";
    return s;
  }();
  return two_byte ? wide : ascii;
}

// Walks the list from the front, dropping each cell behind it, and sums the
// code points as a consumer would.
uint64_t walk(rt_regs *R, rt_word list) {
  uint64_t sum = 0;
  for (rt_word l = rt_eval(R, list); qp_is_cons(l); l = rt_eval(R, qp_tail(l))) sum += qp_char(qp_head(l));
  return sum;
}

void unpack(benchmark::State &st, const char *fn, bool two_byte) {
  rt_regs *R = rt_self();
  rt_word f = quon_value("quon-prim", "Quon.CString", fn);
  rt_word a = reinterpret_cast<rt_word>(literal(two_byte).c_str());
  for (auto _ : st) benchmark::DoNotOptimize(walk(R, rt_apply(R, f, 1, &a)));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}
void BM_UnpackCString(benchmark::State &st) { unpack(st, "unpackCString#", false); }
void BM_UnpackCStringUtf8Ascii(benchmark::State &st) { unpack(st, "unpackCStringUtf8#", false); }
void BM_UnpackCStringUtf8TwoByte(benchmark::State &st) { unpack(st, "unpackCStringUtf8#", true); }
BENCHMARK(BM_UnpackCString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackCStringUtf8Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackCStringUtf8TwoByte)->Unit(benchmark::kMillisecond);

void BM_PlainByteLoop(benchmark::State &st) {
  const char *s = literal(false).c_str();
  for (auto _ : st) {
    uint64_t sum = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) sum += *p;
    benchmark::DoNotOptimize(sum);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}
BENCHMARK(BM_PlainByteLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
