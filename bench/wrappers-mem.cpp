// readArray# and writeArray# entered directly and through generic
// application, beside a plain read and write of a C++ array of words;
// writes of fresh values into old mutable variables and an old array, with
// the collections their allocation brings, beside the same allocation
// stored into a C++ array; and copyByteArray#, setByteArray# and
// compareByteArrays# over 10^3 to 10^8 bytes, beside memcpy, memset and
// memcmp on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "probes.h"
#include "quon/rt/core.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/prim.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/symbols.h"
#include "wrapper.h"

namespace {

constexpr rt_word kElems = 1024;

rt_word new_array() {
  rt_regs *R = rt_self();
  return rt_newArray(R, kElems, 0x1000, 0, 0, 0);
}

void Plain_Read(benchmark::State &st) {
  std::vector<rt_word> v(kElems, 0x1000);
  rt_word i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(v.data());
    rt_word r = v[i++ % kElems];
    benchmark::DoNotOptimize(r);
  }
}

void Plain_Write(benchmark::State &st) {
  std::vector<rt_word> v(kElems, 0x1000);
  rt_word i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(v.data());
    v[i++ % kElems] = 0x2000;
    benchmark::ClobberMemory();
  }
}

// write: false for readArray#, true for writeArray#.
void Direct(benchmark::State &st, bool write) {
  rt_regs *R = rt_self();
  rt_word f = wrapper(write ? "writeArray#" : "readArray#"), a = new_array();
  rt_fn code = rt_info_ref(f)->entry;
  benchmark::DoNotOptimize(code);
  rt_word i = 0;
  for (auto _ : st) {
    rt_word r = code(R, f, a, i++ % kElems, 0x2000, 0);
    benchmark::DoNotOptimize(r);
  }
}

void Apply(benchmark::State &st, bool write) {
  rt_regs *R = rt_self();
  rt_word f = wrapper(write ? "writeArray#" : "readArray#"), a = new_array();
  rt_word i = 0;
  for (auto _ : st) {
    rt_word r =
        write ? rt_ap4(R, f, a, i++ % kElems, 0x2000, 0) : rt_ap3(R, f, a, i++ % kElems, 0, 0);
    benchmark::DoNotOptimize(r);
  }
}

// Writes of fresh values, the write barriers' whole cost: each stores a
// newly allocated box into one of 2^16 targets made old first, scattered,
// so that the allocation brings minor collections, after each of which a
// variable or a card reports itself again at its next write
// (dirty_MUT_VAR and the log; the card scan of the array).  k: 0
// writeMutVar# into 2^16 variables, 1 writeArray# into an array of 2^16
// elements, 2 the baseline: the same boxes stored into a C++ array (the
// allocation and the collections alone).
constexpr rt_word kTargets = 1 << 16;

void FreshWrites(benchmark::State &st) {
  rt_regs *R = rt_self();
  const long kind = st.range(0);
  probe::Refs vars(kind == 0 ? kTargets : 0), arr(1);
  for (rt_word &v : vars) v = rt_newMutVar(R, qp_nil(), 0, 0, 0, 0);
  if (kind == 1) arr[0] = rt_newArray(R, kTargets, qp_nil(), 0, 0, 0);
  std::vector<rt_word> plain(kTargets);
  rt_collect();  // the targets are old
  rt_word f = wrapper(kind == 0 ? "writeMutVar#" : "writeArray#");
  rt_fn code = rt_info_ref(f)->entry;
  rt_word i = 0;
  for (auto _ : st) {
    rt_word box = qp_box_int(R, static_cast<int64_t>(i));
    rt_word k = (i++ * 40503) % kTargets;
    switch (kind) {
      case 0: code(R, f, vars[k], box, 0, 0); break;
      case 1: code(R, f, arr[0], k, box, 0); break;
      default: plain[k] = box; benchmark::ClobberMemory(); break;
    }
  }
}

// The range operations: k selects copy, set, compare.
void ranges(benchmark::internal::Benchmark *b) {
  for (long n : {1000L, 100000L, 10000000L, 100000000L}) b->Args({0, n})->Args({1, n})->Args({2, n});
}
rt_word filled(rt_regs *R, rt_word n) {
  rt_word a = rt_newByteArray(R, n, 0, 0, 0, 0);
  memset(rt_bytearray_data(a), 5, n);
  return a;
}

void Wrapper_Range(benchmark::State &st) {
  rt_regs *R = rt_self();
  const rt_word n = static_cast<rt_word>(st.range(1));
  probe::Refs a{filled(R, n), filled(R, n)};
  const char *names[] = {"copyByteArray#", "setByteArray#", "compareByteArrays#"};
  rt_word f = wrapper(names[st.range(0)]);
  rt_fn code = rt_info_ref(f)->entry;
  for (auto _ : st) {
    switch (st.range(0)) {
      case 0: R->args[4] = n; code(R, f, a[0], 0, a[1], 0); break;
      case 1: code(R, f, a[0], 0, n, 7); break;
      default: R->args[4] = n; benchmark::DoNotOptimize(code(R, f, a[0], 0, a[1], 0)); break;
    }
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}

void Plain_Range(benchmark::State &st) {
  const size_t n = static_cast<size_t>(st.range(1));
  std::vector<uint8_t> x(n, 5), y(n, 5);
  for (auto _ : st) {
    switch (st.range(0)) {
      case 0: memcpy(y.data(), x.data(), n); break;
      case 1: memset(x.data(), 7, n); break;
      default: benchmark::DoNotOptimize(memcmp(x.data(), y.data(), n)); break;
    }
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * n));
}

}  // namespace

BENCHMARK(Plain_Read);
BENCHMARK_CAPTURE(Direct, ReadArray, false);
BENCHMARK_CAPTURE(Apply, ReadArray, false);
BENCHMARK(Plain_Write);
BENCHMARK_CAPTURE(Direct, WriteArray, true);
BENCHMARK_CAPTURE(Apply, WriteArray, true);
BENCHMARK(FreshWrites)->ArgName("mutvar_array_plain")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(Plain_Range)->Apply(ranges);
BENCHMARK(Wrapper_Range)->Apply(ranges);
BENCHMARK_MAIN();
