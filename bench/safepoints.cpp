// Time to a safe point: how long a collection waits for every other
// thread to stop while eight threads run the longest loops of the runtime
// and the libraries that neither allocate nor apply for long stretches:
// equality and comparison of evaluated [Int] lists, the deep forcing of an
// evaluated list, copying a list into a compact region of one large
// block, filling a new array of references, and copying, filling and
// comparing large byte arrays.  Between two runs of its loop each thread
// passes a safe point, so without safe points inside the loops a
// collection waits for about the rest of one run.
//
// The main thread asks for a collection every few milliseconds; the
// counters are the longest and the median wait for the threads to stop
// (rt_heap_stop_waits) over every collection of the run, and the longest
// run of a loop, for scale.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"
#include "quon/rt/heap.h"
#include "quon/rt/symbols.h"
#include "wrapper.h"

namespace {

constexpr long kListLength = 4000000;
constexpr rt_word kBytes = 32 << 20;
constexpr rt_word kArrayElems = 4 << 20;
constexpr long kCompactLength = 500000;

rt_word classes(const char *binding) { return quon_value("quon-prim", "Quon.Classes", binding); }
rt_word nulva(const char *binding) { return quon_value("nulva-1.5.1.0-69aa", "Control.Nulva", binding); }

rt_word int_list(long n) {
  rt_word l = quon_nil();
  for (long k = n; k-- > 0;) l = quon_cons(quon_mk_int(k % 64), l);  // shared small boxes
  return l;
}

// What the loops work on, built once and shared (read only, or written by
// one thread each).
enum Slot { XS, YS, SHORT, SRC, SRC2, DST, FILL, NSLOTS };
probe::Refs &data() {
  static probe::Refs *d = [] {
    auto *r = new (probe::traced_alloc(sizeof(probe::Refs))) probe::Refs(NSLOTS);
    rt_regs *R = rt_self();
    (*r)[XS] = int_list(kListLength);
    (*r)[YS] = int_list(kListLength);
    (*r)[SHORT] = int_list(kCompactLength);
    for (Slot s : {SRC, SRC2, DST, FILL}) {
      (*r)[s] = rt_newByteArray(R, kBytes, 0, 0, 0, 0);
      memset(rt_bytearray_data((*r)[s]), 7, kBytes);
    }
    return r;
  }();
  return *d;
}

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One run of loop k.
void run_loop(rt_regs *R, int k) {
  probe::Refs &d = data();
  switch (k) {
    case 0: {  // list equality
      rt_word a[2] = {d[XS], d[YS]};
      benchmark::DoNotOptimize(rt_apply(R, classes("eqListInt"), 2, a));
      break;
    }
    case 1: {  // list comparison
      rt_word a[2] = {d[XS], d[YS]};
      benchmark::DoNotOptimize(rt_apply(R, classes("compareListInt"), 2, a));
      break;
    }
    case 2: {  // deep forcing of an evaluated list
      rt_word rec = nulva("NFData@Int");
      rt_word lists = rt_apply(R, nulva("NFData@[]"), 1, &rec);
      rt_word a[2] = {lists, d[XS]};
      benchmark::DoNotOptimize(rt_eval(R, rt_apply(R, nulva("force"), 2, a)));
      break;
    }
    case 3: {  // copying into a compact region of one large block
      rt_word c = rt_compactNew(R, 64 << 20, 0, 0, 0, 0);
      benchmark::DoNotOptimize(rt_compactAdd(R, c, d[SHORT], 0, 0, 0));
      break;
    }
    case 4:  // a new array of references, every element set
      benchmark::DoNotOptimize(rt_newArray(R, kArrayElems, d[XS], 0, 0, 0));
      break;
    case 5: {  // copyByteArray#
      rt_word a[6] = {d[SRC], 0, d[DST], 0, kBytes, 0};
      rt_apply(R, wrapper("copyByteArray#"), 6, a);
      break;
    }
    case 6: {  // setByteArray#
      rt_word a[5] = {d[FILL], 0, kBytes, 9, 0};
      rt_apply(R, wrapper("setByteArray#"), 5, a);
      break;
    }
    case 7: {  // compareByteArrays# of two equal arrays
      rt_word a[5] = {d[SRC], 0, d[SRC2], 0, kBytes};
      benchmark::DoNotOptimize(rt_apply(R, wrapper("compareByteArrays#"), 5, a));
      break;
    }
    default:  // the floor: nothing but safe points, for a millisecond
      for (double t0 = seconds_now(); seconds_now() - t0 < 1e-3;) rt_heap_safepoint(R);
      break;
  }
}

constexpr int kLoops = 8;
constexpr int kFloor = kLoops + 1;
constexpr int kCollections = 50;

// range(0): the loop every thread runs; kLoops for one thread per loop;
// kFloor for threads that do nothing but pass safe points, which shows
// what the machine's scheduling alone costs the handshake (on a loaded
// machine a thread that has no processor reaches no safe point).
void BM_TimeToSafePoint(benchmark::State &st) {
  const int which = static_cast<int>(st.range(0));
  data();
  std::vector<uint64_t> waits;
  std::vector<double> runs(kLoops, 0);
  for (auto _ : st) {
    std::atomic<bool> stop{false};
    std::atomic<int> started{0};
    std::vector<std::thread> ts;
    for (int k = 0; k < kLoops; k++)
      ts.emplace_back([&, k] {
        rt_regs *R = rt_self();
        int loop = which == kLoops ? k : which;
        started++;
        while (!stop.load()) {
          double t0 = seconds_now();
          run_loop(R, loop);
          runs[k] = std::max(runs[k], seconds_now() - t0);
          rt_heap_safepoint(R);
        }
      });
    probe::outside([&] {
      while (started.load() < kLoops) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    rt_heap_stats_t before, after;
    rt_heap_stats(&before);
    for (int n = 0; n < kCollections; n++) {
      rt_collect();
      probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(7)); });
    }
    stop = true;
    probe::outside([&] { for (auto &t : ts) t.join(); });
    // Every collection of the run: the main thread's and those the loops
    // that allocate brought.
    rt_heap_stats(&after);
    std::vector<uint64_t> w(std::min<uint64_t>(after.collections - before.collections, 4096));
    w.resize(rt_heap_stop_waits(w.data(), w.size()));
    waits.insert(waits.end(), w.begin(), w.end());
  }
  std::sort(waits.begin(), waits.end());
  if (!waits.empty()) {
    st.counters["max_wait_us"] = static_cast<double>(waits.back()) / 1e3;
    st.counters["p50_wait_us"] = static_cast<double>(waits[waits.size() / 2]) / 1e3;
  }
  st.counters["longest_run_ms"] = *std::max_element(runs.begin(), runs.end()) * 1e3;
}
BENCHMARK(BM_TimeToSafePoint)
    ->DenseRange(0, kFloor)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
