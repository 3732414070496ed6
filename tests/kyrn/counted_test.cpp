// The semaphore and the bounded queue: counts are Integer and Natural.
#include <set>
#include <thread>

#include "kyrn.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/stm.h"
#include "quon/rt/symbols.h"

namespace {

// Module names of the semaphore and the bounded queue inside ky::kPackage.
constexpr const char *kSem = "Control.Concurrent.Kyrn.TSem";
constexpr const char *kBQ = "Control.Concurrent.Kyrn.TBQueue";

// Looks up a constructor of Quon.Bignum by name; IS, NS and NB are the ones used here.
const rt_info *bignum_con(const char *name) {
  return static_cast<const rt_info *>(rt_lookup("quon-bignum", "Quon.Bignum", name, "con"));
}
// The small Integer form: the long's bits are stored as the constructor's one word, so -2 is kept
// in two's complement and small casts it back.
rt_word integer(rt_regs *R, long v) {
  rt_word w = static_cast<rt_word>(v);
  return rt_con(R, bignum_con("IS"), &w, 1);
}
// The small Natural form, holding the unsigned word itself.
rt_word natural(rt_regs *R, uint64_t v) { return rt_con(R, bignum_con("NS"), &v, 1); }
// A Natural of 2^64 * hi + lo (hi > 0): the big form over two limbs.
rt_word big_natural(rt_regs *R, uint64_t lo, uint64_t hi) {
  // Two 8-byte limbs, low first, copied in host byte order. For example, lo = 3 and hi = 1 gives
  // 2^64 + 3.
  rt_word ba = rt_newByteArray(R, 16, 0, 0, 0, 0);
  memcpy(rt_bytearray_data(ba), &lo, 8);
  memcpy(rt_bytearray_data(ba) + 8, &hi, 8);
  return rt_con(R, bignum_con("NB"), &ba, 1);
}
// A small Natural or Integer's word (its tag checked).
uint64_t small(rt_regs *R, rt_word n) {
  rt_word e = rt_eval(R, n);
  // Tag 1 is taken as the small form of both Natural and Integer.
  EXPECT_EQ(rt_tag_bits(e), 1u) << "not in the small form";
  return rt_field(e, 0);
}

// Runs one semaphore export in a transaction of its own and returns its result.
rt_word sem_op(rt_regs *R, const char *name, probe::Refs args) {
  return ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kSem, name, args); });
}
// Reads the semaphore's counter cell (field 0) as last committed.
rt_word count(rt_regs *R, rt_word sem) { return rt_readTVarIO(R, rt_field(rt_eval(R, sem), 0), 0, 0, 0, 0); }

TEST(TSem, NegativeCountNeedsThreeSignals) {
  rt_regs *R = rt_self();
  // From -2, three signals give -1, 0 and then 1, so the first three waits retry and the fourth
  // takes the count back to 0.
  rt_word s = sem_op(R, "newTSem", {integer(R, -2)});
  for (int k = 0; k < 3; k++) {
    // A retried wait drops its writes, so the count only moves through the signals.
    EXPECT_FALSE(ky::completes(R, [&](rt_regs *R2) { return ky::call(R2, kSem, "waitTSem", {s}); })) << k;
    sem_op(R, "signalTSem", {s});
  }
  EXPECT_TRUE(ky::completes(R, [&](rt_regs *R2) { return ky::call(R2, kSem, "waitTSem", {s}); }));
  EXPECT_EQ(static_cast<long>(small(R, count(R, s))), 0);
  // The count is stored evaluated, never as a suspended sum.
  EXPECT_NE(rt_tag_bits(count(R, s)), 0u);
}

TEST(TSem, SignalNAddsItsNatural) {
  rt_regs *R = rt_self();
  rt_word s = sem_op(R, "newTSem", {integer(R, 0)});
  // n = 0 touches nothing, not even an undefined semaphore.
  EXPECT_TRUE(probe::same_object(sem_op(R, "signalTSemN", {natural(R, 0), probe::failing(R, 1)}), ky::unit()));
  struct Row {
    rt_word n;
    long expected;
  } rows[] = {{natural(R, 1), 1}, {natural(R, 5), 6}, {natural(R, (1ull << 63) + 1), 0}};
  for (const Row &row : rows) {
    sem_op(R, "signalTSemN", {row.n, s});
    if (row.expected) EXPECT_EQ(static_cast<long>(small(R, count(R, s))), row.expected);
  }
  // 6 + 2^63 + 1 no longer fits: the big positive form.
  EXPECT_EQ(rt_tag_bits(rt_eval(R, count(R, s))), 2u);
  rt_word t = sem_op(R, "newTSem", {integer(R, 0)});
  // 2^64 + 3 added to 0 cannot be small, so the count comes back in the big positive form.
  sem_op(R, "signalTSemN", {big_natural(R, 3, 1), t});
  rt_word c = rt_eval(R, count(R, t));
  ASSERT_EQ(rt_tag_bits(c), 2u);  // IP over the natural's digits
  // The digits come back as a 16-byte array, the same two limbs the natural was built from.
  EXPECT_EQ(rt_bytearray_size(rt_field(c, 0)), 16u);
}

TEST(TSem, WaitersAreLetThroughOneSignalEach) {
  rt_regs *R = rt_self();
  constexpr int kThreads = 4, kEach = 500;
  rt_word s = sem_op(R, "newTSem", {integer(R, 0)});
  std::atomic<int> passed{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++)
    ts.emplace_back([&] {
      rt_regs *T = rt_self();
      for (int k = 0; k < kEach; k++) {
        sem_op(T, "waitTSem", {s});
        passed++;
      }
    });
  // Signals may run before the waiters do, raising the count above 0. The waits then take it back,
  // each wait using one signal.
  for (int k = 0; k < kThreads * kEach; k++) sem_op(R, "signalTSem", {s});
  probe::outside([&] { for (auto &t : ts) t.join(); });
  EXPECT_EQ(passed, kThreads * kEach);
  // 2000 signals less 2000 passes leave the count at 0 in its small form.
  EXPECT_EQ(small(R, count(R, s)), 0u);
}

TEST(TSem, EqualOnlyToItself) {
  rt_regs *R = rt_self();
  rt_word eq = ky::fn(kSem, "Eq@TSem");
  // Two semaphores with the same count are still unequal.
  rt_word a = sem_op(R, "newTSem", {integer(R, 1)}), b = sem_op(R, "newTSem", {integer(R, 1)});
  EXPECT_TRUE(ky::equal(R, eq, a, a));
  EXPECT_FALSE(ky::equal(R, eq, a, b));
}

// ---- bounded queue

rt_word bq(rt_regs *R, const char *name, probe::Refs args) {
  // Runs one queue export in a transaction of its own.
  return ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kBQ, name, args); });
}
// Runs one queue export under catchRetry; false when it retried.
bool bq_completes(rt_regs *R, const char *name, probe::Refs args) {
  return ky::completes(R, [&](rt_regs *R2) { return ky::call(R2, kBQ, name, args); });
}
// The committed counters: read counter, write capacity.
std::pair<uint64_t, uint64_t> counters(rt_regs *R, rt_word q) {
  // Field 0 is the read counter and field 2 the write capacity; both must be in the small form.
  rt_word e = rt_eval(R, q);
  return {small(R, rt_readTVarIO(R, rt_field(e, 0), 0, 0, 0, 0)),
          small(R, rt_readTVarIO(R, rt_field(e, 2), 0, 0, 0, 0))};
}
// The length comes from lengthTBQueue in its own transaction, checked as a small Natural.
uint64_t length(rt_regs *R, rt_word q) { return small(R, bq(R, "lengthTBQueue", {q})); }

TEST(TBQueue, CapacityTwo) {
  rt_regs *R = rt_self();
  rt_word q = bq(R, "newTBQueue", {natural(R, 2)});
  EXPECT_TRUE(bq_completes(R, "writeTBQueue", {q, ky::int_(R, 1)}));
  EXPECT_TRUE(bq_completes(R, "writeTBQueue", {q, ky::int_(R, 2)}));
  // Two writes used up the write capacity of 2, so the third write retries.
  EXPECT_FALSE(bq_completes(R, "writeTBQueue", {q, ky::int_(R, 3)}));
  EXPECT_TRUE(ky::is_true(R, bq(R, "isFullTBQueue", {q})));
  EXPECT_EQ(ky::int_of(R, bq(R, "readTBQueue", {q})), 1);
  // The read raised the read counter to 1 but left the write capacity at 0.
  EXPECT_EQ(counters(R, q), (std::pair<uint64_t, uint64_t>{1, 0}));
  // The write refills its capacity from the read counter, moving 1 across and using it, which
  // leaves both at 0.
  EXPECT_TRUE(bq_completes(R, "writeTBQueue", {q, ky::int_(R, 3)}));
  EXPECT_EQ(counters(R, q), (std::pair<uint64_t, uint64_t>{0, 0}));
  EXPECT_EQ(length(R, q), 2u);
  EXPECT_EQ(ky::int_of(R, bq(R, "readTBQueue", {q})), 2);
  EXPECT_EQ(ky::int_of(R, bq(R, "readTBQueue", {q})), 3);
  EXPECT_EQ(length(R, q), 0u);
  // capacityTBQueue is called as a plain function (action is false), so no token is appended.
  EXPECT_EQ(small(R, ky::call(R, kBQ, "capacityTBQueue", {q}, false)), 2u);
}

TEST(TBQueue, CapacityZeroTakesNothing) {
  rt_regs *R = rt_self();
  // newTBQueueIO is an IO action, so it runs without atomically.
  rt_word q = ky::call(R, kBQ, "newTBQueueIO", {natural(R, 0)});
  EXPECT_FALSE(bq_completes(R, "writeTBQueue", {q, ky::int_(R, 1)}));
  // With no capacity, unGet retries as well as write, and the queue counts as full and empty at
  // once.
  EXPECT_FALSE(bq_completes(R, "unGetTBQueue", {q, ky::int_(R, 1)}));
  EXPECT_TRUE(ky::is_true(R, bq(R, "isFullTBQueue", {q})));
  EXPECT_TRUE(ky::is_true(R, bq(R, "isEmptyTBQueue", {q})));
  EXPECT_EQ(length(R, q), 0u);
}

TEST(TBQueue, ReadRaisesTheReadCounterAlsoOnARefill) {
  rt_regs *R = rt_self();
  rt_word q = bq(R, "newTBQueue", {natural(R, 5)});
  // Three writes leave a write capacity of 5 - 3 = 2.
  for (long v : {1, 2, 3}) bq(R, "writeTBQueue", {q, ky::int_(R, v)});
  EXPECT_EQ(ky::int_of(R, bq(R, "readTBQueue", {q})), 1);  // refill from the write list
  EXPECT_EQ(counters(R, q).first, 1u);
  EXPECT_EQ(ky::int_of(R, bq(R, "readTBQueue", {q})), 2);  // from the read list
  EXPECT_EQ(counters(R, q).first, 2u);
  // unGet takes its place from the read counter first.
  bq(R, "unGetTBQueue", {q, ky::int_(R, 0)});
  // The read counter drops from 2 to 1 and the write capacity stays at 2.
  EXPECT_EQ(counters(R, q), (std::pair<uint64_t, uint64_t>{1, 2}));
  EXPECT_EQ(length(R, q), 2u);
  EXPECT_EQ(ky::int_of(R, bq(R, "peekTBQueue", {q})), 0);
  EXPECT_EQ(ky::ints(R, bq(R, "flushTBQueue", {q})), (std::vector<long>{0, 3}));
  // The flush returns 0 then 3 and resets the counters to 0 and the full capacity of 5.
  EXPECT_EQ(counters(R, q), (std::pair<uint64_t, uint64_t>{0, 5}));
}

TEST(TBQueue, TryFormsOnAnEmptyQueueChangeNothing) {
  rt_regs *R = rt_self();
  rt_word q = bq(R, "newTBQueue", {natural(R, 3)});
  rt_word e = rt_eval(R, q);
  rt_word before[4];
  // Snapshot of all four cells, compared word for word below to show that nothing was written.
  for (int k = 0; k < 4; k++) before[k] = rt_readTVarIO(R, rt_field(e, k), 0, 0, 0, 0);
  for (const char *tryform : {"tryReadTBQueue", "tryPeekTBQueue"})
    EXPECT_TRUE(ky::is_nothing(R, bq(R, tryform, {q}))) << tryform;
  EXPECT_TRUE(ky::ints(R, bq(R, "flushTBQueue", {q})).empty());
  for (int k = 0; k < 4; k++) EXPECT_EQ(rt_readTVarIO(R, rt_field(e, k), 0, 0, 0, 0), before[k]) << k;
  for (const char *blocking : {"readTBQueue", "peekTBQueue"}) EXPECT_FALSE(bq_completes(R, blocking, {q}));
}

TEST(TBQueue, TryPeekKeepsTheElementAndTheCount) {
  rt_regs *R = rt_self();
  rt_word q = bq(R, "newTBQueue", {natural(R, 3)});
  bq(R, "writeTBQueue", {q, ky::int_(R, 7)});
  // The peek leaves the element in place, so the length stays 1 until the read.
  EXPECT_EQ(ky::int_of(R, ky::just_of(R, bq(R, "tryPeekTBQueue", {q}))), 7);
  EXPECT_EQ(length(R, q), 1u);
  EXPECT_EQ(ky::int_of(R, ky::just_of(R, bq(R, "tryReadTBQueue", {q}))), 7);
  EXPECT_EQ(length(R, q), 0u);
}

TEST(TBQueue, UndefinedCapacityRaisesAtTheFirstOperation) {
  rt_regs *R = rt_self();
  // Creating the queue does not force the capacity; the first operation raises probe exception 3.
  rt_word q = bq(R, "newTBQueue", {probe::failing(R, 3)});
  EXPECT_RAISES_PROBE(R, bq(R, "isEmptyTBQueue", {q}), 3);
}

TEST(TBQueue, EqualOnlyToItself) {
  rt_regs *R = rt_self();
  rt_word eq = ky::fn(kBQ, "Eq@TBQueue");
  // Two queues of the same capacity are still unequal.
  rt_word a = bq(R, "newTBQueue", {natural(R, 1)}), b = bq(R, "newTBQueue", {natural(R, 1)});
  EXPECT_TRUE(ky::equal(R, eq, a, a));
  EXPECT_FALSE(ky::equal(R, eq, a, b));
}

// Producers block on a small queue, consumers on an empty one; nothing is
// lost or duplicated, and the length never passes the capacity.
TEST(TBQueue, ProducersAndConsumersThroughASmallQueue) {
  rt_regs *R = rt_self();
  constexpr int kProducers = 4, kConsumers = 4;
  constexpr long kEach = 3000;
  constexpr uint64_t kCapacity = 8;
  rt_word q = bq(R, "newTBQueue", {natural(R, kCapacity)});
  std::atomic<bool> too_long{false};
  auto got = ky::produce_consume(
      kProducers, kConsumers, kEach,
      [&](rt_regs *T, long v) {
        bq(T, "writeTBQueue", {q, ky::int_(T, v)});
        // The length is read in a transaction of its own after each write, so this is a sample
        // that can miss a moment. Each sample must still be within the capacity.
        if (small(T, bq(T, "lengthTBQueue", {q})) > kCapacity) too_long = true;
      },
      [&](rt_regs *T) { return ky::int_of(T, bq(T, "readTBQueue", {q})); });
  // 4 producers times 3000 gives 12000 values, each expected exactly once.
  ky::expect_each_once(got, kProducers * kEach);
  EXPECT_FALSE(too_long);
  EXPECT_EQ(length(R, q), 0u);
  auto [r, w] = counters(R, q);
  // With the queue empty, the capacity of 8 is split between the read counter and the write
  // capacity.
  EXPECT_EQ(r + w, kCapacity);
}

}  // namespace
