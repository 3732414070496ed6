// The runtime's basic operations beside their plain C++ equivalents.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/prim.h"
#include "quon/rt/heap.h"

namespace {

// An object of two plain words, written as the allocation's contract asks.
const rt_info words2_info = {nullptr, "bench:Words2", nullptr, 0, 2, RT_CON, 1, 0, 0, 0};

void BM_AllocSmallObject(benchmark::State &st) {
  rt_regs *R = rt_self();
  for (auto _ : st) {
    rt_obj *o = rt_alloc(R, 4);
    o->info = RT_DESC(words2_info);
    o->ccs = RT_CCS_DONT_CARE;
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_AllocSmallObject);

void BM_MallocFree(benchmark::State &st) {
  for (auto _ : st) {
    void *p = malloc(32);
    benchmark::DoNotOptimize(p);
    free(p);
  }
}
BENCHMARK(BM_MallocFree);

void BM_NewDelete(benchmark::State &st) {
  for (auto _ : st) {
    auto p = std::make_unique<std::array<uint64_t, 4>>();
    benchmark::DoNotOptimize(p.get());
  }
}
BENCHMARK(BM_NewDelete);

RT_ENTRY(answer_entry) { return rt_obj_of(self)->p[1]; }
const rt_info answer_info = {answer_entry, "bench:answer", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

void BM_ForceFreshThunk(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word v = quon_mk_int(1);
  for (auto _ : st) {
    rt_word t = rt_thunk(R, &answer_info, &v, 1);
    benchmark::DoNotOptimize(rt_eval(R, t));
  }
}
BENCHMARK(BM_ForceFreshThunk);

// A lazy cell guarded by an atomic flag, computed once.
struct LazyCell {
  std::atomic<bool> done{false};
  uint64_t value = 0;
  uint64_t get() {
    if (!done.load(std::memory_order_acquire)) {
      value = 1;
      done.store(true, std::memory_order_release);
    }
    return value;
  }
};

void BM_AtomicFlagLazyCell(benchmark::State &st) {
  for (auto _ : st) {
    auto c = std::make_unique<LazyCell>();
    benchmark::DoNotOptimize(c->get());
  }
}
BENCHMARK(BM_AtomicFlagLazyCell);

// The same, where the value is computed and allocated: a fresh box of the
// computation's free variable, beside a lazy cell that makes the same box
// (a heap object allocated and written alike) when first read.
RT_ENTRY(box_entry) { return qp_box_int(R, static_cast<int64_t>(rt_thunk_of(self)->fv[0])); }
const rt_info box_info = {box_entry, "bench:box", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};

void BM_ForceFreshThunkBox(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word seven = 7;
  for (auto _ : st) {
    rt_word t = rt_thunk(R, &box_info, &seven, 1);
    benchmark::DoNotOptimize(rt_eval(R, t));
  }
}
BENCHMARK(BM_ForceFreshThunkBox);

struct LazyBox {
  std::atomic<bool> done{false};
  rt_word value = 0;
  int64_t from;
  explicit LazyBox(int64_t f) : from(f) {}
  rt_word get(rt_regs *R) {
    if (!done.load(std::memory_order_acquire)) {
      value = qp_box_int(R, from);
      done.store(true, std::memory_order_release);
    }
    return value;
  }
};

void BM_AtomicFlagLazyCellBox(benchmark::State &st) {
  rt_regs *R = rt_self();
  for (auto _ : st) {
    auto c = std::make_unique<LazyBox>(7);
    benchmark::DoNotOptimize(c->get(R));
  }
}
BENCHMARK(BM_AtomicFlagLazyCellBox);

// Forcing a computation already evaluated (an indirection to its value),
// beside reading a lazy cell already computed.
void BM_ForceEvaluatedThunk(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word v = quon_mk_int(1);
  rt_word t = rt_thunk(R, &answer_info, &v, 1);
  rt_eval(R, t);
  for (auto _ : st) benchmark::DoNotOptimize(rt_eval(R, t));
}
BENCHMARK(BM_ForceEvaluatedThunk);

void BM_AtomicFlagLazyCellEvaluated(benchmark::State &st) {
  auto c = std::make_unique<LazyCell>();
  c->get();
  for (auto _ : st) {
    benchmark::DoNotOptimize(c.get());
    benchmark::DoNotOptimize(c->get());
  }
}
BENCHMARK(BM_AtomicFlagLazyCellEvaluated);

// Threads forcing the same fresh computations at once: each round the
// benchmark's thread makes kContended of them, then it and range(0) - 1
// other threads force all of them, each from another starting point, and
// the round ends when all have.  Time per round.
constexpr int kContended = 256;

void BM_ContendedForce(benchmark::State &st) {
  const int helpers = static_cast<int>(st.range(0)) - 1;
  probe::Refs cells(kContended);
  const rt_word v = quon_mk_int(1);
  auto force_all = [&](rt_regs *R, int from) {
    for (int k = 0; k < kContended; k++) benchmark::DoNotOptimize(rt_eval(R, cells[(from + k) % kContended]));
  };
  std::atomic<long> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> ts;
  for (int h = 1; h <= helpers; h++)
    ts.emplace_back([&, h] {
      rt_regs *R = rt_self();
      for (long seen = 0;;) {
        long now;
        while ((now = started.load(std::memory_order_acquire)) == seen && !stop.load()) rt_heap_safepoint(R);
        if (stop.load()) return;
        seen = now;
        force_all(R, h * kContended / (helpers + 1));
        finished.fetch_add(1);
      }
    });
  rt_regs *R = rt_self();
  for (auto _ : st) {
    for (rt_word &c : cells) c = rt_thunk(R, &answer_info, &v, 1);
    finished.store(0);
    started.fetch_add(1, std::memory_order_release);
    force_all(R, 0);
    while (finished.load() < helpers) rt_heap_safepoint(R);
  }
  stop.store(true);
  for (auto &t : ts) t.join();
  st.SetItemsProcessed(st.iterations() * kContended);
}
BENCHMARK(BM_ContendedForce)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

RT_ENTRY(add1_entry) { return a0 + 1; }
const rt_info add1_info = {add1_entry, "bench:add1", "w", 0, 0, RT_FUN, 1, 1, 0, 0};
RT_ENTRY(add2_entry) { return a0 + a1; }
const rt_info add2_info = {add2_entry, "bench:add2", "ww", 0, 0, RT_FUN, 2, 2, 0, 0};

// Generic application into a function of known arity, beside a call
// through a function pointer the compiler cannot see through.
void BM_GenericApply1(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = probe::code_value(R, &add1_info);
  rt_word x = 1;
  for (auto _ : st) {
    x = rt_ap1(R, f, x, 0, 0, 0);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_GenericApply1);

void BM_GenericApply2(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = probe::code_value(R, &add2_info);
  rt_word x = 1;
  for (auto _ : st) {
    x = rt_ap2(R, f, x, 1, 0, 0);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_GenericApply2);

void BM_GenericApplyArray2(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = probe::code_value(R, &add2_info);
  rt_word a[2] = {1, 1};
  for (auto _ : st) {
    a[0] = rt_apply(R, f, 2, a);
    benchmark::DoNotOptimize(a[0]);
  }
}
BENCHMARK(BM_GenericApplyArray2);

// Applying a function of two arguments to one (a partial application) and
// the result to the second.
void BM_PartialThenSaturate(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = probe::code_value(R, &add2_info);
  rt_word x = 1;
  for (auto _ : st) {
    rt_word pap = rt_ap1(R, f, x, 0, 0, 0);
    x = rt_ap1(R, pap, 1, 0, 0, 0);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_PartialThenSaturate);

// Saturating one partial application again and again.
void BM_SaturatePartial(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = probe::code_value(R, &add2_info);
  rt_word pap = rt_ap1(R, f, 1, 0, 0, 0);
  rt_word x = 1;
  for (auto _ : st) {
    x = rt_ap1(R, pap, x, 0, 0, 0);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_SaturatePartial);

__attribute__((noinline)) uint64_t add2_direct(uint64_t a, uint64_t b) { return a + b; }
uint64_t (*volatile add2_pointer)(uint64_t, uint64_t) = add2_direct;

void BM_DirectCall2(benchmark::State &st) {
  uint64_t x = 1;
  for (auto _ : st) {
    x = add2_direct(x, 1);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_DirectCall2);

void BM_IndirectCall2(benchmark::State &st) {
  uint64_t x = 1;
  for (auto _ : st) {
    x = add2_pointer(x, 1);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_IndirectCall2);

// A closure in the C heap holding the first argument, called with the
// second and freed.
struct Closure {
  uint64_t (*code)(const Closure *, uint64_t);
  uint64_t x;
};
__attribute__((noinline)) uint64_t closure_add(const Closure *c, uint64_t y) { return c->x + y; }

void BM_HeapClosureCall(benchmark::State &st) {
  uint64_t x = 1;
  for (auto _ : st) {
    auto *c = static_cast<Closure *>(malloc(sizeof(Closure)));
    c->code = closure_add;
    c->x = x;
    benchmark::DoNotOptimize(c);
    x = c->code(c, 1);
    free(c);
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_HeapClosureCall);

// A step of the chain: the slots past the two arguments are left as they
// are (rt_no_arg), as compiled code leaves them.
RT_ENTRY(countdown) {
  if (a0 == 0) return a1;
  [[clang::musttail]] return rt_ap2(R, self, a0 - 1, a1 + 1, rt_no_arg(), rt_no_arg());
}
const rt_info countdown_info = {countdown, "bench:countdown", "ww", 0, 0, RT_FUN, 2, 2, 0, 0};

// The same chain through known calls: the code knows that self is an
// evaluated function of two arguments (it was entered as one), so each
// step enters it directly, keeping only the safe point's compare.
RT_ENTRY(countdown_known) {
  if (a0 == 0) return a1;
  RT_KNOWN_TAIL(2, countdown_known, R, self, a0 - 1, a1 + 1, rt_no_arg(), rt_no_arg());
}
const rt_info countdown_known_info = {countdown_known, "bench:countdown", "ww", 0, 0, RT_FUN, 2, 2, 0, 0};

void tail_call_chain(benchmark::State &st, const rt_info *code) {
  rt_regs *R = rt_self();
  rt_word f = probe::code_value(R, code);
  for (auto _ : st) benchmark::DoNotOptimize(rt_ap2(R, f, 1000000, 0, 0, 0));
}
void BM_TailCallChain1e6(benchmark::State &st) { tail_call_chain(st, &countdown_info); }
void BM_KnownTailCallChain1e6(benchmark::State &st) { tail_call_chain(st, &countdown_known_info); }
BENCHMARK(BM_TailCallChain1e6);
BENCHMARK(BM_KnownTailCallChain1e6);

__attribute__((noinline)) uint64_t countdown_direct(uint64_t n, uint64_t acc) {
  while (n) {
    benchmark::DoNotOptimize(acc);
    n--, acc++;
  }
  return acc;
}

void BM_LoopChain1e6(benchmark::State &st) {
  for (auto _ : st) benchmark::DoNotOptimize(countdown_direct(1000000, 0));
}
BENCHMARK(BM_LoopChain1e6);

}  // namespace

BENCHMARK_MAIN();
