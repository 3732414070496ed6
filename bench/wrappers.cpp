// A wrapper of Quon.PrimopWrappers entered directly (its code through the
// descriptor), through generic application, and the plain C++ operation it
// wraps, for a one-result, a two-result and a floating-point wrapper.
#include <benchmark/benchmark.h>

#include "quon/rt/core.h"
#include "wrapper.h"

namespace {

// Enters the wrapper's code straight through its descriptor entry, with f as self and x, y as
// arguments. Hiding x each round stops the call being hoisted out of the loop, and R->ret[1] is
// marked used besides the returned word.
void Direct(benchmark::State &st, const char *name, rt_word x, rt_word y) {
  rt_regs *R = rt_self();
  rt_word f = wrapper(name);
  rt_fn code = rt_info_ref(f)->entry;
  benchmark::DoNotOptimize(code);
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    rt_word r = code(R, f, x, y, 0, 0);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(R->ret[1]);
  }
}

void Apply(benchmark::State &st, const char *name, rt_word x, rt_word y) {
  rt_regs *R = rt_self();
  rt_word f = wrapper(name);
  // The descriptor's arity picks the generic apply: 2 passes x and y through rt_ap2, and any other
  // arity passes x alone through rt_ap1, so y goes unused there.
  const bool two = rt_info_ref(f)->arity == 2;
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    rt_word r = two ? rt_ap2(R, f, x, y, 0, 0) : rt_ap1(R, f, x, 0, 0, 0);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(R->ret[1]);
  }
}

void Plain_PlusInt(benchmark::State &st) {
  uint64_t x = 1, y = 3;
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    uint64_t r = x + y;
    benchmark::DoNotOptimize(r);
  }
}
void Plain_QuotRemInt(benchmark::State &st) {
  // Hiding both operands stops 1000003 / 7 and 1000003 % 7 from being folded at compile time.
  int64_t x = 1000003, y = 7;
  for (auto _ : st) {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    int64_t q = x / y, r = x % y;
    benchmark::DoNotOptimize(q);
    benchmark::DoNotOptimize(r);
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

}  // namespace

BENCHMARK(Plain_PlusInt);
BENCHMARK_CAPTURE(Direct, PlusInt, "+#", 1, 3);
BENCHMARK_CAPTURE(Apply, PlusInt, "+#", 1, 3);
BENCHMARK(Plain_QuotRemInt);
BENCHMARK_CAPTURE(Direct, QuotRemInt, "quotRemInt#", 1000003, 7);
BENCHMARK_CAPTURE(Apply, QuotRemInt, "quotRemInt#", 1000003, 7);
BENCHMARK(Plain_SqrtDouble);
// rt_double_w turns 2.0 into the wrapper's word argument. The 0 for y goes unused whenever Apply
// takes the one-argument path.
BENCHMARK_CAPTURE(Direct, SqrtDouble, "sqrtDouble#", rt_double_w(2.0), 0);
BENCHMARK_CAPTURE(Apply, SqrtDouble, "sqrtDouble#", rt_double_w(2.0), 0);
BENCHMARK_MAIN();
