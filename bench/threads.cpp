// Threads and mailboxes beside the C++ standard library: a round trip
// between two threads through two one-slot mailboxes beside the same
// ping-pong over std::mutex + std::condition_variable; forking an empty
// thread and waiting for its end (through a mailbox) beside std::thread's
// construction and join.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "probes.h"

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

}  // namespace

BENCHMARK_MAIN();
