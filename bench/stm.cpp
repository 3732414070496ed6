// Transactions beside mutex-protected updates, their scaling over disjoint
// variables, and kyrn's TQueue between one producer and one consumer
// beside a queue under a mutex and a condition variable.  Run with
// --benchmark_enable_random_interleaving and repetitions.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/prim.h"
#include "quon/rt/stm.h"

namespace {

// A program that runs transactions has threads besides its own (the
// transactions' check timer at least), and the C library's mutex leaves
// out its locked instructions in a process that has never had a second
// thread.  So the process gets one before any benchmark runs: the mutex
// baselines take the path they take beside the runtime, whichever
// benchmark comes first.
[[maybe_unused]] const bool multithreaded = [] {
  std::thread([] {}).join();
  return true;
}();

// increment: an action reading and writing the variable in p[0] of the
// function value's free variables.
RT_ENTRY(increment_entry) {
  rt_word tv = rt_obj_of(self)->p[0];
  rt_word v = rt_readTVar(R, tv, 0, 0, 0, 0);
  rt_writeTVar(R, tv, v + 1, 0, 0, 0);
  return 0;
}
const rt_info increment_info = {increment_entry, "bench:increment", "v", 0, 1, RT_FUN, 1, 1, RT_F_TOKEN, 0};

rt_word increment_action(rt_regs *R, rt_word tv) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  o->info = reinterpret_cast<rt_word>(&increment_info + 1);
  o->p[0] = tv;
  return rt_ref(o, 1);
}

void BM_UncontendedTransaction(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word act = increment_action(R, rt_newTVar(R, 0, 0, 0, 0, 0));
  for (auto _ : st) rt_atomically(R, act, 0, 0, 0, 0);
}
BENCHMARK(BM_UncontendedTransaction);

void BM_MutexUpdate(benchmark::State &st) {
  std::mutex m;
  uint64_t v = 0;
  for (auto _ : st) {
    std::lock_guard<std::mutex> g(m);
    benchmark::DoNotOptimize(++v);
  }
}
BENCHMARK(BM_MutexUpdate);

// Each thread updates its own variable: no conflicts.  Reported as the
// total number of transactions per second across threads.
void BM_DisjointTransactions(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  constexpr int kPerThread = 1000000;
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([] {
        rt_regs *R = rt_self();
        rt_word act = increment_action(R, rt_newTVar(R, 0, 0, 0, 0, 0));
        for (int n = 0; n < kPerThread; n++) rt_atomically(R, act, 0, 0, 0, 0);
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
  }
  st.SetItemsProcessed(st.iterations() * threads * kPerThread);
}
BENCHMARK(BM_DisjointTransactions)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same scaling with each thread updating its own counter under its
// own mutex, each on a cache line of its own: what the machine gives
// threads that share nothing, against which the transactions' processor
// time on 8 threads is read.
void BM_DisjointMutexUpdates(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  constexpr int kPerThread = 1000000;
  struct alignas(64) Counter {
    std::mutex m;
    uint64_t v = 0;
  };
  for (auto _ : st) {
    std::vector<Counter> counters(threads);
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([&c = counters[k]] {
        for (int n = 0; n < kPerThread; n++) {
          std::lock_guard<std::mutex> g(c.m);
          benchmark::DoNotOptimize(++c.v);
        }
      });
    for (auto &t : ts) t.join();
  }
  st.SetItemsProcessed(st.iterations() * threads * kPerThread);
}
BENCHMARK(BM_DisjointMutexUpdates)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// One counter, every thread incrementing it: in transactions, and under a
// mutex as the baseline.  Reported as the total number of increments per
// second across threads.
void BM_ContendedCounter(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  constexpr int kPerThread = 50000;
  rt_regs *R = rt_self();
  rt_word tv = rt_newTVar(R, 0, 0, 0, 0, 0);
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([tv] {
        rt_regs *T = rt_self();
        rt_word act = increment_action(T, tv);
        for (int n = 0; n < kPerThread; n++) rt_atomically(T, act, 0, 0, 0, 0);
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
  }
  st.SetItemsProcessed(st.iterations() * threads * kPerThread);
}
BENCHMARK(BM_ContendedCounter)->Arg(1)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MutexCounter(benchmark::State &st) {
  const int threads = static_cast<int>(st.range(0));
  constexpr int kPerThread = 50000;
  std::mutex m;
  uint64_t v = 0;
  for (auto _ : st) {
    std::vector<std::thread> ts;
    for (int k = 0; k < threads; k++)
      ts.emplace_back([&] {
        for (int n = 0; n < kPerThread; n++) {
          std::lock_guard<std::mutex> g(m);
          benchmark::DoNotOptimize(++v);
        }
      });
    for (auto &t : ts) t.join();
  }
  st.SetItemsProcessed(st.iterations() * threads * kPerThread);
}
BENCHMARK(BM_MutexCounter)->Arg(1)->Arg(2)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------- one producer, one consumer

// Handoffs per run: 10^4 to 10^7 (the queue's lists grow with what is in
// flight, the collector's work with what was handed over).
void handoff_counts(benchmark::internal::Benchmark *b) {
  for (long n : {10000, 100000, 1000000, 10000000}) b->Arg(n);
}
constexpr long kOneThreadItems = 200000;
constexpr long sum_below(long n) { return n * (n - 1) / 2; }

// kyrn's TQueue, found by name as a compiled program finds it.  Each write
// is one transaction of writeTQueue on the queue and a fresh Int, each read
// one transaction of readTQueue (which waits while the queue is empty); the
// consumer adds up what it reads.  `Apply` says how an action is made:
//   Known     a closure over the operands whose code calls the operation's
//             code, as compiled code calls a function whose arity it knows;
//   Generic   a partial application made by generic application, which
//             atomically# then applies to the token.
enum class Apply { Known, Generic };

struct Queue {
  rt_word write, read, fresh;  // static function values of kyrn
  bool found() const { return write && read && fresh; }
  Queue() {
    const char *pkg = "kyrn-2.5.3.1-08c6", *mod = "Control.Concurrent.Kyrn.TQueue";
    write = quon_value(pkg, mod, "writeTQueue");
    read = quon_value(pkg, mod, "readTQueue");
    fresh = quon_value(pkg, mod, "newTQueueIO");
  }
};
const Queue &queue_ops() {
  static const Queue q;
  return q;
}

// Closures of the Known form: free variables queue (and element).
RT_ENTRY(write_action_entry) {
  rt_word w = queue_ops().write;
  return rt_info_ref(w)->entry(R, w, rt_field(self, 0), rt_field(self, 1), 0, 0);
}
RT_ENTRY(read_action_entry) {
  rt_word r = queue_ops().read;
  return rt_info_ref(r)->entry(R, r, rt_field(self, 0), 0, 0, 0);
}
const rt_info write_action_info = {write_action_entry, "bench:write", "v", 2, 0, RT_FUN, 1, 1, RT_F_TOKEN, 0};
const rt_info read_action_info = {read_action_entry, "bench:read", "v", 1, 0, RT_FUN, 1, 1, RT_F_TOKEN, 0};

rt_word closure(rt_regs *R, const rt_info &info, rt_word a, rt_word b) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + info.ptrs);
  o->info = RT_DESC(info);
  o->ccs = R->cur_ccs;
  o->p[0] = a;
  if (info.ptrs > 1) o->p[1] = b;
  return rt_ref(o, 1);
}

// One transaction writing the Int k to the queue.
void put(rt_regs *R, Apply how, rt_word queue, long k) {
  rt_word x = qp_box_int(R, k), action;
  if (how == Apply::Known) {
    action = closure(R, write_action_info, queue, x);
  } else {
    rt_word args[2] = {queue, x};
    action = rt_apply(R, queue_ops().write, 2, args);
  }
  rt_atomically(R, action, 0, 0, 0, 0);
}
// The action reading one element of the queue, and one transaction of it.
rt_word taker(rt_regs *R, Apply how, rt_word queue) {
  return how == Apply::Known ? closure(R, read_action_info, queue, 0) : rt_apply(R, queue_ops().read, 1, &queue);
}
long take(rt_regs *R, rt_word taker) { return qp_int(rt_eval(R, rt_atomically(R, taker, 0, 0, 0, 0))); }

bool queue_found(benchmark::State &st) {
  if (queue_ops().found()) return true;
  st.SkipWithError("kyrn's TQueue is not loaded");
  return false;
}
rt_word new_queue(rt_regs *R) {
  rt_word token = 0;
  return rt_apply(R, queue_ops().fresh, 1, &token);
}

void tqueue(benchmark::State &st, Apply how) {
  if (!queue_found(st)) return;
  const long items = st.range(0);
  rt_regs *R = rt_self();
  for (auto _ : st) {
    probe::Refs q{new_queue(R)};
    long total = 0;
    std::thread producer([&q, how, items] {
      rt_regs *T = rt_self();
      const rt_word queue = q[0];
      for (long k = 0; k < items; k++) put(T, how, queue, k);
    });
    std::thread consumer([&q, &total, how, items] {
      rt_regs *T = rt_self();
      rt_word t = taker(T, how, q[0]);
      long sum = 0;
      for (long k = 0; k < items; k++) sum += take(T, t);
      total = sum;
    });
    probe::outside([&] {
      producer.join();
      consumer.join();
    });
    if (total != sum_below(items)) st.SkipWithError("values lost or repeated");
  }
  st.SetItemsProcessed(st.iterations() * items);
}
void BM_TQueueProducerConsumer(benchmark::State &st) { tqueue(st, Apply::Known); }
void BM_TQueueProducerConsumerGenericApplication(benchmark::State &st) { tqueue(st, Apply::Generic); }
BENCHMARK(BM_TQueueProducerConsumer)->Apply(handoff_counts)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TQueueProducerConsumerGenericApplication)->Apply(handoff_counts)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same exchange through a std::deque under a mutex, the consumer
// waiting on a condition variable while it is empty.
struct MutexQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<long> q;
  void put(long x) {
    {
      std::lock_guard<std::mutex> g(m);
      q.push_back(x);
    }
    cv.notify_one();
  }
  long take() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return !q.empty(); });
    long x = q.front();
    q.pop_front();
    return x;
  }
};

void BM_MutexDequeProducerConsumer(benchmark::State &st) {
  const long items = st.range(0);
  for (auto _ : st) {
    MutexQueue q;
    long total = 0;
    std::thread producer([&q, items] {
      for (long k = 0; k < items; k++) q.put(k);
    });
    std::thread consumer([&q, &total, items] {
      long sum = 0;
      for (long k = 0; k < items; k++) sum += q.take();
      total = sum;
    });
    producer.join();
    consumer.join();
    if (total != sum_below(items)) st.SkipWithError("values lost or repeated");
  }
  st.SetItemsProcessed(st.iterations() * items);
}
BENCHMARK(BM_MutexDequeProducerConsumer)->Apply(handoff_counts)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// A burst: one thread writes every element, then another reads them all,
// the threads one after the other.  The reader's first read moves the
// whole write list over, and the reversal walks cells that the writer
// left in its own core's cache; without the race of the two sides, the
// run is the cost of each side's work alone.
template <class Write, class Read>
void burst(benchmark::State &st, Write write, Read read) {
  long total = 0;
  std::thread writer(write);
  probe::outside([&] { writer.join(); });
  std::thread reader([&] { total = read(); });
  probe::outside([&] { reader.join(); });
  if (total != sum_below(st.range(0))) st.SkipWithError("values lost or repeated");
}

void BM_TQueueBurst(benchmark::State &st) {
  if (!queue_found(st)) return;
  const long items = st.range(0);
  rt_regs *R = rt_self();
  for (auto _ : st) {
    probe::Refs q{new_queue(R)};
    burst(
        st,
        [&q, items] {
          rt_regs *T = rt_self();
          for (long k = 0; k < items; k++) put(T, Apply::Known, q[0], k);
        },
        [&q, items] {
          rt_regs *T = rt_self();
          rt_word t = taker(T, Apply::Known, q[0]);
          long sum = 0;
          for (long k = 0; k < items; k++) sum += take(T, t);
          return sum;
        });
  }
  st.SetItemsProcessed(st.iterations() * items);
}
BENCHMARK(BM_TQueueBurst)->Apply(handoff_counts)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_MutexDequeBurst(benchmark::State &st) {
  const long items = st.range(0);
  for (auto _ : st) {
    MutexQueue q;
    burst(
        st,
        [&q, items] {
          for (long k = 0; k < items; k++) q.put(k);
        },
        [&q, items] {
          long sum = 0;
          for (long k = 0; k < items; k++) sum += q.take();
          return sum;
        });
  }
  st.SetItemsProcessed(st.iterations() * items);
}
BENCHMARK(BM_MutexDequeBurst)->Apply(handoff_counts)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same handoffs on one thread, a thousand writes then a thousand
// reads: the work of the two sides without a second processor.
void BM_TQueueOneThread(benchmark::State &st) {
  if (!queue_found(st)) return;
  rt_regs *R = rt_self();
  for (auto _ : st) {
    probe::Refs q{new_queue(R)};
    q.push_back(taker(R, Apply::Known, q[0]));
    long sum = 0;
    for (long b = 0; b < kOneThreadItems; b += 1000) {
      for (long k = b; k < b + 1000; k++) put(R, Apply::Known, q[0], k);
      for (long k = b; k < b + 1000; k++) sum += take(R, q[1]);
    }
    if (sum != sum_below(kOneThreadItems)) st.SkipWithError("values lost or repeated");
  }
  st.SetItemsProcessed(st.iterations() * kOneThreadItems);
}
BENCHMARK(BM_TQueueOneThread)->Unit(benchmark::kMillisecond);

void BM_MutexDequeOneThread(benchmark::State &st) {
  for (auto _ : st) {
    MutexQueue q;
    long sum = 0;
    for (long b = 0; b < kOneThreadItems; b += 1000) {
      for (long k = b; k < b + 1000; k++) q.put(k);
      for (long k = b; k < b + 1000; k++) sum += q.take();
    }
    if (sum != sum_below(kOneThreadItems)) st.SkipWithError("values lost or repeated");
  }
  st.SetItemsProcessed(st.iterations() * kOneThreadItems);
}
BENCHMARK(BM_MutexDequeOneThread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
