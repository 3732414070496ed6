// Threads and mailboxes beside the C++ standard library: a round trip
// between two threads through two one-slot mailboxes beside the same
// ping-pong over std::mutex + std::condition_variable; forking an empty
// thread and waiting for its end (through a mailbox) beside std::thread's
// construction and join; the switch out of the runtime and back around a
// foreign call beside two uncontended atomic operations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/mvar.h"
#include "quon/rt/threads.h"
#include "quon/rt/heap.h"

namespace {

rt_word act(rt_regs *R, std::function<rt_word(rt_regs *)> f) {
  return probe::function(R, "v", [f](rt_regs *R, const rt_word *) { return f(R); });
}

void BM_MailboxPingPong(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word ping = rt_newMVar(R, 0, 0, 0, 0, 0), pong = rt_newMVar(R, 0, 0, 0, 0, 0);
  rt_word stop = quon_mk_int(-1), ball = quon_mk_int(1);
  rt_fork(R, act(R, [=](rt_regs *R) {
            for (;;) {
              rt_word v = rt_takeMVar(R, ping, 0, 0, 0, 0);
              rt_putMVar(R, pong, v, 0, 0, 0);
              if (v == stop) return rt_word{0};
            }
          }), 0, 0, 0, 0);
  for (auto _ : st) {
    rt_putMVar(R, ping, ball, 0, 0, 0);
    benchmark::DoNotOptimize(rt_takeMVar(R, pong, 0, 0, 0, 0));
  }
  rt_putMVar(R, ping, stop, 0, 0, 0);
  rt_takeMVar(R, pong, 0, 0, 0, 0);
}
BENCHMARK(BM_MailboxPingPong)->UseRealTime();

// The same exchange over two one-slot boxes guarded by a mutex and a
// condition variable each.
struct Slot {
  std::mutex m;
  std::condition_variable cv;
  bool full = false;
  long v = 0;
  void put(long x) {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return !full; });
    v = x;
    full = true;
    cv.notify_all();
  }
  long take() {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return full; });
    full = false;
    cv.notify_all();
    return v;
  }
};

void BM_CondvarPingPong(benchmark::State &st) {
  Slot ping, pong;
  std::thread echo([&] {
    for (;;) {
      long v = ping.take();
      pong.put(v);
      if (v < 0) return;
    }
  });
  for (auto _ : st) {
    ping.put(1);
    benchmark::DoNotOptimize(pong.take());
  }
  ping.put(-1);
  pong.take();
  echo.join();
}
BENCHMARK(BM_CondvarPingPong)->UseRealTime();

void BM_ForkJoin(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word done = rt_newMVar(R, 0, 0, 0, 0, 0);
  rt_word unit = quon_mk_int(0);
  rt_word empty = act(R, [=](rt_regs *R) { return rt_putMVar(R, done, unit, 0, 0, 0); });
  for (auto _ : st) {
    rt_fork(R, empty, 0, 0, 0, 0);
    rt_takeMVar(R, done, 0, 0, 0, 0);
  }
}
BENCHMARK(BM_ForkJoin)->UseRealTime();

void BM_StdThreadJoin(benchmark::State &st) {
  for (auto _ : st) {
    std::thread t([] {});
    t.join();
  }
}
BENCHMARK(BM_StdThreadJoin)->UseRealTime();

// The bracket of a foreign call that does nothing, safe and
// interruptible, beside the two locked instructions it could be expected
// to cost (an exchange each way, as a lock's take and release).
void BM_ForeignCallSwitch(benchmark::State &st) {
  rt_regs *R = rt_self();
  const int how = static_cast<int>(st.range(0));
  for (auto _ : st) {
    rt_suspendThread(R, how);
    benchmark::ClobberMemory();
    rt_resumeThread(R, how);
  }
}
BENCHMARK(BM_ForeignCallSwitch)->Arg(RT_CALL_SAFE)->Arg(RT_CALL_INTERRUPTIBLE);

void BM_TwoUncontendedAtomics(benchmark::State &st) {
  std::atomic<uint32_t> word{0};
  for (auto _ : st) {
    word.exchange(1);
    benchmark::ClobberMemory();
    word.exchange(0);
  }
}
BENCHMARK(BM_TwoUncontendedAtomics);

// A safe call in one call (rt_safeCall) of a function that does nothing,
// beside the same call through a pointer between two exchanges.
__attribute__((noinline)) int nothing(void *p) {
  benchmark::DoNotOptimize(p);
  return 0;
}
int (*volatile nothing_ptr)(void *) = nothing;

void BM_SafeCallInOne(benchmark::State &st) {
  rt_regs *R = rt_self();
  int (*fn)(void *) = nothing_ptr;
  for (auto _ : st) benchmark::DoNotOptimize(rt_safeCall(R, fn, nullptr));
}
BENCHMARK(BM_SafeCallInOne);

void BM_CallBetweenTwoUncontendedAtomics(benchmark::State &st) {
  std::atomic<uint32_t> word{0};
  int (*fn)(void *) = nothing_ptr;
  for (auto _ : st) {
    word.exchange(1);
    benchmark::DoNotOptimize(fn(nullptr));
    word.exchange(0);
  }
}
BENCHMARK(BM_CallBetweenTwoUncontendedAtomics);

// n forked threads wait, either in a take on a mailbox this thread keeps
// reachable, or in a foreign call on a condition variable; each iteration
// is one collection.
void collect_while_waiting(benchmark::State &st, bool in_mailboxes) {
  rt_regs *R = rt_self();
  const int n = static_cast<int>(st.range(0));
  probe::Refs keep(2 * n);  // the mailboxes, then the threads
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  for (int k = 0; k < n; k++) {
    keep[k] = rt_newMVar(R, 0, 0, 0, 0, 0);
    rt_word box = keep[k];
    keep[n + k] = rt_fork(R, act(R, [&, box, in_mailboxes](rt_regs *R) {
                            if (in_mailboxes) return rt_takeMVar(R, box, 0, 0, 0, 0);
                            rt_suspendThread(R, RT_CALL_SAFE);
                            {
                              std::unique_lock<std::mutex> g(m);
                              cv.wait(g, [&] { return release; });
                            }
                            rt_resumeThread(R, RT_CALL_SAFE);
                            return rt_word{0};
                          }), 0, 0, 0, 0);
  }
  const rt_word waiting = in_mailboxes ? RT_THREAD_BLOCKED_MVAR : RT_THREAD_BLOCKED_FOREIGN;
  for (int k = 0; k < n; k++)
    while (rt_threadStatus(R, keep[n + k], 0, 0, 0, 0) != waiting) rt_heap_safepoint(R), std::this_thread::yield();
  for (auto _ : st) rt_collect();
  {
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  for (int k = 0; k < n; k++) {
    if (in_mailboxes) rt_putMVar(R, keep[k], quon_mk_int(0), 0, 0, 0);
    while (rt_threadStatus(R, keep[n + k], 0, 0, 0, 0) < RT_THREAD_FINISHED) rt_heap_safepoint(R), std::this_thread::yield();
  }
}
void BM_CollectWhileThreadsWaitInMailboxes(benchmark::State &st) { collect_while_waiting(st, true); }
void BM_CollectWhileThreadsWaitInForeignCalls(benchmark::State &st) { collect_while_waiting(st, false); }
BENCHMARK(BM_CollectWhileThreadsWaitInMailboxes)->Arg(16)->Arg(256)->Arg(2048)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectWhileThreadsWaitInForeignCalls)->Arg(16)->Arg(256)->Arg(2048)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
