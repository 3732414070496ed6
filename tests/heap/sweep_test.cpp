// Lazy sweeping: a collection leaves the blocks it must sweep with its
// marks, and they are swept later, by the threads that take them, by a
// thread about to collect, or by whoever must read them first.  What a
// sweep done too early or from the wrong view would lose:
//   - a young object that a minor collection found is marked in its
//     unswept block (it becomes a survivor, without a mark, once swept);
//     a barrier that took that mark for "old" would have the sweep drop a
//     live object;
//   - a dead object still has its map byte until its block is swept: the
//     heap must not call it allocated;
//   - the live bytes that decide the next collection and the statistics
//     count every block as its marks say, swept or not.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apart.h"
#include "internal.h"
#include "quon/rt/core.h"
#include "quon/rt/bytearray.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/prim.h"
#include "quon/rt/compact.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"
#include "verify.h"

namespace {

using barriers::apart;
using barriers::call;
using barriers::starts_object;
using probe::resident_bytes;

// Addresses the test keeps without keeping their objects: the stacks are
// scanned conservatively, so a plain copy would hold the object.
constexpr uintptr_t kHide = 0x5a5a5a5a5a5a5a50u;

// Fills the lines that dead objects left with list cells nobody keeps.
void churn(size_t bytes) {
  for (size_t k = 0; k < bytes / 32; k++) quon_cons(quon_nil(), quon_nil());
}

// A young object a minor collection finds stays live through every
// barrier and lookup that reaches it before its block is swept.  Each row
// makes young objects on a thread of its own, has a minor collection find
// them, then (on this thread, which allocates nothing meanwhile, so no
// block is swept by taking it) does what reads the block's marks, and only
// then lets the sweep run and memory be reused.
struct Early {
  const char *name;
  // Writes s[1] into s[0] through a barrier of its kind.
  std::function<void(rt_regs *, probe::Refs &)> write;
  std::function<rt_word(rt_regs *, probe::Refs &)> make;
  std::function<rt_word(rt_regs *, probe::Refs &)> read;
};

const Early kEarly[] = {
    {"a mutable variable written (writeMutVar#, dirty_MUT_VAR)",
     [](rt_regs *R, probe::Refs &s) { call(R, "writeMutVar#", s[0], s[1]); },
     [](rt_regs *R, probe::Refs &) { return rt_newMutVar(R, quon_nil(), 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s) { return call(R, "readMutVar#", s[0]); }},
    {"a record filled in and remembered (rt_remember)",
     [](rt_regs *R, probe::Refs &s) {
       rt_obj_of(s[0])->p[0] = s[1];
       rt_remember(R, rt_obj_of(s[0]));
     },
     [](rt_regs *R, probe::Refs &) {
       rt_word fields[2] = {quon_nil(), quon_nil()};
       return rt_con(R, &qp_Tuple2_con, fields, 2);
     },
     [](rt_regs *, probe::Refs &s) { return rt_field(s[0], 0); }},
};

TEST(LazySweep, AYoungObjectFoundBeforeItsBlockIsSweptIsNotLostToABarrier) {
  for (size_t k = 0; k < std::size(kEarly); k++) {
    const Early &c = kEarly[k];
    SCOPED_TRACE(c.name);
    const int64_t mark = 0x5eed100 + static_cast<int64_t>(k);
    probe::Refs s(2);
    rt_collect();
    apart([&](rt_regs *R) {
      s[0] = c.make(R, s);
      s[1] = quon_mk_int(mark);
    });
    rt::collect_minor();  // both found young: marked, their blocks unswept
    rt_regs *R = rt_self();
    c.write(R, s);
    apart([&](rt_regs *) { churn(probe::stressed() ? 1 << 20 : 64 << 20); });  // sweeps, reuses free lines
    EXPECT_TRUE(starts_object(rt_obj_of(s[0]))) << "the object written into was swept away";
    EXPECT_EQ(rt::verify_reachable(s[0], starts_object), "");
    rt_word v = c.read(R, s);
    EXPECT_EQ(rt::verify_reference(v, starts_object), "");
    if (rt::verify_reference(v, starts_object).empty()) EXPECT_EQ(static_cast<int64_t>(rt_field(v, 0)), mark);
    for (int minor = 0; minor < 2; minor++) rt::collect_minor();
    EXPECT_EQ(rt::verify_reachable(s[0], starts_object), "");
  }
}

// A large object's mark says whether it lives until its pages are swept,
// which the collecting thread does once the world runs again.  The barrier
// logs an old object by taking its mark: taken before that sweep, the
// sweep frees a live object.  Each row makes old large objects; a thread
// of its own collects, and while its large sweep is held back, this thread
// writes into them through the barrier, without taking pages (that waits
// for the sweep anyway).  The sweep goes on once the write is done, or
// after a moment (a barrier that waits for the sweep ends after it).
struct LargeWrite {
  const char *name;
  std::function<void(rt_regs *, probe::Refs &)> make;
  // Returns what must hold every object written.
  std::function<rt_word(rt_regs *, probe::Refs &)> write;
};

const rt_info big_info = {nullptr, "quon-test:Sweep.Big", nullptr, 300, 0, RT_CON, 1, 0, 0, 0};

const LargeWrite kLargeWrites[] = {
    {"a large record written (rt_remember)",
     [](rt_regs *R, probe::Refs &s) {
       std::vector<rt_word> fields(big_info.ptrs, quon_nil());
       s[0] = rt_con(R, &big_info, fields.data(), fields.size());  // a run of pages of its own
     },
     [](rt_regs *R, probe::Refs &s) {
       rt_obj_of(s[0])->p[0] = quon_nil();
       rt_remember(R, rt_obj_of(s[0]));
       return s[0];
     }},
    {"imported blocks joined to their region (rt_compactFixupPointers#)",
     [](rt_regs *R, probe::Refs &s) {
       // A region of a few blocks, copied out and into new blocks as an
       // import does; they wait for their fix-up.
       rt_word l = quon_nil();
       for (int64_t k = 0; k < 400; k++) l = quon_cons(quon_mk_int(k), l);
       rt_word c = rt_compactNew(R, 4096, 0, 0, 0, 0);
       s[1] = rt_compactAdd(R, c, l, 0, 0, 0);  // the old root
       rt_word prev = 0;
       for (rt_word b = rt_compactGetFirstBlock(R, c, 0, 0, 0, 0); b; b = rt_compactGetNextBlock(R, c, b, 0, 0, 0)) {
         size_t size = R->ret[1];
         prev = rt_compactAllocateBlock(R, size, prev, 0, 0, 0);
         memcpy(reinterpret_cast<void *>(prev), reinterpret_cast<void *>(b), size);
         if (!s[0]) s[0] = prev;
       }
     },
     [](rt_regs *R, probe::Refs &s) {
       rt_word region = rt_compactFixupPointers(R, s[0], s[1], 0, 0, 0);
       EXPECT_NE(R->ret[1], rt_word{0}) << "the image was refused";
       return region;
     }},
};

TEST(LazySweep, OldLargeObjectsWrittenBeforeTheirPagesAreSweptAreNotLost) {
  for (const LargeWrite &c : kLargeWrites) {
    SCOPED_TRACE(c.name);
    probe::Refs s(3);
    apart([&](rt_regs *R) { c.make(R, s); });
    rt_collect();  // old: large objects keep their marks
    std::atomic<int> stage{0};  // 1: the large sweep waits; 2: written
    rt::before_large_sweep(
        [](void *p) {
          auto &stage = *static_cast<std::atomic<int> *>(p);
          stage = 1;
          auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
          while (stage.load() != 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        },
        &stage);
    std::thread collector([] {
      rt_self();
      rt::collect_minor();
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    probe::outside([&] {
      while (stage.load() != 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    });
    EXPECT_EQ(stage.load(), 1) << "no large sweep came";
    s[2] = c.write(rt_self(), s);
    stage = 2;
    probe::outside([&] { collector.join(); });
    rt::before_large_sweep(nullptr, nullptr);
    EXPECT_EQ(rt::verify_reachable(s[2], starts_object), "");
    rt::collect_minor();  // reads the logged objects again
    rt_collect();
    EXPECT_EQ(rt::verify_reachable(s[2], starts_object), "");
  }
}

// A dead object of a block not yet swept is not an allocated object any
// more: the heap says so at once, as it did when collections swept in
// their pause.
TEST(LazySweep, ADeadObjectIsGoneBeforeItsBlockIsSwept) {
  for (bool minor : {true, false}) {
    SCOPED_TRACE(minor ? "minor collection" : "major collection");
    uintptr_t hidden = 0;
    probe::Refs keep(1);
    apart([&](rt_regs *R) {
      keep[0] = quon_mk_int(1);  // a live neighbour: the block is not empty
      hidden = reinterpret_cast<uintptr_t>(rt_obj_of(quon_mk_int(2))) ^ kHide;
    });
    if (minor) rt::collect_minor(); else rt_collect();
    EXPECT_EQ(rt_heap_object_start(reinterpret_cast<void *>(hidden ^ kHide)), nullptr);
    EXPECT_TRUE(starts_object(rt_obj_of(keep[0])));
  }
}

// A minor collection reads only the pages of the large runs handed out
// since the last collection, every other large object being old: it
// frees the young ones that died there (nothing is found at them after),
// keeps the old and the live young ones, and counts the live bytes a major
// collection counts when it reads every page.  Among the runs, a thread's
// page buffer whose rest went back as the thread left, where the next
// thread's objects may then lie.
TEST(LazySweep, AMinorCollectionFreesTheYoungLargeObjectsThatDied) {
  constexpr size_t kSmall = 12 << 10, kBig = 160 << 10;  // in a page buffer; a run of its own
  rt_collect();
  probe::Refs keep(4);
  uintptr_t dead[3];
  auto hidden = [](rt_word a) { return reinterpret_cast<uintptr_t>(rt_obj_of(a)) ^ kHide; };
  apart([&](rt_regs *R) { keep[0] = rt_newByteArray(R, kBig, 0, 0, 0, 0); });
  rt::collect_minor();  // keep[0] is old from here on
  apart([&](rt_regs *R) {
    keep[1] = rt_newByteArray(R, kSmall, 0, 0, 0, 0);
    dead[0] = hidden(rt_newByteArray(R, kSmall, 0, 0, 0, 0));
  });
  apart([&](rt_regs *R) {
    keep[2] = rt_newByteArray(R, kBig, 0, 0, 0, 0);
    dead[1] = hidden(rt_newByteArray(R, kBig, 0, 0, 0, 0));
    keep[3] = rt_newByteArray(R, kSmall, 0, 0, 0, 0);
    dead[2] = hidden(rt_newByteArray(R, kSmall, 0, 0, 0, 0));
  });
  rt::collect_minor();
  for (uintptr_t d : dead) EXPECT_EQ(rt_heap_object_start(reinterpret_cast<void *>(d ^ kHide)), nullptr);
  for (rt_word k : keep) EXPECT_TRUE(starts_object(rt_obj_of(k)));
  rt_heap_stats_t minor, major;
  rt_heap_stats(&minor);
  rt_collect();
  rt_heap_stats(&major);
  for (rt_word k : keep) EXPECT_TRUE(starts_object(rt_obj_of(k)));
  // The stress setting chooses the kind of each collection itself.
  if (!probe::stressed()) EXPECT_EQ(minor.live_bytes, major.live_bytes);
}

// The live bytes a collection found count at once, whatever is swept yet:
// the statistics and the trigger of the next major collection read them.
TEST(LazySweep, WhatACollectionKeepsCountsBeforeItsBlocksAreSwept) {
  // 2^21 cells and boxes, 128 MiB; in the stress setting, whose
  // collections every thousand allocations check the whole heap, 3 MiB.
  const size_t kCells = probe::stressed() ? 50000 : size_t{2} << 20;
  rt_collect();
  rt_heap_stats_t base;
  rt_heap_stats(&base);
  probe::Refs list(1);
  apart([&](rt_regs *) {
    rt_word l = quon_nil();
    for (size_t k = 0; k < kCells; k++) l = quon_cons(quon_mk_int(static_cast<int64_t>(k)), l);
    list[0] = l;
  });
  const size_t bytes = kCells * 64;
  rt_collect();
  rt_heap_stats_t held;
  rt_heap_stats(&held);
  EXPECT_GE(held.live_bytes, base.live_bytes + bytes * 9 / 10);
  EXPECT_LE(held.live_bytes, base.live_bytes + bytes * 3 / 2);
  list[0] = 0;
  rt_collect();
  rt_heap_stats_t dropped;
  rt_heap_stats(&dropped);
  EXPECT_LT(dropped.live_bytes, base.live_bytes + bytes / 10);
  // The stress setting chooses the kind of each collection itself.
  if (probe::stressed()) return;
  // 48 MiB more than the last major collection found (the least growth
  // that calls for a major one is 32 MiB): by the first collection that
  // comes by itself once it is built, a major one has come (as the nursery
  // follows the rate of allocation, collections may come while it is
  // built, a major one among them).
  apart([&](rt_regs *) {
    rt_word l = quon_nil();
    for (size_t k = 0; k < kCells * 3 / 8; k++) l = quon_cons(quon_mk_int(static_cast<int64_t>(k)), l);
    list[0] = l;
  });
  rt::collect_minor();
  rt_heap_stats_t before, after;
  rt_heap_stats(&before);
  apart([&](rt_regs *) {
    for (rt_heap_stats_t now = before; now.collections == before.collections; rt_heap_stats(&now)) churn(1 << 20);
  });
  rt_heap_stats(&after);
  EXPECT_GE(after.major_collections, dropped.major_collections + 1)
      << "the heap held " << before.live_bytes << " bytes against " << dropped.live_bytes
      << " at the last major collection; " << after.collections - dropped.collections << " collections came";
  list[0] = 0;
  rt_collect();
}

// Threads that sweep while others collect, look objects up and write
// through barriers: every collection finds a heap whose blocks were each
// swept once, by the marks of their own collection.
TEST(LazySweep, SweepersAllocatorsAndCollectionsTogether) {
  probe::Refs shared(64);
  std::atomic<bool> stop{false};
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back([&, t] {
      rt_regs *R = rt_self();
      rt_word v = rt_newMutVar(R, quon_nil(), 0, 0, 0, 0);
      std::atomic_ref<rt_word>(shared[static_cast<size_t>(t)]).store(v);
      for (long n = 0; !stop.load(std::memory_order_relaxed); n++) {
        rt_word c = quon_cons(quon_mk_int(n), quon_nil());
        if ((n & 255) == 0) call(R, "writeMutVar#", v, c);
        // Slots 4 + 15t to 18 + 15t are this thread's.
        if ((n & 1023) == 0) std::atomic_ref<rt_word>(shared[static_cast<size_t>(4 + 15 * t + (n >> 10) % 15)]).store(c);
      }
    });
  for (probe::Rounds round(200, 5); round.next();) {
    if (round.done() % 4 == 3) rt_collect(); else rt::collect_minor();
    for (size_t k = 0; k < 64; k++) {
      rt_word w = std::atomic_ref<rt_word>(shared[k]).load();
      if (w) ASSERT_TRUE(starts_object(rt_obj_of(w))) << "slot " << k;
    }
  }
  stop = true;
  probe::outside([&] { for (auto &t : ts) t.join(); });
  for (size_t k = 0; k < 4; k++) {
    rt_word c = call(rt_self(), "readMutVar#", shared[k]);
    EXPECT_EQ(rt::verify_reachable(c, starts_object), "");
  }
}

// Sweeping ahead: the blocks a collection leaves are swept by the
// collector's sweepers once the world runs again, with no thread
// allocating, so that the next collection's asking thread and pause find
// nothing left.  Indexes of rt::sweep_counts.
enum { kByAllocation, kByDemand, kByAsking, kByPause, kByAhead };
struct Counts {
  uint64_t by[6];
  Counts() { rt::sweep_counts(by); }
};

// Cells kept in a list, each beside one dropped: blocks whose sweep has
// live and dead objects to tell apart, a few thousand of them.
void list_with_holes(probe::Refs &list, size_t cells) {
  apart([&](rt_regs *) {
    rt_word l = quon_nil();
    for (size_t k = 0; k < cells; k++) {
      quon_cons(quon_mk_int(-1), quon_nil());
      l = quon_cons(quon_mk_int(static_cast<int64_t>(k)), l);
    }
    list[0] = l;
  });
}

TEST(SweepAhead, TheBlocksACollectionLeavesAreSweptWithNoThreadAllocating) {
  probe::Refs list(1);
  list_with_holes(list, static_cast<size_t>(probe::scaled(1 << 20, 20)));
  rt_collect();
  Counts left;
  rt_collect();  // a major one: every block it keeps is pending
  // The sweepers run at a low priority: on a loaded machine they may need
  // a while, so the test waits until they stop making progress.
  Counts swept;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (uint64_t last = UINT64_MAX, quiet = 0; quiet < 20 && std::chrono::steady_clock::now() < deadline;) {
    probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    swept = Counts();
    quiet = swept.by[kByAhead] == last ? quiet + 1 : 0;
    last = swept.by[kByAhead];
  }
  EXPECT_GT(swept.by[kByAhead] - left.by[kByAhead], static_cast<uint64_t>(probe::scaled(1 << 20, 20)) * 96 / 32768 / 2)
      << "the sweepers swept too few of the blocks a 96-byte-per-cell list takes";
  rt_collect();
  Counts after;
  EXPECT_EQ(after.by[kByAsking], swept.by[kByAsking]) << "the asking thread found blocks left to sweep";
  EXPECT_EQ(after.by[kByPause], swept.by[kByPause]) << "the pause found blocks left to sweep";
  EXPECT_EQ(rt::verify_reachable(list[0], starts_object), "");
  list[0] = 0;
}

// The empty blocks a collection leaves are given back to the OS as the
// sweepers find them, beyond the few the heap keeps for the coming cycles:
// after a burst of 256 MiB has died, the process's resident memory falls
// back near where it was before the burst with no further collection and
// no thread allocating (until the next collection it would stay at the
// burst's size).  Nothing here may sweep (a thread that allocates or asks
// for the heap's figures sweeps what is left itself, and keeps it).
TEST(SweepAhead, EmptyBlocksGoBackToTheOSAsTheSweepersFindThem) {
  if (probe::sanitized() || probe::stressed()) GTEST_SKIP() << "the checkers' own memory, and collections by count";
  constexpr size_t kMiB = size_t{1} << 20;
  rt_collect();
  const size_t before = resident_bytes();
  probe::Refs burst(1);
  apart([&](rt_regs *) {
    rt_word l = quon_nil();
    for (long k = 0; k < (256 << 20) / 48; k++) l = quon_cons(quon_mk_int(k), l);
    burst[0] = l;
  });
  rt_collect();  // old
  const size_t peak = resident_bytes();
  ASSERT_GT(peak, before + 200 * kMiB) << "what the burst built";
  burst[0] = 0;
  rt_collect();  // everything the burst built is dead: its blocks are left to sweep
  size_t now = peak;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  probe::outside([&] {
    while ((now = resident_bytes()) > before + 96 * kMiB && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EXPECT_LE(now, before + 96 * kMiB) << "resident after the burst died, from " << (peak - before) / kMiB
                                     << " MiB above where it started";
  RecordProperty("resident_MiB_before_peak_after",
                 std::to_string(before / kMiB) + " " + std::to_string(peak / kMiB) + " " + std::to_string(now / kMiB));
}

// Holds the sweepers halfway through a block of the pending sweep a
// collection of a heap with holes left, and runs `act` (which must wait
// for them) on this thread while another releases them after a moment:
// what act did before the release is returned as true ("it did not
// wait").  Without sweepers in time (a loaded machine), act runs unheld.
//
// The hold takes the sweepers of every collection from the next one on,
// which must be the one asked for here: meanwhile the stress setting's
// collections are off (the heap is still checked after each), and a
// marking one of them left open is finished first, or the collection asked
// for would finish it, with the sweepers of that finish held, and then
// wait for them for ever.  Should a collection still wait for them before
// act runs, the releaser lets them go at its deadline and the test fails.
template <class F>
bool ran_while_a_sweeper_held_a_block(F &&act, bool verify_after = probe::stressed()) {
  using Clock = std::chrono::steady_clock;
  rt_heap_set_stress(0, 1);
  rt_collect();
  enum { kCollecting, kWaiting, kActing };
  std::atomic<int> step{kCollecting};
  std::atomic<bool> acted{false}, early{false}, overdue{false};
  rt::hold_sweepers(true);
  std::thread releaser([&] {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (step.load() == kCollecting && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (step.load() == kCollecting) {
      overdue = true;
      rt::hold_sweepers(false);
      return;
    }
    while (step.load() != kActing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    early = acted.load();
    rt::hold_sweepers(false);
  });
  rt_collect();
  step = kWaiting;
  EXPECT_FALSE(overdue) << "the collection asked for waited 20 s for the sweepers the hold took";
  auto deadline = Clock::now() + std::chrono::seconds(30);
  probe::outside([&] {
    while (rt::sweepers_held() == 0 && !overdue && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  EXPECT_TRUE(overdue || rt::sweepers_held() > 0) << "no sweeper took a block within 30 s";
  step = kActing;
  act(acted);
  probe::outside([&] { releaser.join(); });
  rt_heap_set_stress(probe::stress_every(), verify_after);
  return early.load();
}

// A collection that comes while a sweeper holds a block half swept waits
// for it; marked over, or listed by the pause, that block would lose
// live objects (the heap check after the collection names them) or keep
// dead ones.
TEST(SweepAhead, ACollectionWaitsForTheBlocksTheSweepersHold) {
  probe::Refs list(1);
  const size_t cells = static_cast<size_t>(probe::scaled(1 << 19, 20));
  list_with_holes(list, cells);
  const uint64_t every = probe::stress_every();
  rt_heap_set_stress(every, 1);
  for (bool minor : {true, false}) {
    SCOPED_TRACE(minor ? "minor collection" : "major collection");
    EXPECT_FALSE(ran_while_a_sweeper_held_a_block(
        [&](std::atomic<bool> &acted) {
          if (minor) rt::collect_minor(); else rt_collect();
          acted = true;
        },
        true))
        << "the collection ended while a sweeper held a block";
    rt_collect();
  }
  rt_heap_set_stress(every, probe::stressed());
  EXPECT_EQ(rt::verify_reachable(list[0], starts_object), "");
  size_t n = 0;
  for (rt_word l = list[0]; rt_tag_bits(l) == 2; l = rt_field(l, 1)) n++;
  EXPECT_EQ(n, cells);
  list[0] = 0;
}

// A fork while a sweeper holds a block waits for it: the child, which has
// no sweepers, would find that block half swept for ever (its next
// collection would wait for it, or mark over it).  The child collects
// with the heap check, sweeps ahead with sweepers of its own, and walks
// the list.
TEST(SweepAhead, AForkWaitsForTheBlocksTheSweepersHold) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer does not follow a child of a multi-threaded fork that starts threads";
#endif
#endif
  probe::Refs list(1);
  const size_t cells = static_cast<size_t>(probe::scaled(1 << 19, 20));
  list_with_holes(list, cells);
  pid_t child = -1;
  EXPECT_FALSE(ran_while_a_sweeper_held_a_block([&](std::atomic<bool> &acted) {
    child = fork();
    acted = true;
    if (child != 0) return;
    alarm(60);  // the child of a fork that did not wait waits for ever
    rt_heap_set_stress(0, 1);
    Counts before;
    rt_collect();
    // Its own sweepers sweep what that collection left.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Counts().by[kByAhead] == before.by[kByAhead] && std::chrono::steady_clock::now() < until)
      probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    bool swept_ahead = Counts().by[kByAhead] != before.by[kByAhead];
    rt_collect();
    size_t n = 0;
    for (rt_word l = list[0]; rt_tag_bits(l) == 2; l = rt_field(l, 1)) n++;
    _exit(n != cells ? 3 : !swept_ahead ? 4 : 0);
  })) << "the fork went on while a sweeper held a block";
  ASSERT_GT(child, 0);
  int status = 0;
  probe::outside([&] { waitpid(child, &status, 0); });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "signal " + std::to_string(WTERMSIG(status)));
  list[0] = 0;
}

}  // namespace
