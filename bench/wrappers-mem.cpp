// readArray# and writeArray# entered directly and through generic
// application, beside a plain read and write of a C++ array of words.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "quon/rt/core.h"
#include "quon/rt/array.h"
#include "quon/rt/symbols.h"

namespace {

constexpr rt_word kElems = 1024;

rt_word wrapper(const char *name) {
  void *o = rt_lookup("quon-prim", "Quon.PrimopWrappers", name, "val");
  if (!o) abort();
  return rt_ref(o, rt_info_of(static_cast<rt_obj *>(o))->ptag);
}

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

}  // namespace

BENCHMARK(Plain_Read);
BENCHMARK_CAPTURE(Direct, ReadArray, false);
BENCHMARK_CAPTURE(Apply, ReadArray, false);
BENCHMARK(Plain_Write);
BENCHMARK_CAPTURE(Direct, WriteArray, true);
BENCHMARK_CAPTURE(Apply, WriteArray, true);
BENCHMARK_MAIN();
