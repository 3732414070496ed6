// The collected heap beside plain baselines: allocating a 4-word object
// and a small byte array (malloc+free), allocation throughput on 1 to 8
// threads (malloc+free on as many), creating and forcing fresh suspended
// computations (lazy cells guarded by an atomic flag), a full collection
// of a large live heap with one and with all markers, pause times while
// threads allocate, minor and major collections' pauses over 1 GiB and
// 4 GiB of old data, and the binary-trees program on 1 and 8 threads (beside
// malloc+free), and a collection's time per live byte for live sets of
// several shapes (beside marking the same graphs of plain C++ objects).
// The malloc+free baselines run with the C library's malloc, mimalloc and
// jemalloc (bench/allocators.h).
//
// Peak resident memory: the binary-trees program, and a live heap of a
// given size under a steady stream of short-lived allocation, each run in
// a process of its own (this binary again, with --child), which reports
// its peak (VmHWM: the peak of its own address space, which the rusage of
// a spawned child is not, since it counts the parent's from before exec).
//
// The machine may be shared: the threaded benchmarks also report the CPU
// time of the whole process, so that a ratio of wall-clock times can be
// told apart from time spent waiting for a processor.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "allocators.h"
#include "collections.h"
#include "base.h"
#include "internal.h"
#include "quon/rt/core.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"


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
    o->p[0] = o->p[1] = 0;
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_Alloc4Words);

void BM_MallocFree4Words(benchmark::State &st, const char *allocator) {
  const bench::Allocator &a = *bench::allocator_named(allocator);
  for (auto _ : st) {
    auto *o = static_cast<rt_obj *>(a.alloc(32));
    o->info = RT_DESC(node_info);
    o->ccs = RT_CCS_DONT_CARE;
    o->p[0] = o->p[1] = 0;
    benchmark::DoNotOptimize(o);
    a.release(o);
  }
}
BENCHMARK_CAPTURE(BM_MallocFree4Words, malloc, "malloc");
BENCHMARK_CAPTURE(BM_MallocFree4Words, mimalloc, "mimalloc");
BENCHMARK_CAPTURE(BM_MallocFree4Words, jemalloc, "jemalloc");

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

// Who swept the blocks the collections of a run left (rt::sweep_counts):
// blocks per collection swept by the allocating threads as they took
// them, on demand (a lookup, the statistics), by a thread asking for a
// collection before the pause, in the pause, and ahead by the
// collector's sweepers; and the sweepers' processor time per iteration.
struct Swept {
  uint64_t by[6];
};
Swept swept_now() {
  Swept s;
  rt::sweep_counts(s.by);
  return s;
}
void sweep_counters(benchmark::State &st, const Swept &before, uint64_t collections) {
  static const char *const kBy[5] = {"swept_alloc", "swept_demand", "swept_asking", "swept_pause", "swept_ahead"};
  Swept after = swept_now();
  for (size_t k = 0; k < 5; k++)
    st.counters[kBy[k]] = static_cast<double>(after.by[k] - before.by[k]) / static_cast<double>(std::max<uint64_t>(collections, 1));
  st.counters["sweepers_cpu_ms"] = static_cast<double>(after.by[5] - before.by[5]) / 1e6 / static_cast<double>(st.iterations());
}

constexpr long kPerThread = 10000000;

// Each thread allocates kPerThread 4-word objects, keeping a few alive: one
// in 1024 replaces the oldest of the last 64 kept, so the live set stays
// small and scattered (blocks come back with holes, not empty) and does
// not grow with the length of the run.
// Argument 2: the blocks the collections leave are swept ahead (1) or
// only by the threads that need them (0).
void BM_AllocThroughput(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  rt::sweep_ahead(st.range(1) != 0);
  Swept swept = swept_now();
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
  rt_heap_stats_t after;
  rt_heap_stats(&after);
  sweep_counters(st, swept, after.collections - before.collections);
  rt::sweep_ahead(true);
}
BENCHMARK(BM_AllocThroughput)
    ->ArgNames({"threads", "ahead"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}})
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_MallocFreeThroughput(benchmark::State &st, const char *allocator) {
  const bench::Allocator &a = *bench::allocator_named(allocator);
  const int threads = static_cast<int>(st.range(0));
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([&a] {
        void *keep = nullptr;
        for (long n = 0; n < kPerThread; n++) {
          auto *o = static_cast<rt_word *>(a.alloc(32));
          o[0] = 1;
          o[2] = reinterpret_cast<rt_word>(keep);
          benchmark::DoNotOptimize(o);
          a.release(o);
        }
      });
    for (auto &t : ts) t.join();
  }
  st.SetItemsProcessed(st.iterations() * threads * kPerThread);
}
#define THROUGHPUT(name) \
  BENCHMARK_CAPTURE(BM_MallocFreeThroughput, name, #name)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)
THROUGHPUT(malloc);
THROUGHPUT(mimalloc);
THROUGHPUT(jemalloc);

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

void report_steps(benchmark::State &st, const std::vector<uint64_t> &steps);

// The time the process's threads have spent ready to run but waiting for
// a processor (ns, the kernel's schedstat of each thread): on a loaded
// machine, what the markers lost to other programs.
uint64_t waited_for_processors() {
  uint64_t sum = 0;
  char path[64];
  std::vector<long> tids;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') tids.push_back(atol(e->d_name));
    closedir(d);
  }
  for (long t : tids) {
    snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", t);
    unsigned long long run = 0, wait = 0;
    if (FILE *f = fopen(path, "r")) {
      if (fscanf(f, "%llu %llu", &run, &wait) == 2) sum += wait;
      fclose(f);
    }
  }
  return sum;
}

// A full collection of a live heap of 2^25 nodes of 32 bytes (1 GiB) with 1, 2, 4
// and 8 markers, and where its pause went (major.mark_p50_ms: the marking).
void BM_FullCollection1GiB(benchmark::State &st) {
  static rt_word *root = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
  if (!*root) tree_apart(root, 24);
  rt_heap_set_markers(static_cast<unsigned>(st.range(0)));
  std::vector<uint64_t> steps;
  uint64_t before[rt::kMarkCounts], after[rt::kMarkCounts];
  rt::marking_counts(before);
  const uint64_t waited = waited_for_processors();
  for (auto _ : st) {
    rt_collect();
    std::vector<uint64_t> last(rt::kPauseWords);
    if (rt::pause_steps(last.data(), 1) == 1) steps.insert(steps.end(), last.begin(), last.end());
  }
  rt::marking_counts(after);
  st.counters["wait_cpu_ms"] = static_cast<double>(waited_for_processors() - waited) / 1e6 / static_cast<double>(st.iterations());
  rt_heap_set_markers(0);
  report_steps(st, steps);
  // The markers' processor time and idle time per collection, summed over
  // the markers: the first tells duplicated or slower work apart from a
  // machine that gave the markers no processor; wait_cpu_ms, the time the
  // process's threads were ready but had none.
  const double n = static_cast<double>(st.iterations());
  st.counters["mark_cpu_ms"] = static_cast<double>(after[rt::kMarkCpuNs] - before[rt::kMarkCpuNs]) / 1e6 / n;
  st.counters["mark_idle_ms"] = static_cast<double>(after[rt::kMarkIdleNs] - before[rt::kMarkIdleNs]) / 1e6 / n;
  st.counters["stolen"] = static_cast<double>(after[rt::kMarkStolen] - before[rt::kMarkStolen]) / n;
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  st.counters["live_MiB"] = static_cast<double>(s.live_bytes) / (1 << 20);
  // Dropped, so that the benchmarks run after this one (interleaved) do
  // not collect with a 1 GiB live heap; the next run builds it again.
  *root = 0;
  rt_collect();
}
BENCHMARK(BM_FullCollection1GiB)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same heap collected by a major collection that leaves marking open:
// the snapshot's pause (marks cleared, roots marked) and the finish's
// (everything else), each beside the whole collection above, 8 markers.
void BM_MarkingOpen1GiB(benchmark::State &st) {
  static rt_word *root = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
  if (!*root) tree_apart(root, 24);
  rt_heap_set_markers(8);
  double snapshot = 0, finish = 0;
  for (auto _ : st) {
    rt::open_marking();
    rt::collect_minor();  // finishes it
    uint64_t p[2];
    if (rt_heap_pauses(p, 2) == 2) snapshot += static_cast<double>(p[0]) / 1e6, finish += static_cast<double>(p[1]) / 1e6;
  }
  rt_heap_set_markers(0);
  st.counters["snapshot_ms"] = snapshot / static_cast<double>(st.iterations());
  st.counters["finish_ms"] = finish / static_cast<double>(st.iterations());
  *root = 0;
  rt_collect();
}
BENCHMARK(BM_MarkingOpen1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// 8 threads each allocate `trees` short-lived trees of 2^15 nodes; the
// pauses of the collections this brought are added to `pauses`, and how
// many of those were major is returned.
uint64_t allocate_on_8_threads(int trees, std::vector<uint64_t> &pauses) {
  rt_heap_stats_t before, after;
  rt_heap_stats(&before);
  std::vector<std::thread> ts;
  for (int k = 0; k < 8; k++)
    ts.emplace_back([trees] {
      rt_regs *T = rt_self();
      for (int i = 0; i < trees; i++) benchmark::DoNotOptimize(tree(T, 14));
    });
  probe::outside([&] { for (auto &t : ts) t.join(); });
  rt_heap_stats(&after);
  std::vector<uint64_t> got(std::min<uint64_t>(after.collections - before.collections, 4096));
  got.resize(rt_heap_pauses(got.data(), got.size()));
  pauses.insert(pauses.end(), got.begin(), got.end());
  return after.major_collections - before.major_collections;
}

void report_pauses(benchmark::State &st, std::vector<uint64_t> &pauses) {
  std::sort(pauses.begin(), pauses.end());
  if (pauses.empty()) return;
  st.counters["pauses"] = static_cast<double>(pauses.size());
  st.counters["p50_ms"] = static_cast<double>(pauses[pauses.size() / 2]) / 1e6;
  st.counters["p99_ms"] = static_cast<double>(pauses[pauses.size() * 99 / 100]) / 1e6;
}

// Where the pauses of each kind went: for each kind that ran, the number
// of its pauses, their median and longest ("snap.p50_ms", "snap.max_ms"),
// and the median and the longest time of each of its steps that took
// 0.1 ms at least once ("snap.clear_max_ms": the longest clearing of marks
// in a snapshot's pause).
template <class Put>
void step_figures(const std::vector<uint64_t> &steps, Put put) {
  static const char *const kinds[] = {"minor", "major", "snap", "finish", "ysnap", "yfinish"};
  static const char *const names[rt::kPauseWords] = {"",      "stop",    "sweep", "buffers", "clear", "allocated",
                                                     "records", "roots", "mark",    "settle", "rest"};
  for (uint64_t kind = rt::kPauseMinor; kind <= rt::kPauseYoungFinish; kind++) {
    std::vector<std::vector<uint64_t>> ns(rt::kPauseWords);
    std::vector<uint64_t> whole;
    for (size_t k = 0; k + rt::kPauseWords <= steps.size(); k += rt::kPauseWords)
      if (steps[k + rt::kPauseKind] == kind) {
        whole.push_back(0);
        for (unsigned j = rt::kPauseStop; j < rt::kPauseWords; j++) ns[j].push_back(steps[k + j]), whole.back() += steps[k + j];
      }
    if (whole.empty()) continue;
    std::sort(whole.begin(), whole.end());
    std::string prefix = std::string(kinds[kind]) + ".";
    put(prefix + "n", static_cast<double>(whole.size()));
    put(prefix + "p50_ms", static_cast<double>(whole[whole.size() / 2]) / 1e6);
    put(prefix + "max_ms", static_cast<double>(whole.back()) / 1e6);
    for (unsigned j = rt::kPauseStop; j < rt::kPauseWords; j++) {
      std::sort(ns[j].begin(), ns[j].end());
      if (ns[j].back() < 100000) continue;
      put(prefix + names[j] + "_p50_ms", static_cast<double>(ns[j][ns[j].size() / 2]) / 1e6);
      put(prefix + names[j] + "_max_ms", static_cast<double>(ns[j].back()) / 1e6);
    }
  }
}
void report_steps(benchmark::State &st, const std::vector<uint64_t> &steps) {
  step_figures(steps, [&](const std::string &name, double v) { st.counters[name] = v; });
}

// Pause times while 8 threads allocate short-lived trees over a live set:
// the pauses of the collections this benchmark caused, p50 and p99.
void BM_PausesWhile8ThreadsAllocate(benchmark::State &st) {
  probe::Refs live(1);
  tree_apart(live.data(), 20);  // 32 MiB live
  std::vector<uint64_t> pauses;
  for (auto _ : st) allocate_on_8_threads(200, pauses);
  report_pauses(st, pauses);
}
BENCHMARK(BM_PausesWhile8ThreadsAllocate)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Pauses while 8 threads allocate short-lived trees over an old
// generation of 1 GiB or 4 GiB (a tree of 2^25 or 2^27 nodes of 32 bytes,
// promoted by a major collection first), and while the benchmark's own
// thread asks for a major collection every 300 ms: p50, p99 and the
// longest of the minor pauses and of the major ones asked for, the same
// for the work inside each pause ("_work": the pause less the wait for
// every thread to stop, which on a loaded machine is the wait for
// descheduled threads), and the trees the 8 threads allocated per second
// of the run (their throughput, which now pays for sweeping).  The k-th
// collection's pause is the k-th of the pause ring; of the collections
// that ran during one call of rt_collect (another thread's may come
// first), the longest pause is taken for the major one.  The 4 GiB case
// takes about 9 GiB of memory: run it alone.  Argument 2: sweeping ahead
// on or off (see BM_AllocThroughput), and counters of who swept.
void BM_PausesOverOldData(benchmark::State &st) {
  rt::sweep_ahead(st.range(1) != 0);
  probe::Refs old(1);
  tree_apart(old.data(), static_cast<int>(st.range(0)));
  rt_collect();
  Swept swept = swept_now();
  uint64_t collections = 0;
  std::vector<uint64_t> minors, majors, minor_work, major_work;
  double trees = 0, seconds = 0;
  for (auto _ : st) {
    rt_heap_stats_t before, after;
    rt_heap_stats(&before);
    std::atomic<long> made{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> ts;
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 8; k++)
      ts.emplace_back([&] {
        rt_regs *T = rt_self();
        for (int i = 0; i < 3000 && !stop.load(std::memory_order_relaxed); i++) {
          benchmark::DoNotOptimize(tree(T, 14));
          made.fetch_add(1, std::memory_order_relaxed);
        }
      });
    std::vector<std::pair<uint64_t, uint64_t>> asked;  // collections (a, b] ran during a call
    for (int k = 0; k < 6; k++) {
      probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
      rt_heap_stats_t a, b;
      rt_heap_stats(&a);
      rt_collect();
      rt_heap_stats(&b);
      asked.emplace_back(a.collections, b.collections);
    }
    stop = true;
    probe::outside([&] { for (auto &t : ts) t.join(); });
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    trees += static_cast<double>(made.load());
    rt_heap_stats(&after);
    collections += after.collections - before.collections;
    uint64_t n = std::min<uint64_t>(after.collections - before.collections, 4096);
    std::vector<uint64_t> all(n), waits(n);
    probe::outside([&] {
      all.resize(rt_heap_pauses(all.data(), all.size()));
      waits.resize(rt_heap_stop_waits(waits.data(), waits.size()));
    });
    uint64_t first = after.collections - all.size() + 1;  // the collection whose pause is all[0]
    std::vector<bool> major(all.size(), false);
    for (auto [a, b] : asked) {
      size_t longest = SIZE_MAX;
      for (uint64_t c = std::max(a + 1, first); c <= b; c++)
        if (longest == SIZE_MAX || all[c - first] > all[longest]) longest = c - first;
      if (longest != SIZE_MAX) major[longest] = true;
    }
    for (size_t k = 0; k < all.size(); k++) {
      (major[k] ? majors : minors).push_back(all[k]);
      (major[k] ? major_work : minor_work).push_back(all[k] - std::min(all[k], waits[k]));
    }
  }
  auto report = [&](const char *kind, std::vector<uint64_t> &v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::string k = kind;
    st.counters[k + "s"] = static_cast<double>(v.size());
    st.counters[k + "_p50_ms"] = static_cast<double>(v[v.size() / 2]) / 1e6;
    st.counters[k + "_p99_ms"] = static_cast<double>(v[v.size() * 99 / 100]) / 1e6;
    st.counters[k + "_max_ms"] = static_cast<double>(v.back()) / 1e6;
  };
  report("minor", minors);
  report("major", majors);
  report("minor_work", minor_work);
  report("major_work", major_work);
  st.counters["trees_per_s"] = trees / seconds;
  sweep_counters(st, swept, collections);
  old[0] = 0;
  rt_collect();
  rt::sweep_ahead(true);
}
BENCHMARK(BM_PausesOverOldData)
    ->ArgNames({"depth", "ahead"})
    ->ArgsProduct({{24, 26}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// ---------------------------------- major collections while threads mutate

// A subtree of the mutating benchmark: 2^10 nodes, 32 KiB.
constexpr int kSubDepth = 10;
RT_ENTRY(subtree_entry) { return tree(R, kSubDepth); }
const rt_info subtree_info = {subtree_entry, "bench:Subtree", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

// A live set of 2^depth nodes (depth 25: 1 GiB; 27: 4 GiB) cut into
// subtrees of 32 KiB held by an array: even slots hold a mutable variable
// that holds the subtree, odd slots the subtree itself.  Eight threads each
// make short-lived trees of 32 KiB and, for every eighth, replace one
// slot's subtree: through the array's write protocol, through the variable
// (casMutVar#), or with a suspended computation that the next visit of the
// slot forces (an old computation updated).  What they replace dies old,
// so major collections come (growth 1.1; the 4 GiB heap's run is four
// times as long).  Argument 1 marks them with the program running, 0
// with it stopped; argument 3 sweeps ahead or not (BM_AllocThroughput);
// counters: the pauses of the run (p50, p99, max), how many majors, the
// last marking's time on 8 markers (running), where the pauses of each
// kind went (report_steps), and the run's wall time (the benchmark's own),
// whose ratio between the two modes is the throughput cost.
void BM_MajorPausesWhile8ThreadsMutate(benchmark::State &st) {
  const int depth = static_cast<int>(st.range(0));
  const bool running = st.range(1) != 0;
  rt::sweep_ahead(st.range(2) != 0);
  const size_t slots = size_t{1} << (depth - kSubDepth);
  probe::Refs live(1);
  {
    std::thread t([&] {
      rt_regs *R = rt_self();
      live[0] = rt_newArray(R, static_cast<rt_word>(slots), 0, 0, 0, 0);
      for (size_t i = 0; i < slots; i++) {
        rt_word sub = tree(R, kSubDepth);
        rt_array_store(R, live[0], i, i % 2 ? sub : rt_newMutVar(R, sub, 0, 0, 0, 0));
      }
    });
    probe::outside([&] { t.join(); });
  }
  rt_collect();
  rt::mark_concurrently(running);
  rt_heap_set_markers(8);
  rt_heap_set_growth(1.1);
  const int ops = 8000 << (depth - 25);
  std::vector<uint64_t> pauses, steps;
  rt_heap_stats_t before, after;
  Swept swept = swept_now();
  uint64_t collections = 0;
  for (auto _ : st) {
    rt_heap_stats(&before);
    std::vector<std::thread> ts;
    for (int k = 0; k < 8; k++)
      ts.emplace_back([&, k] {
        rt_regs *R = rt_self();
        uint64_t x = 0x9e3779b97f4a7c15u * static_cast<uint64_t>(k + 1);
        for (int n = 0; n < ops; n++) {
          benchmark::DoNotOptimize(tree(R, kSubDepth));
          if (n % 8) continue;
          x ^= x << 13, x ^= x >> 7, x ^= x << 17;
          size_t i = x % slots;
          rt_word slot = rt_array_elems(live[0])[i];
          if (i % 2 == 0) {
            rt_word old = rt_mutvar_of(slot)->value;
            rt_casMutVar(R, slot, old, tree(R, kSubDepth), 0, 0);
          } else if (rt_info_ref(slot)->kind == RT_THUNK) {
            rt_eval(R, slot);
          } else {
            rt_word fv = node(R, 0, 0);
            rt_array_store(R, live[0], i, n % 24 ? tree(R, kSubDepth) : rt_thunk(R, &subtree_info, &fv, 1));
          }
        }
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
    rt_heap_stats(&after);
    uint64_t majors = after.major_collections - before.major_collections;
    collections += after.collections - before.collections;
    std::vector<uint64_t> got(std::min<uint64_t>(after.collections - before.collections + majors, 4096));
    got.resize(rt_heap_pauses(got.data(), got.size()));
    pauses.insert(pauses.end(), got.begin(), got.end());
    std::vector<uint64_t> by_step(got.size() * rt::kPauseWords);
    by_step.resize(rt::pause_steps(by_step.data(), got.size()) * rt::kPauseWords);
    steps.insert(steps.end(), by_step.begin(), by_step.end());
    st.counters["majors"] = static_cast<double>(majors);
  }
  report_steps(st, steps);
  rt::mark_concurrently(true);
  rt_heap_set_growth(2);
  rt_heap_set_markers(0);
  report_pauses(st, pauses);
  if (!pauses.empty()) st.counters["max_ms"] = static_cast<double>(pauses.back()) / 1e6;
  if (running) st.counters["marking_ms"] = static_cast<double>(rt::last_marking_ns()) / 1e6;
  sweep_counters(st, swept, collections);
  live[0] = 0;
  rt_collect();
  rt::sweep_ahead(true);
}
BENCHMARK(BM_MajorPausesWhile8ThreadsMutate)
    ->ArgNames({"depth", "running", "ahead"})
    ->ArgsProduct({{25, 27}, {1, 0}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// ------------------------------------------- collection per live byte

// A full collection with one marker over a live set of one shape, n
// elements built on a thread of their own (so that no stale stack word of
// this thread holds any of them): a list of boxed Ints, an array of them,
// a list of small arrays of four, a list of suspended computations with
// two reference and one word free variables, and a list of partial
// applications holding a reference, a word and a reference.  The bytes
// processed are the live bytes the collection found, so the rate is the
// inverse of the time per live byte.  The baseline marks a graph of the
// same shape made of plain C++ objects (a mark byte and the reference
// count in each, the references after them) with the same explicit stack.
RT_ENTRY(pair_thunk_entry) { return rt_thunk_of(self)->fv[0]; }
const rt_info pair_thunk_info = {pair_thunk_entry, "bench:pairThunk", nullptr, 2, 1, RT_THUNK, 0, 0, 0, 0};

enum Shape { kList, kArray, kSmallArrays, kThunks, kPaps };

rt_word live_set(rt_regs *R, Shape shape, long n) {
  rt_word l = quon_nil();
  switch (shape) {
    case kList:
      for (long i = 0; i < n; i++) l = quon_cons(quon_mk_int(i), l);
      return l;
    case kArray: {
      rt_word a = rt_newArray(R, static_cast<rt_word>(n), 0, 0, 0, 0);
      for (long i = 0; i < n; i++) rt_array_store(R, a, i, quon_mk_int(i));
      return a;
    }
    case kSmallArrays:
      for (long i = 0; i < n; i += 4) {
        rt_word a = rt_newSmallArray(R, 4, 0, 0, 0, 0);
        for (int k = 0; k < 4; k++) rt_smallarray_store(R, a, k, quon_mk_int(i + k));
        l = quon_cons(a, l);
      }
      return l;
    case kThunks:
      for (long i = 0; i < n; i++) {
        rt_word fv[3] = {quon_mk_int(i), quon_mk_int(-i), static_cast<rt_word>(i)};
        l = quon_cons(rt_thunk(R, &pair_thunk_info, fv, 3), l);
      }
      return l;
    case kPaps: {
      // In a slot the collector scans: a C++ static is not a root.
      static rt_word *fun = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
      if (!*fun) *fun = probe::function(R, "pwpp", [](rt_regs *, const rt_word *a) { return a[0]; });
      for (long i = 0; i < n; i++) {
        rt_word args[3] = {quon_mk_int(i), static_cast<rt_word>(i), quon_mk_int(-i)};
        l = quon_cons(rt_apply(R, *fun, 3, args), l);
      }
      return l;
    }
  }
  return l;
}

void BM_CollectLive(benchmark::State &st) {
  static rt_word *root = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
  const auto shape = static_cast<Shape>(st.range(0));
  const long n = st.range(1);
  std::thread t([=] { *root = live_set(rt_self(), shape, n); });
  probe::outside([&] { t.join(); });
  rt_heap_set_markers(1);
  rt_collect();
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  for (auto _ : st) rt_collect();
  rt_heap_set_markers(0);
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.live_bytes));
  st.counters["live_MiB"] = static_cast<double>(s.live_bytes) / (1 << 20);
  *root = 0;
  rt_collect();
}

struct Plain {
  uint8_t mark;
  uint32_t nrefs;
  int64_t word;
  Plain *refs[];
};
Plain *plain(std::vector<void *> &all, uint32_t nrefs) {
  auto *p = static_cast<Plain *>(calloc(1, sizeof(Plain) + nrefs * sizeof(Plain *)));
  p->nrefs = nrefs;
  all.push_back(p);
  return p;
}

Plain *plain_set(std::vector<void *> &all, Shape shape, long n) {
  Plain *l = plain(all, 0);
  auto cons = [&](Plain *h) {
    Plain *c = plain(all, 2);
    c->refs[0] = h;
    c->refs[1] = l;
    l = c;
  };
  switch (shape) {
    case kList:
      for (long i = 0; i < n; i++) cons(plain(all, 0));
      return l;
    case kArray: {
      Plain *a = plain(all, static_cast<uint32_t>(n));
      for (long i = 0; i < n; i++) a->refs[i] = plain(all, 0);
      return a;
    }
    case kSmallArrays:
      for (long i = 0; i < n; i += 4) {
        Plain *a = plain(all, 4);
        for (int k = 0; k < 4; k++) a->refs[k] = plain(all, 0);
        cons(a);
      }
      return l;
    case kThunks:
    case kPaps:
      for (long i = 0; i < n; i++) {
        Plain *t = plain(all, 2);
        t->refs[0] = plain(all, 0);
        t->refs[1] = plain(all, 0);
        cons(t);
      }
      return l;
  }
  return l;
}

void BM_MarkPlainGraph(benchmark::State &st) {
  const auto shape = static_cast<Shape>(st.range(0));
  const long n = st.range(1);
  std::vector<void *> all;
  Plain *root = plain_set(all, shape, n);
  std::vector<Plain *> stack;
  size_t bytes = 0;
  uint8_t epoch = 0;
  for (auto _ : st) {
    epoch ^= 1;
    bytes = 0;
    root->mark = epoch;
    stack.push_back(root);
    while (!stack.empty()) {
      Plain *p = stack.back();
      stack.pop_back();
      bytes += sizeof(Plain) + p->nrefs * sizeof(Plain *);
      for (uint32_t k = 0; k < p->nrefs; k++) {
        Plain *q = p->refs[k];
        if (q->mark != epoch) {
          q->mark = epoch;
          stack.push_back(q);
        }
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
  for (void *p : all) free(p);
}

void collect_shapes(benchmark::internal::Benchmark *b) {
  for (long shape : {kList, kArray})
    for (long n : {10000L, 100000L, 1000000L, 10000000L}) b->Args({shape, n});
  for (long shape : {kSmallArrays, kThunks, kPaps})
    for (long n : {10000L, 1000000L}) b->Args({shape, n});
  b->ArgNames({"shape", "n"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_CollectLive)->Apply(collect_shapes);
BENCHMARK(BM_MarkPlainGraph)->Apply(collect_shapes);

// ---------------------------------------------------------- binary trees

// The classic collector benchmark: a long-lived tree of the largest depth
// (16, or 21) and a long-lived array of 500,000 doubles, then for depth 4,
// 6, ... up to the largest as many trees as make about the same number of
// nodes, built top-down and bottom-up, each checked.
constexpr int kMin = 4;

// With a safe point at each node, as compiled code has at each call: a
// walk of a large tree would otherwise hold up every collection meanwhile.
long check(rt_regs *R, rt_word t) {
  rt_poll(R);
  rt_obj *o = rt_obj_of(t);
  return o->p[0] ? 1 + check(R, o->p[0]) + check(R, o->p[1]) : 1;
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

long binary_trees(rt_regs *R, int max) {
  rt_word long_lived = bottom_up(R, max);
  rt_word doubles = rt_newByteArray(R, 500000 * sizeof(double), 0, 0, 0, 0);
  auto *d = reinterpret_cast<double *>(rt_bytearray_data(doubles));
  for (int i = 0; i < 500000; i++) d[i] = 1.0 / i;
  long total = 0;
  for (int depth = kMin; depth <= max; depth += 2) {
    long iterations = 1L << (max - depth + kMin);
    for (long i = 0; i < iterations; i++) {
      rt_word t = node(R, 0, 0);
      top_down_fill(R, rt_obj_of(t), depth);
      total += check(R, t);
      total += check(R, bottom_up(R, depth));
    }
  }
  total += check(R, long_lived);
  benchmark::DoNotOptimize(doubles);
  return total;
}

void BM_BinaryTrees(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0)), max = static_cast<int>(st.range(1));
  rt_heap_stats_t before = collection_start();
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([max] { benchmark::DoNotOptimize(binary_trees(rt_self(), max)); });
    probe::outside([&] { for (auto &t : ts) t.join(); });
  }
  collection_counters(st, before);
}
BENCHMARK(BM_BinaryTrees)->ArgNames({"threads", "depth"})->ArgsProduct({{1, 8}, {16, 21}})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The same program with explicit malloc and free, of one allocator.
struct BNode {
  rt_word info, ccs;
  BNode *l, *r;
};
struct Trees {
  const bench::Allocator &a;
  int max;
  BNode *node(BNode *l, BNode *r) {
    auto *n = static_cast<BNode *>(a.alloc(sizeof(BNode)));
    n->info = RT_DESC(node_info);
    n->l = l;
    n->r = r;
    return n;
  }
  // Counts the nodes as the collected version's check does, freeing them
  // on the way: one walk.
  long check_free(BNode *t) {
    long n = t->l ? 1 + check_free(t->l) + check_free(t->r) : 1;
    a.release(t);
    return n;
  }
  BNode *bottom_up(int d) {
    if (d == 0) return node(nullptr, nullptr);
    BNode *l = bottom_up(d - 1);
    return node(l, bottom_up(d - 1));
  }
  void top_down_fill(BNode *n, int d) {
    if (d == 0) return;
    n->l = node(nullptr, nullptr);
    n->r = node(nullptr, nullptr);
    top_down_fill(n->l, d - 1);
    top_down_fill(n->r, d - 1);
  }
  long run() {
    BNode *long_lived = bottom_up(max);
    auto *d = static_cast<double *>(a.alloc(500000 * sizeof(double)));
    for (int i = 0; i < 500000; i++) d[i] = 1.0 / i;
    long total = 0;
    for (int depth = kMin; depth <= max; depth += 2) {
      long iterations = 1L << (max - depth + kMin);
      for (long i = 0; i < iterations; i++) {
        BNode *t = node(nullptr, nullptr);
        top_down_fill(t, depth);
        total += check_free(t);
        total += check_free(bottom_up(depth));
      }
    }
    total += check_free(long_lived);
    benchmark::DoNotOptimize(d);
    a.release(d);
    return total;
  }
};

void BM_MallocFreeBinaryTrees(benchmark::State &st, const char *allocator) {
  const bench::Allocator &a = *bench::allocator_named(allocator);
  const int threads = static_cast<int>(st.range(0)), max = static_cast<int>(st.range(1));
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([&a, max] { benchmark::DoNotOptimize(Trees{a, max}.run()); });
    for (auto &t : ts) t.join();
  }
}
#define TREES(name) \
  BENCHMARK_CAPTURE(BM_MallocFreeBinaryTrees, name, #name)->ArgNames({"threads", "depth"})->ArgsProduct({{1, 8}, {16, 21}})->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
TREES(malloc);
TREES(mimalloc);
TREES(jemalloc);

// ------------------------------------------- runs in a process of their own
//
// Peak resident memory and the pauses of whole programs, each run in a
// process of its own (this binary again, with --child), which reports its
// figures as lines of a name and a value: its peak resident memory (VmHWM,
// the peak of its own address space, which the rusage of a spawned child
// is not, since it counts the parent's from before exec), reset once the
// program's live data is built, so that the peak is that of the run; the
// processor time and the wall time of the run; and for the collected heap
// the run's pauses (whole, and less the wait for every thread to stop) and
// where each kind went (step_figures).

// A child's figures, in the order reported.
struct Figures {
  std::vector<std::pair<std::string, double>> v;
  void put(const std::string &name, double x) { v.emplace_back(name, x); }
};

// The peak resident memory of this process so far (bytes), and a new start
// for it.
double peak_now() {
  FILE *f = fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "VmHWM: %ld", &kib) == 1) break;
  if (f) fclose(f);
  return static_cast<double>(kib) * 1024;
}
void reset_peak() {
  if (FILE *f = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", f);
    fclose(f);
  }
}

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The pauses recorded so far (all of them while the runtime's ring holds
// them all: 16,384).
size_t pauses_so_far() {
  static std::vector<uint64_t> ring(16384 * rt::kPauseWords);
  return rt::pause_steps(ring.data(), ring.size() / rt::kPauseWords);
}

// Measures a run: `run` does the work; the pauses it brought are those
// recorded after `first` (pauses_so_far before it).
template <class Run>
void measure(Figures &f, bool heap, Run &&run) {
  size_t first = heap ? pauses_so_far() : 0;
  rt_heap_stats_t before{}, after{};
  if (heap) rt_heap_stats(&before);
  reset_peak();
  double cpu = cpu_seconds();
  auto start = std::chrono::steady_clock::now();
  run();
  f.put("wall_s", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  f.put("cpu_s", cpu_seconds() - cpu);
  f.put("peak_MiB", peak_now() / (1 << 20));
  if (!heap) return;
  rt_heap_stats(&after);
  f.put("gcs", static_cast<double>(after.collections - before.collections));
  f.put("majors", static_cast<double>(after.major_collections - before.major_collections));
  size_t n = pauses_so_far() - first;
  std::vector<uint64_t> steps(n * rt::kPauseWords);
  steps.resize(rt::pause_steps(steps.data(), n) * rt::kPauseWords);
  std::vector<uint64_t> whole, work, stop;
  for (size_t k = 0; k + rt::kPauseWords <= steps.size(); k += rt::kPauseWords) {
    uint64_t t = 0;
    for (unsigned j = rt::kPauseStop; j < rt::kPauseWords; j++) t += steps[k + j];
    whole.push_back(t);
    stop.push_back(steps[k + rt::kPauseStop]);
    work.push_back(t - steps[k + rt::kPauseStop]);
  }
  auto quantiles = [&](const char *name, std::vector<uint64_t> &v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::string k = name;
    f.put(k + "p50_ms", static_cast<double>(v[v.size() / 2]) / 1e6);
    f.put(k + "p99_ms", static_cast<double>(v[v.size() * 99 / 100]) / 1e6);
    f.put(k + "max_ms", static_cast<double>(v.back()) / 1e6);
  };
  f.put("pauses", static_cast<double>(whole.size()));
  quantiles("", whole);
  quantiles("work_", work);
  quantiles("stop_", stop);
  step_figures(steps, [&](const std::string &name, double v) { f.put(name, v); });
}

// Once a run is over, with its live data still held: what a full
// collection finds live, and the peak as a multiple of it.
void live_figures(Figures &f) {
  rt_collect();
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  double peak = 0;
  for (auto &[k, x] : f.v)
    if (k == "peak_MiB") peak = x;
  f.put("live_MiB", static_cast<double>(s.live_bytes) / (1 << 20));
  f.put("peak_per_live", peak * (1 << 20) / static_cast<double>(s.live_bytes));
}

// Binary trees of the largest depth `max` on n threads, with the collected
// heap (no allocator) or an allocator.
void binary_trees_on(Figures &f, const char *allocator, int threads, int max) {
  const bench::Allocator *a = bench::allocator_named(allocator);
  measure(f, !a, [&] {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([a, max] { benchmark::DoNotOptimize(a ? Trees{*a, max}.run() : binary_trees(rt_self(), max)); });
    for (auto &t : ts) t.join();
  });
}

// A live heap of `mib` MiB of trees of 32-byte nodes, then four times as
// much allocated in short-lived trees, one thread: what the heap keeps
// resident beyond the live data, at its peak.
void live_heap(Figures &f, long mib) {
  rt_regs *R = rt_self();
  probe::Refs live(static_cast<size_t>(mib));
  for (long k = 0; k < mib; k++) live[k] = tree(R, 14);  // 2^15 nodes: 1 MiB
  measure(f, true, [&] {
    for (long k = 0; k < 4 * mib; k++) benchmark::DoNotOptimize(tree(R, 14));
  });
  benchmark::DoNotOptimize(live.data());
  live_figures(f);
}

// On n threads, each with its own state for xorshift: fn(R, k, x).
template <class Fn>
void on_threads(int n, Fn fn) {
  std::vector<std::thread> ts;
  for (int k = 0; k < n; k++)
    ts.emplace_back([&fn, k] { fn(rt_self(), k, 0x9e3779b97f4a7c15u * static_cast<uint64_t>(k + 1)); });
  probe::outside([&] { for (auto &t : ts) t.join(); });
}
inline uint64_t xorshift(uint64_t &x) {
  x ^= x << 13, x ^= x >> 7, x ^= x << 17;
  return x;
}

// The root-slot churn: `mib` MiB live in as many root slots (memory the
// collector scans, written without barriers) of a tree of 1 MiB each, which
// 8 threads keep replacing with fresh trees, three times the live size in
// all: the new data survives, the old dies.
void churn(Figures &f, long mib) {
  auto *slot = static_cast<rt_word *>(rt_root_alloc(static_cast<size_t>(mib) * sizeof(rt_word)));
  on_threads(8, [&](rt_regs *R, int k, uint64_t) {
    for (long i = k; i < mib; i += 8) __atomic_store_n(&slot[i], tree(R, 14), __ATOMIC_RELAXED);
  });
  rt_collect();
  measure(f, true, [&] {
    on_threads(8, [&](rt_regs *R, int, uint64_t x) {
      for (long n = 0; n < 3 * mib / 8; n++) {
        size_t i = xorshift(x) % static_cast<size_t>(mib);
        __atomic_store_n(&slot[i], tree(R, 14), __ATOMIC_RELAXED);
      }
    });
  });
  live_figures(f);
  rt_root_free(slot);
}

// Survival: `mib` MiB live in trees of 64 KiB held by an array; 8 threads
// build trees of 64 KiB, three times the live size in all, and store
// `percent` of them into random slots of the array (through its write
// barrier), dropping the rest at once: that share of what the threads
// allocate survives them, and as much old data dies.
void survival(Figures &f, long mib, int percent) {
  constexpr int kDepth = 10;  // 2^11 - 1 nodes: 64 KiB
  const size_t slots = static_cast<size_t>(mib) * 16;
  auto *root = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
  {
    std::thread t([&] {
      rt_regs *R = rt_self();
      *root = rt_newArray(R, static_cast<rt_word>(slots), 0, 0, 0, 0);
    });
    probe::outside([&] { t.join(); });
  }
  on_threads(8, [&](rt_regs *R, int k, uint64_t) {
    for (size_t i = static_cast<size_t>(k); i < slots; i += 8) rt_array_store(R, *root, i, tree(R, kDepth));
  });
  rt_collect();
  measure(f, true, [&] {
    on_threads(8, [&](rt_regs *R, int, uint64_t x) {
      const long trees = static_cast<long>(3 * slots / 8);
      for (long n = 0; n < trees; n++) {
        rt_word t = tree(R, kDepth);
        if ((n + 1) * percent / 100 == n * percent / 100) continue;
        rt_array_store(R, *root, xorshift(x) % slots, t);
      }
    });
  });
  live_figures(f);
  *root = 0;
  rt_root_free(root);
}

// Runs the program `what` (name:arg:arg...), then writes its figures to fd.
int run_child(const std::string &what, int fd) {
  std::vector<std::string> a;
  for (size_t at = 0;;) {
    size_t colon = what.find(':', at);
    a.push_back(what.substr(at, colon - at));
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  Figures f;
  auto arg = [&](size_t k) { return k < a.size() ? std::stol(a[k]) : 0; };
  if (a[0] == "live") {
    live_heap(f, arg(1));
  } else if (a[0] == "trees") {
    binary_trees_on(f, a[1].c_str(), static_cast<int>(arg(2)), a.size() > 3 ? static_cast<int>(arg(3)) : 16);
  } else if (a[0] == "churn") {
    churn(f, arg(1));
  } else if (a[0] == "survival") {
    survival(f, arg(1), static_cast<int>(arg(2)));
  } else {
    return 1;
  }
  for (auto &[name, x] : f.v) dprintf(fd, "%s %.6g\n", name.c_str(), x);
  return 0;
}

// Runs this binary with --child `what`; its figures become the
// benchmark's counters.
void run_apart(benchmark::State &st, const std::string &what) {
  int p[2];
  if (pipe(p) != 0) return st.SkipWithError("cannot make a pipe");
  std::string exe = "/proc/self/exe", flag = "--child", fd = std::to_string(p[1]);
  char *argv[] = {exe.data(), flag.data(), const_cast<char *>(what.c_str()), fd.data(), nullptr};
  pid_t pid;
  int started = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
  close(p[1]);
  std::string out;
  char buf[4096];
  for (ssize_t got; started == 0 && (got = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(got));
  close(p[0]);
  int status = 1;
  if (started != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty())
    return st.SkipWithError("the child failed");
  char name[128];
  double x;
  for (const char *line = out.c_str(); sscanf(line, "%127s %lf", name, &x) == 2;) {
    st.counters[name] = x;
    line = strchr(line, '\n');
    if (!line) break;
    line++;
  }
}

// The binary-trees program of depth 16 and 21 on 1 and 8 threads, with the
// collected heap and with each allocator: peak resident memory, processor
// and wall time, and for the heap its pauses.
void BM_TreesApart(benchmark::State &st, const char *allocator) {
  for (auto _ : st)
    run_apart(st, std::string("trees:") + allocator + ":" + std::to_string(st.range(0)) + ":" + std::to_string(st.range(1)));
}
#define TREES_APART(name)                                                                                      \
  BENCHMARK_CAPTURE(BM_TreesApart, name, #name)->ArgNames({"threads", "depth"})->ArgsProduct({{1, 8}, {16, 21}}) \
      ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
TREES_APART(heap);
TREES_APART(malloc);
TREES_APART(mimalloc);
TREES_APART(jemalloc);

// Peak resident memory of a live heap of 1 GiB and 4 GiB, as a multiple of
// the live size.  The 4 GiB case takes about 6 GiB and more of the
// machine's memory: it runs only when QUON_BENCH_4GIB=1 says so.
bool too_large(benchmark::State &st, long mib) {
  if (mib <= 1024 || getenv("QUON_BENCH_4GIB")) return false;
  st.SkipWithError("set QUON_BENCH_4GIB=1 to run the 4 GiB case");
  return true;
}
void BM_PeakResidentLiveHeap(benchmark::State &st) {
  if (too_large(st, st.range(0))) return;
  for (auto _ : st) run_apart(st, "live:" + std::to_string(st.range(0)));
}
BENCHMARK(BM_PeakResidentLiveHeap)->Arg(1024)->Arg(4096)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The root-slot churn over 1 GiB live (churn).
void BM_RootSlotChurn(benchmark::State &st) {
  for (auto _ : st) run_apart(st, "churn:" + std::to_string(st.range(0)));
}
BENCHMARK(BM_RootSlotChurn)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Survival of 1, 50 and 100 per cent of what 8 threads allocate over 1 GiB
// and 4 GiB live (survival).
void BM_Survival(benchmark::State &st) {
  if (too_large(st, st.range(0))) return;
  for (auto _ : st) run_apart(st, "survival:" + std::to_string(st.range(0)) + ":" + std::to_string(st.range(1)));
}
BENCHMARK(BM_Survival)
    ->ArgNames({"live_mib", "percent"})
    ->ArgsProduct({{1024, 4096}, {1, 50, 100}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return run_child(argv[2], atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
