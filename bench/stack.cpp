// Deep evaluation: the cost of one level of a chain of suspended
// computations, each demanding the next, and of one level of recursion
// through generic application, each beside a plain recursive C++ function
// of the same depth on a stack large enough for it; and the cost of
// evaluating on a fresh stack segment: one switch there and back, beside
// the same evaluation where the stack has room.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <functional>

#include "probes.h"
#include "quon/abi.h"

namespace {

// Each level demands the next and passes the bottom's value up.
RT_ENTRY(step_entry) { return rt_eval(R, rt_obj_of(self)->p[1]); }
const rt_info step_info = {step_entry, "bench:Stack.step", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

// Runs f on a thread with a stack of the given size (attached when asked).
void on_stack(size_t bytes, const std::function<void()> &f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t t;
  pthread_create(&t, &attr, [](void *p) -> void * {
    (*static_cast<const std::function<void()> *>(p))();
    return nullptr;
  }, const_cast<std::function<void()> *>(&f));
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// Levels of suspended computations per second, evaluated on a thread with
// a small native stack (most levels run on segments, 1 MiB each), or on
// one whose native stack holds the whole chain (no segment: the difference
// is what the segment switches cost).
void deep_chain(benchmark::State &st, size_t stack_bytes) {
  const long n = st.range(0);
  on_stack(stack_bytes, [&] {
    rt_regs *R = rt_self();
    probe::Refs keep(1);
    for (auto _ : st) {
      st.PauseTiming();
      rt_word c = quon_mk_int(1);
      for (long k = 0; k < n; k++) c = rt_thunk(R, &step_info, &c, 1);
      keep[0] = c;
      st.ResumeTiming();
      benchmark::DoNotOptimize(rt_eval(R, keep[0]));
    }
  });
  st.SetItemsProcessed(st.iterations() * n);
}
void BM_DeepChainSmallStack(benchmark::State &st) { deep_chain(st, 256 << 10); }
void BM_DeepChainLargeStack(benchmark::State &st) { deep_chain(st, size_t{1} << 30); }
BENCHMARK(BM_DeepChainSmallStack)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepChainLargeStack)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A plain recursive function over a linked chain of the same depth, each
// level a call that reads the next cell and returns through its caller.
struct Cell {
  Cell *next;
  long value;
};
__attribute__((noinline)) long walk(const Cell *c) {
  if (!c->next) return c->value;
  long v = walk(c->next);
  benchmark::DoNotOptimize(v);
  return v;
}
void BM_PlainRecursionPerLevel(benchmark::State &st) {
  const long n = st.range(0);
  on_stack(size_t{1} << 30, [&] {
    for (auto _ : st) {
      st.PauseTiming();
      auto *cells = new Cell[n + 1];
      for (long k = 0; k < n; k++) cells[k] = {&cells[k + 1], 0};
      cells[n] = {nullptr, 1};
      st.ResumeTiming();
      benchmark::DoNotOptimize(walk(cells));
      st.PauseTiming();
      delete[] cells;
      st.ResumeTiming();
    }
  });
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_PlainRecursionPerLevel)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A function of one word that applies itself, through rt_ap1, to one less
// and adds one to what comes back: not a tail call, so each level keeps a
// frame.
RT_ENTRY(depth_entry) {
  if (a0 == 0) return 0;
  rt_word v = rt_ap1(R, self, a0 - 1, 0, 0, 0);
  benchmark::DoNotOptimize(v);
  return v + 1;
}
const rt_info depth_info = {depth_entry, "bench:Stack.depth", "w", 0, 0, RT_FUN, 1, 1, 0, 0};

// Levels of application per second, on a small native stack (most levels
// on segments) or on one that holds them all.
void deep_application(benchmark::State &st, size_t stack_bytes) {
  const long n = st.range(0);
  on_stack(stack_bytes, [&] {
    rt_regs *R = rt_self();
    rt_word f = probe::code_value(R, &depth_info);
    for (auto _ : st) benchmark::DoNotOptimize(rt_ap1(R, f, static_cast<rt_word>(n), 0, 0, 0));
  });
  st.SetItemsProcessed(st.iterations() * n);
}
void BM_DeepApplySmallStack(benchmark::State &st) { deep_application(st, 256 << 10); }
void BM_DeepApplyLargeStack(benchmark::State &st) { deep_application(st, size_t{1} << 30); }
BENCHMARK(BM_DeepApplySmallStack)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepApplyLargeStack)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same recursion as a plain C++ function.
__attribute__((noinline)) uint64_t depth_direct(uint64_t n) {
  if (n == 0) return 0;
  uint64_t v = depth_direct(n - 1);
  benchmark::DoNotOptimize(v);
  return v + 1;
}
void BM_PlainDepthPerLevel(benchmark::State &st) {
  const long n = st.range(0);
  on_stack(size_t{1} << 30, [&] {
    for (auto _ : st) benchmark::DoNotOptimize(depth_direct(static_cast<uint64_t>(n)));
  });
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_PlainDepthPerLevel)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A fresh suspended computation whose value is its free variable.
RT_ENTRY(answer_entry) { return rt_obj_of(self)->p[1]; }
const rt_info answer_info = {answer_entry, "bench:Stack.answer", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

void force_fresh(benchmark::State &st, rt_regs *R) {
  rt_word v = quon_mk_int(1);
  for (auto _ : st) benchmark::DoNotOptimize(rt_eval(R, rt_thunk(R, &answer_info, &v, 1)));
}

// Recurses natively (frames of about 1 KiB, no evaluation) until the
// stack pointer is just above the thread's evaluation limit, then runs
// the loop there: every evaluation goes to a segment and comes back.
__attribute__((noinline)) void near_limit(benchmark::State &st, rt_regs *R) {
  volatile char pad[1024];
  pad[0] = 0;
  if (reinterpret_cast<rt_word>(__builtin_frame_address(0)) > (R->stack_limit & ~RT_LIMIT_LOOK) + 1536) {
    near_limit(st, R);
  } else {
    force_fresh(st, R);
  }
  benchmark::DoNotOptimize(pad[0]);
}

void BM_ForceOnSegment(benchmark::State &st) {
  on_stack(256 << 10, [&] { near_limit(st, rt_self()); });
}
BENCHMARK(BM_ForceOnSegment);

void BM_ForceInPlace(benchmark::State &st) {
  on_stack(256 << 10, [&] { force_fresh(st, rt_self()); });
}
BENCHMARK(BM_ForceInPlace);

}  // namespace
BENCHMARK_MAIN();
