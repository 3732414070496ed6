// The runtime without the threads it starts for itself.  Where the system
// refuses them (rt::refuse_threads stands in for it), collections mark and
// sweep on the threads they have, down to the collecting thread alone; a
// major collection that would mark beside the program marks with it
// stopped; finalizers wait for their thread and run once it starts;
// transactions commit; a language thread refused raises; and each kind of
// refusal is said once on stderr.  Checked in a fresh process, whose
// helpers have not started yet, with the heap checked after every
// collection.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "heap/apart.h"
#include "internal.h"
#include "probes.h"
#include "thread.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"
#include "quon/rt/weak.h"

namespace {

constexpr char kChild[] = "QUON_TEST_REFUSAL_CHILD";

// The lines the refusals of each kind of helper begin with.
const char *const kRefused[] = {
    "quon: the system refused to start a marker thread (",
    "quon: the system refused to start the markers' leader (",
    "quon: the system refused to start a sweeper thread (",
    "quon: the system refused to start the finalizer thread (",
    "quon: the system refused to start the transaction timer (",
};

const rt_info cell_info = {nullptr, "quon-test:Refusal.Cell", nullptr, 1, 1, RT_CON, 1, 0, 0, 0};

// A list of n cells, each holding its index and the rest.
rt_word list_of(rt_regs *R, size_t n) {
  rt_word l = 0;
  for (size_t k = 0; k < n; k++) {
    rt_word f[2] = {l, k};
    l = rt_con(R, &cell_info, f, 2);
  }
  return l;
}
uint64_t sum_of(rt_word l) {
  uint64_t s = 0;
  for (; l; l = rt_field(l, 0)) s += rt_field(l, 1);
  return s;
}

// Indexes of rt::sweep_counts.
enum { kByAllocation, kByDemand, kByAsking, kByPause, kByAhead };

// An action (a function of the state token) running body.
rt_word action(rt_regs *R, auto body) {
  return probe::function(R, "v", [body](rt_regs *R2, const rt_word *) { return body(R2); });
}

// Collects until done() holds, for at most 10 s.
bool eventually(const std::function<bool()> &done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    rt_collect();
    probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }
  return true;
}

std::atomic<int> keys_dead{0};

void without_helpers() {
  rt::refuse_threads(true);
  rt_heap_set_stress(probe::stress_every(), 1);  // the heap checked after every collection
  rt_heap_set_markers(4);                        // markers wanted, whatever the heap holds
  rt_regs *R = rt_self();
  const size_t n = static_cast<size_t>(probe::scaled(400000, 40));
  probe::Refs keep(3);
  keep[0] = list_of(R, n);

  // Collections of each kind, their sweeps left to the allocating threads.
  rt::open_marking();  // its leader refused: it marks with the world stopped
  for (int round = 0; round < 4; round++) {
    list_of(R, n);  // garbage: minor collections, and blocks to sweep
    rt_collect();
  }
  EXPECT_EQ(sum_of(keep[0]), uint64_t{n} * (n - 1) / 2);
  uint64_t by[6];
  rt::sweep_counts(by);
  EXPECT_EQ(by[kByAhead], 0u);
  EXPECT_GT(by[kByAllocation] + by[kByDemand] + by[kByAsking] + by[kByPause], 0u);

  // Transactions commit, their timer refused.
  rt_word tv = rt_newTVar(R, quon_mk_int(0), 0, 0, 0, 0);
  keep[1] = tv;
  for (int k = 0; k < 3; k++)
    rt_atomically(R, action(R, [&keep](rt_regs *R2) {
                    int64_t v = quon_int(rt_readTVar(R2, keep[1], 0, 0, 0, 0));
                    rt_writeTVar(R2, keep[1], quon_mk_int(v + 1), 0, 0, 0);
                    return rt_word{0};
                  }),
                  0, 0, 0, 0);
  EXPECT_EQ(quon_int(rt_readTVarIO(R, keep[1], 0, 0, 0, 0)), 3);

  // A language thread refused is the program's to handle.
  EXPECT_TRUE(probe::escaped(R, [&] { rt_fork(R, action(R, [](rt_regs *) { return rt_word{0}; }), 0, 0, 0, 0); }));

  // Weak pointers whose keys die (a C finalizer on each key, run by the
  // collecting thread, says when): their finalizers wait for the refused
  // finalizer thread, and run once it can start.
  std::atomic<int> ran{0};
  keep[2] = probe::function(R, "v", [&ran](rt_regs *, const rt_word *) {
    ran++;
    return rt_word{0};
  });
  constexpr int kWeaks = 20;
  barriers::apart([&](rt_regs *R) {
    for (int k = 0; k < kWeaks; k++) {
      rt_word key = quon_cons(quon_mk_int(k), quon_nil());
      rt_heap_finalizer(rt_obj_of(key), [](void *, void *) { keys_dead++; }, nullptr);
      rt_mkWeak(R, key, quon_nil(), keep[2], 0, 0);
    }
  });
  ASSERT_TRUE(eventually([] { return keys_dead.load() > 0; }));
  for (int k = 0; k < 3; k++) rt_collect();
  EXPECT_EQ(ran.load(), 0);
  rt::refuse_threads(false);
  EXPECT_TRUE(eventually([&] { return ran.load() == keys_dead.load(); })) << ran.load() << " of " << keys_dead.load();
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(Refusal, TheRuntimeGoesOnWithoutTheThreadsItStartsForItself) {
  if (getenv(kChild)) {
    probe::watchdog_budget(20);
    without_helpers();
    return;
  }
  probe::watchdog_budget(120);
  std::string text;
  int status = probe::run_self_reading_stderr(std::string(kChild) + "=1", {probe::this_test_only()}, &text);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ", stderr:\n" << text;
  for (const char *line : kRefused) EXPECT_EQ(count_of(text, line), 1u) << line << "\nstderr:\n" << text;
}

}  // namespace
