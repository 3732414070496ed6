// The unbounded queue.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "kyrn.h"
#include "quon/rt/stm.h"

namespace {

constexpr const char *kQueue = "Control.Concurrent.Kyrn.TQueue";

rt_word op(rt_regs *R, const char *name, probe::Refs args) {
  return ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kQueue, name, args); });
}
rt_word new_queue(rt_regs *R) { return ky::call(R, kQueue, "newTQueueIO", {}); }
void write(rt_regs *R, rt_word q, long v) { op(R, "writeTQueue", {q, ky::int_(R, v)}); }
long read(rt_regs *R, rt_word q) { return ky::int_of(R, op(R, "readTQueue", {q})); }
// The committed lists: read list, write list.
std::vector<long> lists(rt_regs *R, rt_word q, int which) {
  return ky::ints(R, rt_readTVarIO(R, rt_field(rt_eval(R, q), which), 0, 0, 0, 0));
}

TEST(TQueue, FirstInFirstOutAlsoWhenInterleaved) {
  rt_regs *R = rt_self();
  rt_word q = new_queue(R);
  write(R, q, 1);
  write(R, q, 2);
  EXPECT_EQ(read(R, q), 1);
  write(R, q, 3);
  EXPECT_EQ(read(R, q), 2);
  EXPECT_EQ(read(R, q), 3);
  EXPECT_TRUE(ky::is_true(R, op(R, "isEmptyTQueue", {q})));
}

TEST(TQueue, PeekMovesTheWriteListOver) {
  rt_regs *R = rt_self();
  // One element (a write list that is its own reversal) and several.
  for (std::vector<long> written : {std::vector<long>{1}, std::vector<long>{1, 2, 3}}) {
    rt_word q = new_queue(R);
    for (long v : written) write(R, q, v);
    EXPECT_EQ(lists(R, q, 1), std::vector<long>(written.rbegin(), written.rend()));
    EXPECT_EQ(ky::int_of(R, op(R, "peekTQueue", {q})), 1);
    EXPECT_EQ(lists(R, q, 0), written);
    EXPECT_TRUE(lists(R, q, 1).empty());
    for (long v : written) EXPECT_EQ(read(R, q), v);
    EXPECT_TRUE(ky::is_true(R, op(R, "isEmptyTQueue", {q})));
  }
}

TEST(TQueue, EmptyQueueRetriesOrAnswersNothing) {
  rt_regs *R = rt_self();
  rt_word q = ky::atomically(R, [](rt_regs *R2) { return ky::call(R2, kQueue, "newTQueue", {}); });
  for (const char *blocking : {"readTQueue", "peekTQueue"})
    EXPECT_FALSE(ky::completes(R, [&](rt_regs *R2) { return ky::call(R2, kQueue, blocking, {q}); })) << blocking;
  for (const char *tryform : {"tryReadTQueue", "tryPeekTQueue"})
    EXPECT_TRUE(ky::is_nothing(R, op(R, tryform, {q}))) << tryform;
  EXPECT_TRUE(ky::is_true(R, op(R, "isEmptyTQueue", {q})));
}

TEST(TQueue, TryFormsTakeAndKeep) {
  rt_regs *R = rt_self();
  rt_word q = new_queue(R);
  write(R, q, 1);
  write(R, q, 2);
  EXPECT_EQ(ky::int_of(R, ky::just_of(R, op(R, "tryPeekTQueue", {q}))), 1);
  EXPECT_EQ(lists(R, q, 0), (std::vector<long>{1, 2}));  // the refill stays
  EXPECT_EQ(ky::int_of(R, ky::just_of(R, op(R, "tryReadTQueue", {q}))), 1);
  EXPECT_EQ(read(R, q), 2);
}

TEST(TQueue, UnGetComesFirst) {
  rt_regs *R = rt_self();
  rt_word q = new_queue(R);
  write(R, q, 1);
  op(R, "unGetTQueue", {q, ky::int_(R, 0)});
  EXPECT_EQ(read(R, q), 0);
  EXPECT_EQ(read(R, q), 1);
}

TEST(TQueue, FlushReturnsEverythingOldestFirst) {
  rt_regs *R = rt_self();
  rt_word q = new_queue(R);
  EXPECT_TRUE(ky::ints(R, op(R, "flushTQueue", {q})).empty());
  write(R, q, 1);
  write(R, q, 2);
  op(R, "peekTQueue", {q});  // 1, 2 now in the read list
  write(R, q, 3);
  write(R, q, 4);
  EXPECT_EQ(ky::ints(R, op(R, "flushTQueue", {q})), (std::vector<long>{1, 2, 3, 4}));
  EXPECT_TRUE(lists(R, q, 0).empty());
  EXPECT_TRUE(lists(R, q, 1).empty());
  EXPECT_TRUE(ky::is_true(R, op(R, "isEmptyTQueue", {q})));
}

// How many times a transaction that reads both lists of the queue runs
// when `between` runs (in this thread) after its first reads and before it
// commits: twice if `between` wrote either list.
static int runs_around(probe::Refs &q, const std::function<void()> &between) {
  std::mutex m;
  std::condition_variable cv;
  int stage = 0, runs = 0;
  std::thread reader([&] {
    ky::atomically(rt_self(), [&](rt_regs *T) {
      rt_word rec = rt_eval(T, q[0]);
      for (int k = 0; k < 2; k++) rt_readTVar(T, rt_field(rec, k), 0, 0, 0, 0);
      std::unique_lock<std::mutex> g(m);
      if (++runs == 1) {
        stage = 1;
        cv.notify_all();
        // Waits as a foreign call: the other thread may need a collection.
        probe::outside([&] { cv.wait(g, [&] { return stage == 2; }); });
      }
      return ky::unit();
    });
  });
  {
    std::unique_lock<std::mutex> g(m);
    probe::outside([&] { cv.wait(g, [&] { return stage == 1; }); });
  }
  between();
  {
    std::lock_guard<std::mutex> g(m);
    stage = 2;
    cv.notify_all();
  }
  probe::outside([&] { reader.join(); });
  return runs;
}

// Writing the same empty list again would leave the same committed words,
// so the flush is seen through a conflict with a transaction that read both
// lists before it.
TEST(TQueue, FlushOfAnEmptyQueueWritesNothing) {
  rt_regs *R = rt_self();
  probe::Refs q{new_queue(R)};
  EXPECT_EQ(runs_around(q, [&] { EXPECT_TRUE(ky::ints(R, op(R, "flushTQueue", {q[0]})).empty()); }), 1)
      << "the flush of an empty queue wrote its lists";
  write(R, q[0], 5);
  EXPECT_EQ(runs_around(q, [&] { EXPECT_EQ(ky::ints(R, op(R, "flushTQueue", {q[0]})), std::vector<long>{5}); }), 2)
      << "a flush that takes elements writes";
}

TEST(TQueue, EqualOnlyToItself) {
  rt_regs *R = rt_self();
  rt_word eq = ky::fn(kQueue, "Eq@TQueue");
  rt_word a = new_queue(R), b = new_queue(R);
  EXPECT_TRUE(ky::equal(R, eq, a, a));
  EXPECT_FALSE(ky::equal(R, eq, a, b));
}

TEST(TQueue, ProducersAndConsumersLoseAndDuplicateNothing) {
  rt_regs *R = rt_self();
  constexpr int kProducers = 4, kConsumers = 4;
  constexpr long kEach = 5000;
  rt_word q = new_queue(R);
  auto got = ky::produce_consume(kProducers, kConsumers, kEach, [&](rt_regs *T, long v) { write(T, q, v); },
                                 [&](rt_regs *T) { return read(T, q); });
  ky::expect_each_once(got, kProducers * kEach);
  for (auto &g : got) {
    // One consumer sees each producer's elements in writing order.
    std::vector<long> last(kProducers, -1);
    for (long v : g) {
      EXPECT_GT(v % kEach, last[v / kEach]);
      last[v / kEach] = v % kEach;
    }
  }
  EXPECT_TRUE(ky::is_true(R, op(R, "isEmptyTQueue", {q})));
}

}  // namespace
