// Raising and catching an exception: bare, and carrying a static call
// stack through quon-internal's ioError (one more allocation, the wrapper),
// beside a plain C++ throw and catch; and the readable text of an exception
// with a call stack, made once and then read back.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "probes.h"

namespace {

void BM_CxxThrowCatch(benchmark::State &st) {
  for (auto _ : st) {
    try {
      throw std::runtime_error("x");
    } catch (std::runtime_error &e) {
      benchmark::DoNotOptimize(&e);
    }
  }
}
BENCHMARK(BM_CxxThrowCatch);

void BM_RaiseCatchBare(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word exc;
  for (auto _ : st) {
    rt::guard(R, [&] { rt_raise(R, RT_EXC(rt_exc_underflow)); }, &exc);
    benchmark::DoNotOptimize(exc);
  }
}
BENCHMARK(BM_RaiseCatchBare);

void BM_RaiseCatchWithCallStack(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word io_error = quon_value("quon-internal", "Quon.Internal.Exception", "ioError");
  rt_word stack = quon_value("brevon-2.3.1-aaec", "Control.Monad.Error.Class", "throwErrorIO.callStack");
  rt_word args[3] = {stack, RT_EXC(rt_exc_underflow), 0};
  rt_word exc;
  for (auto _ : st) {
    rt::guard(R, [&] { rt_apply(R, io_error, 3, args); }, &exc);
    benchmark::DoNotOptimize(exc);
  }
}
BENCHMARK(BM_RaiseCatchWithCallStack);

// The text of a fresh exception with a call stack: made on first demand.
void BM_TextWithCallStackFirst(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word stack = quon_value("brevon-2.3.1-aaec", "Control.Monad.Error.Class", "throwErrorIO.callStack");
  for (auto _ : st) {
    rt_word e = rt_exc_with_stack(R, RT_EXC(rt_exc_underflow), stack);
    benchmark::DoNotOptimize(rt_exception_text(e));
  }
}
BENCHMARK(BM_TextWithCallStackFirst);

// Baseline of the same work in plain C++: the line formatted with snprintf.
void BM_TextSnprintf(benchmark::State &st) {
  char buf[256];
  for (auto _ : st) {
    int n = snprintf(buf, sizeof buf, "%s\n  %s at %s:%d:%d (%s %s)", "arithmetic underflow", "ioError",
                     "libraries/brevon/Control/Monad/Error/Class", 126, 18, "brevon-2.3.1-aaec",
                     "Control.Monad.Error.Class");
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_TextSnprintf);

}  // namespace

BENCHMARK_MAIN();
