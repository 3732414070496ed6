// A wrapper of Quon.PrimopWrappers entered directly (its code through the
// descriptor), through generic application, and the plain C++ operation it
// wraps, for a one-result, a two-result and a floating-point wrapper.
#include <benchmark/benchmark.h>

#include <cmath>

#include "quon/rt.h"

namespace {

rt_word wrapper(const char *name) {
  void *o = rt_lookup("quon-prim", "Quon.PrimopWrappers", name, "val");
  if (!o) abort();
  return rt_ref(o, rt_info_of(static_cast<rt_obj *>(o))->ptag);
}

void Plain_PlusInt(benchmark::State &st) {
  uint64_t x = 1, y = 3;
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    x = x + y;
  }
  benchmark::DoNotOptimize(x);
}
void Direct_PlusInt(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = wrapper("+#");
  rt_fn code = rt_info_ref(f)->entry;
  benchmark::DoNotOptimize(code);
  uint64_t x = 1;
  for (auto _ : st) x = code(R, f, x, 3, 0, 0);
  benchmark::DoNotOptimize(x);
}
void Apply_PlusInt(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = wrapper("+#");
  uint64_t x = 1;
  for (auto _ : st) x = rt_ap2(R, f, x, 3, 0, 0);
  benchmark::DoNotOptimize(x);
}

void Plain_QuotRemInt(benchmark::State &st) {
  int64_t x = 1000003, y = 7, q = 0, r = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    q = x / y;
    r = x % y;
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(r);
  }
}
void Direct_QuotRemInt(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = wrapper("quotRemInt#");
  rt_fn code = rt_info_ref(f)->entry;
  benchmark::DoNotOptimize(code);
  for (auto _ : st) {
    rt_word q = code(R, f, 1000003, 7, 0, 0);
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(R->ret[1]);
  }
}
void Apply_QuotRemInt(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = wrapper("quotRemInt#");
  for (auto _ : st) {
    rt_word q = rt_ap2(R, f, 1000003, 7, 0, 0);
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(R->ret[1]);
  }
}

void Plain_SqrtDouble(benchmark::State &st) {
  double x = 2.0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    double r = __builtin_sqrt(x);
    benchmark::DoNotOptimize(r);
  }
}
void Direct_SqrtDouble(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = wrapper("sqrtDouble#");
  rt_fn code = rt_info_ref(f)->entry;
  benchmark::DoNotOptimize(code);
  for (auto _ : st) {
    rt_word r = code(R, f, rt_double_w(2.0), 0, 0, 0);
    benchmark::DoNotOptimize(r);
  }
}
void Apply_SqrtDouble(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = wrapper("sqrtDouble#");
  for (auto _ : st) {
    rt_word r = rt_ap1(R, f, rt_double_w(2.0), 0, 0, 0);
    benchmark::DoNotOptimize(r);
  }
}

}  // namespace

BENCHMARK(Plain_PlusInt);
BENCHMARK(Direct_PlusInt);
BENCHMARK(Apply_PlusInt);
BENCHMARK(Plain_QuotRemInt);
BENCHMARK(Direct_QuotRemInt);
BENCHMARK(Apply_QuotRemInt);
BENCHMARK(Plain_SqrtDouble);
BENCHMARK(Direct_SqrtDouble);
BENCHMARK(Apply_SqrtDouble);
BENCHMARK_MAIN();
