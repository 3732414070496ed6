// The cost of a call through the C interface (quon/abi.h) on a thread
// attached through it, beside a plain call of a C function the compiler
// cannot see through.  This program never asks for a register table
// (rt_self), so its thread is one of the C interface's own.
#include <benchmark/benchmark.h>

#include "quon/abi.h"

namespace {

// The baseline: a call through a pointer to a function that reads its
// arguments, as quon_apply's callee does.
__attribute__((noinline)) rt_word plain_apply(rt_word f, size_t n, const rt_word *args) {
  benchmark::DoNotOptimize(f);
  return args[0] + args[n - 1];
}
rt_word (*volatile plain)(rt_word, size_t, const rt_word *) = plain_apply;

void BM_PlainCall(benchmark::State &st) {
  rt_word args[2] = {1, 2};
  for (auto _ : st) benchmark::DoNotOptimize(plain(3, 2, args));
}
BENCHMARK(BM_PlainCall);

// eqInt on two evaluated boxes: an exact call that reads both and returns
// a static Bool.
void BM_QuonApply(benchmark::State &st) {
  quon_init();
  rt_word eq = quon_value("quon-prim", "Quon.Classes", "eqInt");
  rt_word args[2] = {quon_mk_int(1), quon_mk_int(2)};
  for (auto _ : st) benchmark::DoNotOptimize(quon_apply(eq, 2, args));
}
BENCHMARK(BM_QuonApply);

// An evaluated value: nothing to do but the call itself.
void BM_QuonEval(benchmark::State &st) {
  quon_init();
  rt_word v = quon_mk_int(7);
  for (auto _ : st) benchmark::DoNotOptimize(quon_eval(v));
}
BENCHMARK(BM_QuonEval);

// One list cell: an allocation of four words.
void BM_QuonCons(benchmark::State &st) {
  quon_init();
  rt_word head = quon_mk_int(1), nil = quon_nil();
  for (auto _ : st) benchmark::DoNotOptimize(quon_cons(head, nil));
}
BENCHMARK(BM_QuonCons);

}  // namespace

BENCHMARK_MAIN();
