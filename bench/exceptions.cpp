// Raising and catching an exception: bare, and carrying a static call
// stack through quon-internal's ioError (one more allocation, the wrapper),
// beside a plain C++ throw and catch; the error class of IO, whose
// catchError reads the exception's type before its handler runs, and lets
// another exception go on; and the readable text of an exception with a
// call stack, made once and then read back.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/internal-monad-records.h"

namespace {

// brevon's error class module.
const char *const kBrevon = "brevon-2.3.1-aaec", *const kErrorClass = "Control.Monad.Error.Class";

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
  rt_word stack = quon_value(kBrevon, kErrorClass, "throwErrorIO.callStack");
  rt_word args[3] = {stack, RT_EXC(rt_exc_underflow), 0};
  rt_word exc;
  for (auto _ : st) {
    rt::guard(R, [&] { rt_apply(R, io_error, 3, args); }, &exc);
    benchmark::DoNotOptimize(exc);
  }
}
BENCHMARK(BM_RaiseCatchWithCallStack);

// The error class of IO, and catchError of it over `act` with return as
// the handler.
rt_word error_io() { return quon_value(kBrevon, kErrorClass, "MonadError@IO"); }
rt_word caught_returning(rt_word act) {
  rt_word d = error_io();
  rt_word catch_error = quon_apply(quon_value(kBrevon, kErrorClass, "catchError"), 1, &d);
  rt_word monad_io = quon_eval(quon_value("quon-internal", "Quon.Internal.IO", "Monad@IO"));
  rt_word args[2] = {act, rt_field(monad_io, QI_RETURN)};
  return quon_apply(catch_error, 2, args);
}

// throwError under catchError, both of the IO instance: the handler gets
// the IOException (its type compared first) and returns.
void BM_CatchErrorIO(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word d = error_io();
  rt_word throw_error = quon_apply(quon_value(kBrevon, kErrorClass, "throwError"), 1, &d);
  rt_word io_exc = quon_mk_int(1);
  rt_word action = caught_returning(quon_apply(throw_error, 1, &io_exc));
  for (auto _ : st) {
    rt_word token = 0;
    benchmark::DoNotOptimize(rt_apply(R, action, 1, &token));
  }
}
BENCHMARK(BM_CatchErrorIO);

// catchError of IO over an exception of another type: the handler does not
// run, the same exception goes on to the outer catch.
void BM_CatchErrorIOOtherType(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word exc0 = RT_EXC(rt_exc_underflow);
  rt_word raising = quon_apply(quon_value("quon-prim", "Quon.PrimopWrappers", "raiseIO#"), 1, &exc0);
  rt_word action = caught_returning(raising);
  rt_word exc;
  for (auto _ : st) {
    rt::guard(R, [&] { rt_word token = 0; rt_apply(R, action, 1, &token); }, &exc);
    benchmark::DoNotOptimize(exc);
  }
}
BENCHMARK(BM_CatchErrorIOOtherType);

// The text of a fresh exception with a call stack: made on first demand.
void BM_TextWithCallStackFirst(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word stack = quon_value(kBrevon, kErrorClass, "throwErrorIO.callStack");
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
