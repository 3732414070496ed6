// The collected heap beside plain baselines: allocating a 4-word object
// and a small byte array (malloc+free), allocation throughput on 1 to 8 threads (malloc+free on as
// many), creating and forcing fresh suspended computations (lazy cells
// guarded by an atomic flag), a full collection of a large live heap with
// one and with all markers, pause times while threads allocate, and the
// binary-trees program on 1 and 8 threads (beside malloc+free).
//
// The machine may be shared: the threaded benchmarks also report the CPU
// time of the whole process, so that a ratio of wall-clock times can be
// told apart from time spent waiting for a processor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"


namespace {

const rt_info node_info = {nullptr, "bench:Node", nullptr, 2, 0, RT_CON, 1, 0, 0, 0};

inline rt_word node(rt_regs *R, rt_word l, rt_word r) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 2);
  o->info = RT_DESC(node_info);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[0] = l;
  o->p[1] = r;
  return rt_ref(o, 1);
}

// ------------------------------------------------------- one allocation

void BM_Alloc4Words(benchmark::State &st) {
  rt_regs *R = rt_self();
  for (auto _ : st) {
    rt_obj *o = rt_alloc(R, 4);
    o->info = RT_DESC(node_info);
    o->ccs = RT_CCS_DONT_CARE;
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_Alloc4Words);

void BM_MallocFree4Words(benchmark::State &st) {
  for (auto _ : st) {
    auto *o = static_cast<rt_obj *>(malloc(32));
    o->info = RT_DESC(node_info);
    o->ccs = RT_CCS_DONT_CARE;
    benchmark::DoNotOptimize(o);
    free(o);
  }
}
BENCHMARK(BM_MallocFree4Words);

// A small byte array (newByteArray#: objects without references take
// their own entry into the allocator), beside malloc+free of as many bytes.
void BM_NewByteArray64(benchmark::State &st) {
  rt_regs *R = rt_self();
  for (auto _ : st) benchmark::DoNotOptimize(rt_newByteArray(R, 64, 0, 0, 0, 0));
}
BENCHMARK(BM_NewByteArray64);

void BM_MallocFree64Bytes(benchmark::State &st) {
  for (auto _ : st) {
    void *p = malloc(64 + 2 * sizeof(rt_word));
    benchmark::DoNotOptimize(p);
    free(p);
  }
}
BENCHMARK(BM_MallocFree64Bytes);


// ---------------------------------------------------------- throughput

// The collections a benchmark caused: how many per iteration, and the
// mean pause.
rt_heap_stats_t collection_start() {
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  return s;
}
void collection_counters(benchmark::State &st, const rt_heap_stats_t &before) {
  rt_heap_stats_t after;
  rt_heap_stats(&after);
  size_t n = after.collections - before.collections;
  std::vector<uint64_t> p(std::min<size_t>(n, 4096));
  p.resize(rt_heap_pauses(p.data(), p.size()));
  double total = 0;
  for (uint64_t ns : p) total += static_cast<double>(ns);
  st.counters["gcs"] = static_cast<double>(n) / static_cast<double>(st.iterations());
  if (!p.empty()) st.counters["pause_ms"] = total / static_cast<double>(p.size()) / 1e6;
}

constexpr long kPerThread = 10000000;

// Each thread allocates kPerThread 4-word objects, keeping a few alive: one
// in 1024 replaces the oldest of the last 64 kept, so the live set stays
// small and scattered (blocks come back with holes, not empty) and does
// not grow with the length of the run.
void BM_AllocThroughput(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  rt_heap_stats_t before = collection_start();
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([] {
        rt_regs *R = rt_self();
        probe::Refs keep(64);
        for (long n = 0; n < kPerThread; n++) {
          rt_word c = node(R, 0, 0);
          if ((n & 1023) == 0) keep[(n >> 10) & 63] = c;
        }
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
  }
  st.SetItemsProcessed(st.iterations() * threads * kPerThread);
  collection_counters(st, before);
}
BENCHMARK(BM_AllocThroughput)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_MallocFreeThroughput(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([] {
        void *keep = nullptr;
        for (long n = 0; n < kPerThread; n++) {
          auto *o = static_cast<rt_word *>(malloc(32));
          o[0] = 1;
          o[2] = reinterpret_cast<rt_word>(keep);
          benchmark::DoNotOptimize(o);
          free(o);
        }
      });
    for (auto &t : ts) t.join();
  }
  st.SetItemsProcessed(st.iterations() * threads * kPerThread);
}
BENCHMARK(BM_MallocFreeThroughput)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------ fresh thunks

// A suspended computation whose value is its free variable.
RT_ENTRY(answer_entry) { return rt_thunk_of(self)->fv[0]; }
const rt_info answer_info = {answer_entry, "bench:answer", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

// n fresh suspended computations, all alive at once, then each forced.
void BM_CreateForceThunks(benchmark::State &st) {
  const long n = st.range(0);
  rt_regs *R = rt_self();
  probe::Refs keep(static_cast<size_t>(n));
  rt_word v = quon_mk_int(1);
  rt_heap_stats_t before = collection_start();
  for (auto _ : st) {
    for (long k = 0; k < n; k++) keep[k] = rt_thunk(R, &answer_info, &v, 1);
    long sum = 0;
    for (long k = 0; k < n; k++) sum += static_cast<long>(rt_field(rt_eval(R, keep[k]), 0));
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * n);
  collection_counters(st, before);
}
BENCHMARK(BM_CreateForceThunks)->RangeMultiplier(10)->Range(10000, 10000000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A lazy cell guarded by an atomic flag, computed once.
struct LazyCell {
  std::atomic<bool> done{false};
  const long *from;
  long value = 0;
  explicit LazyCell(const long *f) : from(f) {}
  long get() {
    if (!done.load(std::memory_order_acquire)) {
      value = *from;
      done.store(true, std::memory_order_release);
    }
    return value;
  }
};

// The same with n cells made by new, forced, then deleted.
void BM_AtomicFlagLazyCells(benchmark::State &st) {
  const long n = st.range(0);
  std::vector<LazyCell *> keep(static_cast<size_t>(n));
  static const long one = 1;
  for (auto _ : st) {
    for (long k = 0; k < n; k++) keep[k] = new LazyCell(&one);
    benchmark::ClobberMemory();
    long sum = 0;
    for (long k = 0; k < n; k++) sum += keep[k]->get();
    benchmark::DoNotOptimize(sum);
    for (long k = 0; k < n; k++) delete keep[k];
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_AtomicFlagLazyCells)->RangeMultiplier(10)->Range(10000, 10000000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);


// ------------------------------------------------- full collection, pauses

// A balanced tree of about `bytes` of nodes.
rt_word tree(rt_regs *R, int depth) {
  if (depth == 0) return node(R, 0, 0);
  rt_word l = tree(R, depth - 1);
  return node(R, l, tree(R, depth - 1));
}

// Builds a tree on a thread of its own, into a slot the collector scans:
// stacks are scanned conservatively, so a tree built on the benchmark's
// own thread could stay reachable from a stale word of a frame after the
// slot is cleared, and burden the benchmarks that run after it.
void tree_apart(rt_word *slot, int depth) {
  std::thread t([=] { *slot = tree(rt_self(), depth); });
  probe::outside([&] { t.join(); });
}

// A full collection of a live heap of 2^25 nodes of 32 bytes (1 GiB) with 1 and with
// 8 markers.
void BM_FullCollection1GiB(benchmark::State &st) {
  static rt_word *root = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
  if (!*root) tree_apart(root, 24);
  rt_heap_set_markers(static_cast<unsigned>(st.range(0)));
  for (auto _ : st) rt_collect();
  rt_heap_set_markers(0);
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  st.counters["live_MiB"] = static_cast<double>(s.live_bytes) / (1 << 20);
  // Dropped, so that the benchmarks run after this one (interleaved) do
  // not collect with a 1 GiB live heap; the next run builds it again.
  *root = 0;
  rt_collect();
}
BENCHMARK(BM_FullCollection1GiB)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Pause times while 8 threads allocate short-lived trees over a live set:
// the pauses of the collections this benchmark caused, p50 and p99.
void BM_PausesWhile8ThreadsAllocate(benchmark::State &st) {
  probe::Refs live(1);
  tree_apart(live.data(), 20);  // 32 MiB live
  std::vector<uint64_t> pauses;
  for (auto _ : st) {
    rt_heap_stats_t before, after;
    rt_heap_stats(&before);
    std::vector<std::thread> ts;
    for (int k = 0; k < 8; k++)
      ts.emplace_back([] {
        rt_regs *T = rt_self();
        for (int i = 0; i < 200; i++) benchmark::DoNotOptimize(tree(T, 14));
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
    rt_heap_stats(&after);
    std::vector<uint64_t> got(std::min<uint64_t>(after.collections - before.collections, 4096));
    got.resize(rt_heap_pauses(got.data(), got.size()));
    pauses.insert(pauses.end(), got.begin(), got.end());
  }
  std::sort(pauses.begin(), pauses.end());
  if (!pauses.empty()) {
    st.counters["pauses"] = static_cast<double>(pauses.size());
    st.counters["p50_ms"] = static_cast<double>(pauses[pauses.size() / 2]) / 1e6;
    st.counters["p99_ms"] = static_cast<double>(pauses[pauses.size() * 99 / 100]) / 1e6;
  }
}
BENCHMARK(BM_PausesWhile8ThreadsAllocate)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// ---------------------------------------------------------- binary trees

// The classic collector benchmark: a long-lived tree of depth 16 and a
// long-lived array of 500,000 doubles, then for depth 4, 6, ... 16 as many
// trees as make about the same number of nodes, built top-down and
// bottom-up, each checked.
constexpr int kMin = 4, kMax = 16;

long check(rt_word t) {
  rt_obj *o = rt_obj_of(t);
  return o->p[0] ? 1 + check(o->p[0]) + check(o->p[1]) : 1;
}

rt_word bottom_up(rt_regs *R, int d) {
  if (d == 0) return node(R, 0, 0);
  rt_word l = bottom_up(R, d - 1);
  return node(R, l, bottom_up(R, d - 1));
}

void top_down_fill(rt_regs *R, rt_obj *n, int d) {
  if (d == 0) return;
  n->p[0] = node(R, 0, 0);
  n->p[1] = node(R, 0, 0);
  top_down_fill(R, rt_obj_of(n->p[0]), d - 1);
  top_down_fill(R, rt_obj_of(n->p[1]), d - 1);
}

long binary_trees(rt_regs *R) {
  rt_word long_lived = bottom_up(R, kMax);
  rt_word doubles = rt_newByteArray(R, 500000 * sizeof(double), 0, 0, 0, 0);
  auto *d = reinterpret_cast<double *>(rt_bytearray_data(doubles));
  for (int i = 0; i < 500000; i++) d[i] = 1.0 / i;
  long total = 0;
  for (int depth = kMin; depth <= kMax; depth += 2) {
    long iterations = 1L << (kMax - depth + kMin);
    for (long i = 0; i < iterations; i++) {
      rt_word t = node(R, 0, 0);
      top_down_fill(R, rt_obj_of(t), depth);
      total += check(t);
      total += check(bottom_up(R, depth));
    }
  }
  total += check(long_lived);
  benchmark::DoNotOptimize(doubles);
  return total;
}

void BM_BinaryTrees(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  rt_heap_stats_t before = collection_start();
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([] { benchmark::DoNotOptimize(binary_trees(rt_self())); });
    probe::outside([&] { for (auto &t : ts) t.join(); });
  }
  collection_counters(st, before);
}
BENCHMARK(BM_BinaryTrees)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same program with explicit malloc and free.
struct BNode {
  rt_word info, ccs;
  BNode *l, *r;
};
BNode *bnode(BNode *l, BNode *r) {
  auto *n = static_cast<BNode *>(malloc(sizeof(BNode)));
  n->info = RT_DESC(node_info);
  n->l = l;
  n->r = r;
  return n;
}
// Counts the nodes as the collected version's check does, freeing them on
// the way: one walk.
long bcheck_free(BNode *t) {
  long n = t->l ? 1 + bcheck_free(t->l) + bcheck_free(t->r) : 1;
  free(t);
  return n;
}
BNode *bbottom_up(int d) {
  if (d == 0) return bnode(nullptr, nullptr);
  BNode *l = bbottom_up(d - 1);
  return bnode(l, bbottom_up(d - 1));
}
void btop_down_fill(BNode *n, int d) {
  if (d == 0) return;
  n->l = bnode(nullptr, nullptr);
  n->r = bnode(nullptr, nullptr);
  btop_down_fill(n->l, d - 1);
  btop_down_fill(n->r, d - 1);
}
long malloc_binary_trees() {
  BNode *long_lived = bbottom_up(kMax);
  auto *d = static_cast<double *>(malloc(500000 * sizeof(double)));
  for (int i = 0; i < 500000; i++) d[i] = 1.0 / i;
  long total = 0;
  for (int depth = kMin; depth <= kMax; depth += 2) {
    long iterations = 1L << (kMax - depth + kMin);
    for (long i = 0; i < iterations; i++) {
      BNode *t = bnode(nullptr, nullptr);
      btop_down_fill(t, depth);
      total += bcheck_free(t);
      total += bcheck_free(bbottom_up(depth));
    }
  }
  total += bcheck_free(long_lived);
  benchmark::DoNotOptimize(d);
  free(d);
  return total;
}

void BM_MallocFreeBinaryTrees(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([] { benchmark::DoNotOptimize(malloc_binary_trees()); });
    for (auto &t : ts) t.join();
  }
}
BENCHMARK(BM_MallocFreeBinaryTrees)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
