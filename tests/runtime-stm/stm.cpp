#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "base.h"
#include "blocking.h"
#include "quon/rt/core.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"

namespace {

// Transaction steps, called from inside actions.  The variables hold Ints
// (a variable holds a reference), which the steps box and unbox.
rt_word box(rt_word v) { return quon_mk_int(static_cast<int64_t>(v)); }
rt_word unbox(rt_word r) { return static_cast<rt_word>(quon_int(r)); }
rt_word rd(rt_regs *R, rt_word tv) { return unbox(rt_readTVar(R, tv, 0, 0, 0, 0)); }
void wr(rt_regs *R, rt_word tv, rt_word v) { rt_writeTVar(R, tv, box(v), 0, 0, 0); }
rt_word new_tvar(rt_regs *R, rt_word v) { return rt_newTVar(R, box(v), 0, 0, 0, 0); }
rt_word committed(rt_regs *R, rt_word tv) { return unbox(rt_readTVarIO(R, tv, 0, 0, 0, 0)); }
[[noreturn]] void retry(rt_regs *R) {
  rt_retry(R, 0, 0, 0, 0, 0);
  __builtin_unreachable();
}

// An action (a function of the state token) running body.
rt_word action(rt_regs *R, auto body) {
  return probe::function(R, "v", [body](rt_regs *R2, const rt_word *) { return body(R2); });
}
rt_word atomically(rt_regs *R, auto body) {
  return rt_atomically(R, action(R, std::move(body)), 0, 0, 0, 0);
}

// Waits (at safe points) until done() holds; false after `seconds`.
bool within(double seconds, const std::function<bool()> &done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    rt_heap_safepoint(rt_self());
    std::this_thread::yield();
  }
  return true;
}

TEST(Stm, WritesAreSeenByOwnReadsAndPublishedAtCommit) {
  rt_regs *R = rt_self();
  rt_word a = new_tvar(R, 1);
  rt_word r = atomically(R, [&](rt_regs *R2) {
    wr(R2, a, 2);
    EXPECT_EQ(committed(R2, a), 1u);  // not yet published
    return rd(R2, a);
  });
  EXPECT_EQ(r, 2u);
  EXPECT_EQ(committed(R, a), 2u);
}

TEST(Stm, ExceptionDropsTheWrites) {
  rt_regs *R = rt_self();
  rt_word a = new_tvar(R, 1);
  EXPECT_RAISES_PROBE(R, atomically(R, [&](rt_regs *R2) -> rt_word {
                        wr(R2, a, 5);
                        rt_raise(R2, probe::exception(R2, 3));
                      }),
                      3);
  EXPECT_EQ(committed(R, a), 1u);
}

TEST(Stm, CatchInsideRollsBackOnlyTheBranch) {
  rt_regs *R = rt_self();
  rt_word a = new_tvar(R, 0), b = new_tvar(R, 0);
  rt_word seen_a = 99, seen_b = 99;
  atomically(R, [&](rt_regs *R2) {
    wr(R2, a, 1);
    rt_word body = action(R2, [&](rt_regs *R3) -> rt_word {
      wr(R3, a, 2);
      wr(R3, b, 3);
      rt_raise(R3, probe::exception(R3, 8));
    });
    rt_word handler = probe::function(R2, "pv", [&](rt_regs *R3, const rt_word *args) {
      EXPECT_EQ(probe::exception_id(args[0]), 8);
      seen_a = rd(R3, a);
      seen_b = rd(R3, b);
      return rt_word{0};
    });
    return rt_catchKyrn(R2, body, handler, 0, 0, 0);
  });
  EXPECT_EQ(seen_a, 1u);
  EXPECT_EQ(seen_b, 0u);
  EXPECT_EQ(committed(R, a), 1u);
  EXPECT_EQ(committed(R, b), 0u);
}

TEST(Stm, AlternativeDiscardsTheRetryingBranch) {
  rt_regs *R = rt_self();
  rt_word a = new_tvar(R, 0);
  rt_word r = atomically(R, [&](rt_regs *R2) {
    rt_word first = action(R2, [&](rt_regs *R3) -> rt_word {
      wr(R3, a, 7);
      retry(R3);
    });
    rt_word second = action(R2, [&](rt_regs *R3) { return rd(R3, a) + 100; });
    return rt_catchRetry(R2, first, second, 0, 0, 0);
  });
  EXPECT_EQ(r, 100u);
  EXPECT_EQ(committed(R, a), 0u);
}

// A read takes a plain path while the transaction has written nothing and
// the read set has room before its next validation, and the general path
// otherwise: both see the same values.  Transactions of n variables (the
// read set's first validation is at 64 entries, its first growth past
// them) read them all, write one, read them all again, and in an
// abandoned branch write another; and one whose 64th read finds a commit
// made since its first runs again.
TEST(Stm, ReadsSeeTheSameValuesOnEitherPath) {
  rt_regs *R = rt_self();
  for (int n : {1, 2, 63, 64, 65, 200}) {
    SCOPED_TRACE(n);
    probe::Refs vars;
    for (int k = 0; k < n; k++) vars.push_back(new_tvar(R, k));
    const int mid = n / 2;
    std::vector<rt_word> before(n), after(n), in_branch(n), after_branch(n);
    atomically(R, [&](rt_regs *R2) {
      for (int k = 0; k < n; k++) before[k] = rd(R2, vars[k]);
      wr(R2, vars[mid], 1000);
      for (int k = 0; k < n; k++) after[k] = rd(R2, vars[k]);
      rt_word first = action(R2, [&](rt_regs *R3) -> rt_word {
        wr(R3, vars[n - 1], 2000);
        for (int k = 0; k < n; k++) in_branch[k] = rd(R3, vars[k]);
        retry(R3);
      });
      rt_word second = action(R2, [&](rt_regs *R3) {
        for (int k = 0; k < n; k++) after_branch[k] = rd(R3, vars[k]);
        return rt_word{0};
      });
      return rt_catchRetry(R2, first, second, 0, 0, 0);
    });
    for (int k = 0; k < n; k++) {
      const rt_word mine = k == mid ? 1000 : k;
      EXPECT_EQ(before[k], static_cast<rt_word>(k)) << k;
      EXPECT_EQ(after[k], mine) << k;
      EXPECT_EQ(in_branch[k], k == n - 1 ? 2000 : mine) << k;
      EXPECT_EQ(after_branch[k], mine) << k;
      EXPECT_EQ(committed(R, vars[k]), mine) << k;
    }
  }
  // A commit between the first read and the 64th: the validation the 64th
  // read makes finds it, and the run starts again from there.
  probe::Refs vars;
  for (int k = 0; k < 64; k++) vars.push_back(new_tvar(R, 0));
  int runs = 0;
  bool went_on_stale = false;
  rt_word seen = atomically(R, [&](rt_regs *R2) {
    runs++;
    rt_word first = rd(R2, vars[0]);
    for (int k = 1; k < 63; k++) rd(R2, vars[k]);
    if (runs == 1) {
      std::thread other([&] { atomically(rt_self(), [&](rt_regs *R3) { return wr(R3, vars[0], 5), rt_word{0}; }); });
      probe::outside([&] { other.join(); });
    }
    rd(R2, vars[63]);
    went_on_stale |= first != 5;
    return first;
  });
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(went_on_stale);
  EXPECT_EQ(seen, 5u);
}

// Partial applications missing only the token run as actions, whatever
// the held arguments: references, words, a token among them, more than the
// four the code takes in registers.  Each writes what it was given.
TEST(Stm, PartialApplicationsRunAsActions) {
  rt_regs *R = rt_self();
  struct Case {
    const char *kinds;
    std::vector<rt_word> held;  // Ints for 'p', words for 'w', 0 for 'v'
    rt_word want;               // the sum of k * argument over the code's arguments
  };
  const Case cases[] = {
      {"pv", {5}, 5},
      {"pwv", {5, 7}, 5 + 2 * 7},
      {"pppv", {1, 2, 3}, 1 + 4 + 9},
      {"vpv", {0, 6}, 6},
      {"pwppv", {1, 2, 3, 4}, 1 + 4 + 9 + 16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kinds);
    probe::Refs out{new_tvar(R, 0)};
    const char *kinds = c.kinds;
    rt_word f = probe::function(R, kinds, [kinds, &out](rt_regs *R2, const rt_word *args) {
      rt_word sum = 0, k = 0;
      for (const char *p = kinds; *p; p++)
        if (*p != 'v') sum += (k + 1) * (*p == 'p' ? unbox(args[k]) : args[k]), k++;
      wr(R2, out[0], rd(R2, out[0]) + sum);
      return sum;
    });
    probe::Refs held{f};
    for (size_t k = 0; k < c.held.size(); k++) held.push_back(c.kinds[k] == 'p' ? box(c.held[k]) : c.held[k]);
    rt_word pap = rt_apply(R, held[0], c.held.size(), &held[1]);
    EXPECT_EQ(rt_atomically(R, pap, 0, 0, 0, 0), c.want);
    // Also as either branch of the alternative combinator.
    rt_word both = atomically(R, [&](rt_regs *R2) {
      rt_word retrying = action(R2, [](rt_regs *R3) -> rt_word { retry(R3); });
      return rt_catchRetry(R2, retrying, pap, 0, 0, 0) + rt_catchRetry(R2, pap, retrying, 0, 0, 0);
    });
    EXPECT_EQ(both, 2 * c.want);
    EXPECT_EQ(committed(R, out[0]), 3 * c.want);
  }
}

TEST(Stm, BankTransfersKeepTheTotal) {
  rt_regs *R = rt_self();
  constexpr int kAccounts = 16, kThreads = 8, kTransfers = 20000;
  probe::Refs acct;  // scanned: the variables live only here
  for (int k = 0; k < kAccounts; k++) acct.push_back(new_tvar(R, 1000));
  std::atomic<bool> done{false};
  std::atomic<int> audits{0}, bad_audits{0};
  std::thread auditor([&] {
    rt_regs *A = rt_self();
    while (!done) {
      rt_word total = atomically(A, [&](rt_regs *R2) {
        rt_word s = 0;
        for (rt_word t : acct) s += rd(R2, t);
        return s;
      });
      audits++;
      if (total != kAccounts * 1000u) bad_audits++;
    }
  });
  std::vector<std::thread> ts;
  for (int k = 0; k < kThreads; k++)
    ts.emplace_back([&, k] {
      rt_regs *T = rt_self();
      std::mt19937 rng(k);
      for (int n = 0; n < kTransfers; n++) {
        int from = rng() % kAccounts, to = rng() % kAccounts;
        rt_word amount = rng() % 50;
        atomically(T, [&](rt_regs *R2) {
          rt_word f = rd(R2, acct[from]);
          if (f < amount) return rt_word{0};
          wr(R2, acct[from], f - amount);
          wr(R2, acct[to], rd(R2, acct[to]) + amount);
          return rt_word{1};
        });
      }
    });
  probe::outside([&] { for (auto &t : ts) t.join(); });
  done = true;
  probe::outside([&] { auditor.join(); });
  rt_word total = 0;
  for (rt_word t : acct) total += committed(R, t);
  EXPECT_EQ(total, kAccounts * 1000u);
  EXPECT_GT(audits.load(), 0);
  EXPECT_EQ(bad_audits.load(), 0);
}

// Up to 10^5 items handed over one at a time through a variable, for at
// most a few seconds; the last one says that no more come.
TEST(Stm, RetryHandoffsLoseNothing) {
  rt_regs *R = rt_self();
  constexpr rt_word kEnd = ~rt_word{0};
  rt_word slot = new_tvar(R, 0);  // 0: empty
  rt_word sum = 0;
  std::thread consumer([&] {
    rt_regs *C = rt_self();
    for (;;) {
      rt_word v = atomically(C, [&](rt_regs *R2) {
        rt_word v = rd(R2, slot);
        if (v == 0) retry(R2);
        wr(R2, slot, 0);
        return v;
      });
      if (v == kEnd) return;
      sum += v;
    }
  });
  auto hand_over = [&](rt_word n) {
    atomically(R, [&](rt_regs *R2) {
      if (rd(R2, slot) != 0) retry(R2);
      wr(R2, slot, n);
      return rt_word{0};
    });
  };
  probe::Rounds round(100000, 3);
  while (round.next()) hand_over(static_cast<rt_word>(round.done()));
  hand_over(kEnd);
  probe::outside([&] { consumer.join(); });
  const rt_word items = static_cast<rt_word>(round.done());
  EXPECT_EQ(sum, items * (items + 1) / 2);
}

// One slot passed back and forth, each side waiting in retry for the
// other, after pauses of 0 to 15 microseconds, so that commits land
// before, during and after the listing of a waiter.  A wake-up lost there
// leaves both sides waiting: after the deadline, commits by both of the
// committer's paths free them.
TEST(Stm, RetryWakeupsAreNotLost) {
  rt_regs *R = rt_self();
  constexpr rt_word kItems = 20000;
  probe::Refs slot{new_tvar(R, 0)};  // 0: empty
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  std::atomic<rt_word> moved{0};
  auto pause = [](rt_regs *T, std::mt19937 &rng) {
    auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(rng() % 15000);
    while (std::chrono::steady_clock::now() < until) rt_heap_safepoint(T);
  };
  auto side = [&](bool filling) {
    return std::thread([&, filling] {
      rt_regs *T = rt_self();
      std::mt19937 rng(filling);
      for (rt_word n = 1; n <= kItems && !stop; n++) {
        pause(T, rng);
        atomically(T, [&](rt_regs *R2) {
          rt_word v = rd(R2, slot[0]);
          if (stop) return rt_word{0};
          if ((v == 0) == !filling) retry(R2);
          wr(R2, slot[0], filling ? n : 0);
          if (!filling) moved++;
          return rt_word{0};
        });
      }
      finished++;
    });
  };
  std::thread filler = side(true), emptier = side(false);
  bool in_time = within(20, [&] { return finished.load() == 2; });
  stop = true;
  probe::Refs other{new_tvar(R, 0)};
  for (int path = 0; path < 2 && !within(1, [&] { return finished.load() == 2; }); path++)
    atomically(R, [&](rt_regs *R2) {
      if (path == 1) wr(R2, other[0], 1);  // two variables written: the locking path
      wr(R2, slot[0], rd(R2, slot[0]) + 1);
      return rt_word{0};
    });
  probe::outside([&] {
    filler.join();
    emptier.join();
  });
  EXPECT_TRUE(in_time) << "stuck after " << moved.load() << " items";
  EXPECT_EQ(moved.load(), kItems);
}

TEST(Stm, RetryInAbandonedAlternativeWakesOnItsVariable) {
  rt_regs *R = rt_self();
  rt_word x = new_tvar(R, 0), y = new_tvar(R, 0);
  std::atomic<rt_word> got{0};
  std::thread waiter([&] {
    rt_regs *W = rt_self();
    got = atomically(W, [&](rt_regs *R2) {
      rt_word first = action(R2, [&](rt_regs *R3) {
        rt_word v = rd(R3, x);
        if (v == 0) retry(R3);
        return v;
      });
      rt_word second = action(R2, [&](rt_regs *R3) {
        rt_word v = rd(R3, y);
        if (v == 0) retry(R3);
        return v + 1000;
      });
      return rt_catchRetry(R2, first, second, 0, 0, 0);
    });
  });
  probe::outside([&] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  EXPECT_EQ(got.load(), 0u);
  atomically(R, [&](rt_regs *R2) {
    wr(R2, x, 5);
    return rt_word{0};
  });
  probe::outside([&] { waiter.join(); });
  EXPECT_EQ(got.load(), 5u);
}

TEST(Stm, NewTVarWorksInsideAndOutside) {
  rt_regs *R = rt_self();
  rt_word inner = atomically(R, [&](rt_regs *R2) {
    rt_word t = new_tvar(R2, 4);
    wr(R2, t, rd(R2, t) + 1);
    return t;
  });
  EXPECT_EQ(rt_info_ref(inner)->kind, RT_TVAR);
  EXPECT_EQ(committed(R, inner), 5u);
  // The initial value is stored unevaluated.
  probe::Counter c;
  rt_word t = rt_newTVar(R, probe::counting(R, quon_mk_int(1), c), 0, 0, 0, 0);
  EXPECT_EQ(c.runs, 0);
  EXPECT_EQ(committed(R, t), 1u);
}

// A body that has read two variables from different commits and then
// loops without reading more is stopped by the periodic check and run
// again on a consistent view.  The loop gives up after a long time (a
// failure, not a hang) so the test ends either way.
// A body that sees an inconsistent view (a commit lands between its two
// reads) and loops on it forever, either applying a function or only
// allocating (boxes made by the inline fast path), is run again within a
// few milliseconds: the check the transaction timer asks for is taken at
// application and at the slow path of allocation.  A body never checked
// gives up after 5 s.
const rt_info box_info = {nullptr, "quon-test:Box", nullptr, 0, 1, RT_CON, 1, 0, 0, 0};
rt_word box_of(rt_regs *R, rt_word n) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  o->info = RT_DESC(box_info);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[0] = n;
  return rt_ref(o, 1);
}

TEST(Stm, InconsistentViewThatWouldLoopIsRunAgain) {
  for (bool allocating : {false, true}) {
    SCOPED_TRACE(allocating ? "allocating" : "applying");
    rt_regs *R = rt_self();
    probe::Refs vars{new_tvar(R, 0), new_tvar(R, 0)};  // always equal when committed
    rt_word step = probe::function(R, "w", [](rt_regs *, const rt_word *args) { return args[0] + 1; });
    std::atomic<int> stage{0};
    std::thread writer([&] {
      rt_regs *W = rt_self();
      while (stage.load() != 1) rt_heap_safepoint(W), std::this_thread::yield();
      atomically(W, [&](rt_regs *R2) {
        wr(R2, vars[0], 1);
        wr(R2, vars[1], 1);
        return rt_word{0};
      });
      stage = 2;
    });
    int runs = 0;
    bool gave_up = false;
    std::chrono::steady_clock::time_point looping;
    rt_word seen = atomically(R, [&](rt_regs *R2) {
      runs++;
      rt_word x = rd(R2, vars[0]);
      if (stage.load() == 0) {  // first run: let a commit in between the reads
        stage = 1;
        while (stage.load() != 2) rt_heap_safepoint(R2), std::this_thread::yield();
      }
      rt_word y = rd(R2, vars[1]);
      looping = std::chrono::steady_clock::now();
      auto give_up = looping + std::chrono::seconds(5);
      for (rt_word n = 0; x != y; n = allocating ? rt_field(box_of(R2, n + 1), 0) : rt_apply(R2, step, 1, &n))
        if ((n & 0xffff) == 0 && std::chrono::steady_clock::now() > give_up) {
          gave_up = true;
          return rt_word{99};
        }
      return x;
    });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - looping).count();
    probe::outside([&] { writer.join(); });
    EXPECT_FALSE(gave_up);
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(runs, 2);
    RecordProperty(allocating ? "rerun_after_allocating_ms" : "rerun_after_applying_ms", std::to_string(ms));
  }
}

// A long read-only transaction over 64 variables commits while 8 threads
// keep writing some of them: it may need several runs, but not forever.
// Each writer moves amounts between two variables of its own (so writers
// never conflict with each other), and every consistent view has the same
// total.  The reader makes sure writers commit in the middle of each of
// its runs (giving up after a while, as they may be held back for it), so
// a plain re-run would hardly ever succeed.  Writers stop by themselves
// after a minute; a reader that is not starved is done long before (well
// under a second, or a few seconds on a loaded machine under a sanitizer),
// and one that is starved only gets through once they have stopped.
TEST(Stm, LongReaderIsNotStarvedByWriters) {
  rt_regs *R = rt_self();
  constexpr int kVars = 64, kWriters = 8, kHot = 2 * kWriters;
  probe::Refs vars;
  for (int k = 0; k < kVars; k++) vars.push_back(new_tvar(R, 100));
  std::atomic<bool> reader_done{false};
  std::atomic<long> commits{0};
  const auto start = std::chrono::steady_clock::now();
  const auto stop_at = start + std::chrono::seconds(60);
  std::vector<std::thread> ws;
  for (int k = 0; k < kWriters; k++)
    ws.emplace_back([&, k] {
      rt_regs *W = rt_self();
      for (int n = 0; !reader_done && std::chrono::steady_clock::now() < stop_at; n++) {
        int from = 2 * k + n % 2, to = 2 * k + 1 - n % 2;
        atomically(W, [&](rt_regs *R2) {
          wr(R2, vars[from], rd(R2, vars[from]) - 1);
          wr(R2, vars[to], rd(R2, vars[to]) + 1);
          return rt_word{0};
        });
        commits++;
      }
    });
  int runs = 0;
  rt_word total = atomically(R, [&](rt_regs *R2) {
    runs++;
    rt_word sum = 0;
    for (int k = 0; k < kVars; k++) {
      sum += rd(R2, vars[k]);
      if (k != kHot - 1) continue;
      // Some writer commits twice from here on: its second commit comes
      // after these reads.
      long seen = commits.load();
      auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (commits.load() <= seen + kWriters && std::chrono::steady_clock::now() < until)
        rt_heap_safepoint(R2), std::this_thread::yield();
    }
    return sum;
  });
  bool in_time = std::chrono::steady_clock::now() < stop_at;
  reader_done = true;
  probe::outside([&] { for (auto &w : ws) w.join(); });
  EXPECT_TRUE(in_time) << "the reader needed " << runs << " runs";
  EXPECT_EQ(total, kVars * 100u);
}

// A transaction that has conflicted run after run claims the commit
// priority; when it then blocks in retry it gives the priority back, or
// every other writer would wait out the engine's patience at each commit
// while it sleeps.  Here another thread commits to the variable it read in
// the middle of each run until it claims the priority, then it retries.
TEST(Stm, AStarvingTransactionBlockedInRetryLeavesThePriority) {
  rt_regs *R = rt_self();
  probe::Refs vars{new_tvar(R, 0)};
  std::atomic<int> asked{0}, served{0};
  std::atomic<rt_word> tid{0};
  std::atomic<bool> claimed_when_retrying{false}, gave_up{false};
  std::thread starving([&] {
    rt_regs *T = rt_self();
    tid = T->cur_thread;
    int runs = 0;
    atomically(T, [&](rt_regs *R2) {
      rt_word x = rd(R2, vars[0]);
      if (x >= 1000) return rt_word{0};  // woken: done
      if (!rt::stm_priority_claimed()) {  // have a commit land under this run
        int n = ++runs;
        asked = n;
        if (!within(10, [&] { return served.load() >= n; })) gave_up = true;
        return rt_word{0};
      }
      claimed_when_retrying = true;
      retry(R2);
    });
  });
  // Serve each run, until the transaction waits in retry.
  auto blocked = [&] {
    rt_word t = tid.load();
    return t && rt_threadStatus(R, t, 0, 0, 0, 0) == RT_THREAD_BLOCKED_STM;
  };
  bool reached = within(20, [&] {
    int n = asked.load();
    if (n > served.load() && !gave_up) {
      atomically(R, [&](rt_regs *R2) {
        wr(R2, vars[0], rd(R2, vars[0]) + 1);
        return rt_word{0};
      });
      served = n;
    }
    return blocked() || gave_up;
  });
  EXPECT_TRUE(reached && !gave_up) << asked.load() << " runs";
  EXPECT_TRUE(claimed_when_retrying.load());
  EXPECT_FALSE(rt::stm_priority_claimed()) << "kept by a transaction waiting in retry";
  atomically(R, [&](rt_regs *R2) {  // wakes it
    wr(R2, vars[0], 1000);
    return rt_word{0};
  });
  probe::outside([&] { starving.join(); });
  EXPECT_FALSE(rt::stm_priority_claimed());
}

}  // namespace
