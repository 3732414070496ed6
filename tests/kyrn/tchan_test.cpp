// The multicast channel.
#include <set>
#include <thread>

#include "kyrn.h"

namespace {

constexpr const char *kChan = "Control.Concurrent.Kyrn.TChan";

// Each call is its own transaction, so every operation here commits on its own before the next one
// starts.
rt_word op(rt_regs *R, const char *name, probe::Refs args) {
  return ky::atomically(R, [&](rt_regs *R2) { return ky::call(R2, kChan, name, args); });
}
// Created outside a transaction, unlike newTChan.
rt_word new_chan(rt_regs *R) { return ky::call(R, kChan, "newTChanIO", {}); }
void write(rt_regs *R, rt_word c, long v) { op(R, "writeTChan", {c, ky::int_(R, v)}); }
long read(rt_regs *R, rt_word c) { return ky::int_of(R, op(R, "readTChan", {c})); }
bool empty_now(rt_regs *R, rt_word c) { return ky::is_true(R, op(R, "isEmptyTChan", {c})); }

TEST(TChan, ElementsComeOutInWritingOrder) {
  rt_regs *R = rt_self();
  rt_word c = new_chan(R);
  EXPECT_TRUE(empty_now(R, c));
  write(R, c, 1);
  write(R, c, 2);
  // Neither peek form consumes: the read that follows still gets 1.
  EXPECT_EQ(ky::int_of(R, op(R, "peekTChan", {c})), 1);
  EXPECT_EQ(ky::int_of(R, ky::just_of(R, op(R, "tryPeekTChan", {c}))), 1);
  EXPECT_EQ(read(R, c), 1);
  write(R, c, 3);
  // 3 was written after 1 was read, yet it still queues behind 2.
  EXPECT_EQ(ky::int_of(R, ky::just_of(R, op(R, "tryReadTChan", {c}))), 2);
  EXPECT_EQ(read(R, c), 3);
  EXPECT_TRUE(empty_now(R, c));
}

TEST(TChan, EmptyChannelRetriesOrAnswersNothing) {
  rt_regs *R = rt_self();
  // newTChan has to run inside a transaction.
  rt_word c = ky::atomically(R, [](rt_regs *R2) { return ky::call(R2, kChan, "newTChan", {}); });
  for (const char *blocking : {"readTChan", "peekTChan"})
    EXPECT_FALSE(ky::completes(R, [&](rt_regs *R2) { return ky::call(R2, kChan, blocking, {c}); })) << blocking;
  for (const char *tryform : {"tryReadTChan", "tryPeekTChan"})
    EXPECT_TRUE(ky::is_nothing(R, op(R, tryform, {c}))) << tryform;
  write(R, c, 5);  // the try-forms wrote nothing: the element is still next
  EXPECT_EQ(read(R, c), 5);
}

// The dup is made after 1 was written, so it only sees the later write 2. The clone copies c's
// unread position and sees 1, then 2. Neither one moves c.
TEST(TChan, DupSeesLaterWritesCloneSeesUnread) {
  rt_regs *R = rt_self();
  rt_word c = new_chan(R);
  write(R, c, 1);
  rt_word dup = op(R, "dupTChan", {c});
  rt_word clone = op(R, "cloneTChan", {c});
  write(R, c, 2);
  EXPECT_EQ(read(R, dup), 2);
  EXPECT_TRUE(empty_now(R, dup));
  EXPECT_EQ(read(R, clone), 1);
  EXPECT_EQ(read(R, clone), 2);
  EXPECT_EQ(read(R, c), 1);  // the original read end did not move
}

// unGetTChan puts 0 back on c's read end alone. The dup, made before 1 was written, gets 1 and
// never 0.
TEST(TChan, UnGetIsSeenOnlyByItsOwnReadEnd) {
  rt_regs *R = rt_self();
  rt_word c = new_chan(R);
  rt_word dup = op(R, "dupTChan", {c});
  write(R, c, 1);
  op(R, "unGetTChan", {c, ky::int_(R, 0)});
  EXPECT_EQ(read(R, c), 0);
  EXPECT_EQ(read(R, c), 1);
  EXPECT_EQ(read(R, dup), 1);
  EXPECT_TRUE(empty_now(R, dup));
}

// A dup of a broadcast channel reads normally. The broadcast read end, and a clone of it, raise
// the row's message for every reader form, including isEmptyTChan.
TEST(TChan, BroadcastReadEndRaisesItsError) {
  rt_regs *R = rt_self();
  struct Row {
    rt_word chan;
    const char *message;
  };
  Row rows[] = {
      {op(R, "newBroadcastTChan", {}), "reading from a TChan created by newBroadcastTChan; use dupTChan first"},
      {ky::call(R, kChan, "newBroadcastTChanIO", {}),
       "reading from a TChan created by newBroadcastTChanIO; use dupTChan first"},
  };
  for (const Row &row : rows) {
    rt_word dup = op(R, "dupTChan", {row.chan});
    write(R, row.chan, 4);
    EXPECT_EQ(read(R, dup), 4);
    rt_word clone = op(R, "cloneTChan", {row.chan});
    op(R, "unGetTChan", {clone, ky::int_(R, 1)});  // works: the link is evaluated later
    // One shared constant: every read raises the same exception object.
    rt_word first = 0;
    for (const char *reader : {"readTChan", "tryReadTChan", "peekTChan", "tryPeekTChan", "isEmptyTChan"})
      for (rt_word c : {row.chan, clone}) {
        auto e = probe::escaped(R, [&] { op(R, reader, {c}); });
        ASSERT_TRUE(e.has_value()) << reader;
        EXPECT_STREQ(rt_exception_text(rt_exc_value(*e)), row.message) << reader;
        // The first exception caught is kept, and each later one must be that same object.
        if (!first) first = *e;
        EXPECT_TRUE(probe::same_object(*e, first)) << reader;
      }
  }
}

TEST(TChan, EqualWhenBothEndsAreTheSame) {
  rt_regs *R = rt_self();
  rt_word eq = ky::fn(kChan, "Eq@TChan");
  rt_word c = new_chan(R), other = new_chan(R);
  EXPECT_TRUE(ky::equal(R, eq, c, c));
  // A dup shares the write end but has its own read end, so it is not equal.
  EXPECT_FALSE(ky::equal(R, eq, c, op(R, "dupTChan", {c})));
  EXPECT_FALSE(ky::equal(R, eq, c, other));
}

TEST(TChan, ElementsAreNeverEvaluated) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  rt_word c = new_chan(R);
  // The counting failing value stays unevaluated through write, isEmptyTChan and read: runs is
  // still 0. Only rt_eval of the value read raises probe 1.
  op(R, "writeTChan", {c, probe::failing(R, 1, &runs)});
  EXPECT_FALSE(empty_now(R, c));
  rt_word x = op(R, "readTChan", {c});
  EXPECT_EQ(runs.runs, 0);
  EXPECT_RAISES_PROBE(R, rt_eval(R, x), 1);
}

// Producers and consumers share one channel: every element arrives once;
// a dupTChan reader made before the writes sees them all, each producer's
// in its order.
TEST(TChan, ProducersAndConsumersLoseAndDuplicateNothing) {
  rt_regs *R = rt_self();
  constexpr int kProducers = 4, kConsumers = 4;
  constexpr long kEach = 5000;
  rt_word c = new_chan(R);
  // Made before any write, this read end sees every element of every producer.
  rt_word watch = op(R, "dupTChan", {c});
  // The consumers' results together are checked against 4 × 5000 = 20000 values.
  auto got = ky::produce_consume(kProducers, kConsumers, kEach, [&](rt_regs *T, long v) { write(T, c, v); },
                                 [&](rt_regs *T) { return read(T, c); });
  ky::expect_each_once(got, kProducers * kEach);
  std::vector<long> next(kProducers, 0);
  for (long k = 0; k < kProducers * kEach; k++) {
    // Each value encodes its producer and position: for kEach 5000, v = 10003 gives producer 2,
    // element 3. next[p] holds the position expected next from that producer.
    long v = read(R, watch), p = v / kEach;
    ASSERT_EQ(v % kEach, next[p]++) << "producer " << p << " out of order";
  }
  // After reading all 20000 values, the dup holds nothing more.
  EXPECT_TRUE(empty_now(R, watch));
}

}  // namespace
