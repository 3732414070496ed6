// Exceptions and masking: catch#'s handler runs masked and the catch's
// state comes back; the masking entries restore the caller's state on
// return and on exception; an asynchronous exception waits for a masked
// region to end and interrupts a blocking operation in the interruptible
// state only.
#include <atomic>
#include <chrono>
#include <thread>

#include "support.h"
#include "quon/rt/heap.h"
#include "quon/rt/threads.h"

using namespace th;

namespace {

// Runs f in masking state m (through the entry for m).
rt_word in_state(rt_regs *R, rt_word m, Fn f) {
  switch (m) {
    case RT_UNMASKED: return unmask(R, f);
    case RT_MASKED_INTERRUPTIBLE: return mask(R, f);
    default: return mask_u(R, f);
  }
}

}  // namespace

TEST(Masking, EntriesSetAndRestoreTheState) {
  rt_regs *R = rt_self();
  const rt_word states[] = {RT_UNMASKED, RT_MASKED_INTERRUPTIBLE, RT_MASKED_UNINTERRUPTIBLE};
  for (rt_word outer : states)
    for (rt_word inner : states) {
      rt_word seen = 99, after = 99, after_raise = 99;
      long raised = -1;
      in_state(R, outer, [&](rt_regs *R) {
        in_state(R, inner, [&](rt_regs *R) { seen = masking(R); return 0; });
        after = masking(R);
        auto e = probe::escaped(R, [&] {
          in_state(R, inner, [](rt_regs *R) { return rt_raise_(R, probe::exception(R, 3), 0, 0, 0, 0); });
        });
        raised = e ? probe::exception_id(*e) : -1;
        after_raise = masking(R);
        return 0;
      });
      EXPECT_EQ(seen, inner) << outer << "/" << inner;
      EXPECT_EQ(after, outer) << outer << "/" << inner;
      EXPECT_EQ(raised, 3);
      EXPECT_EQ(after_raise, outer) << outer << "/" << inner;
    }
  EXPECT_EQ(masking(R), (rt_word)RT_UNMASKED);
}

TEST(Masking, ResultsPassThrough) {
  rt_regs *R = rt_self();
  rt_word v = boxed(4);
  EXPECT_EQ(mask(R, [&](rt_regs *R) { R->ret[1] = 77; return v; }), v);
  EXPECT_EQ(R->ret[1], 77u);
}

// Row: state the catch runs in -> state of the handler, and after it.
TEST(Catch, HandlerRunsMaskedAndTheStateComesBack) {
  rt_regs *R = rt_self();
  struct Row {
    rt_word outer, in_handler;
  } rows[] = {{RT_UNMASKED, RT_MASKED_INTERRUPTIBLE},
              {RT_MASKED_INTERRUPTIBLE, RT_MASKED_INTERRUPTIBLE},
              {RT_MASKED_UNINTERRUPTIBLE, RT_MASKED_UNINTERRUPTIBLE}};
  for (const Row &row : rows) {
    rt_word in_handler = 99, after = 99, caught = 0, result = 0;
    in_state(R, row.outer, [&](rt_regs *R) {
      rt_word a = act(R, [](rt_regs *R) -> rt_word {
        mask_u(R, [](rt_regs *R) { return rt_raiseIO(R, probe::exception(R, 9), 0, 0, 0, 0); });
        return 0;
      });
      rt_word h = handler(R, [&](rt_regs *R, rt_word e) {
        in_handler = masking(R);
        caught = e;
        return boxed(1);
      });
      result = rt_catch_(R, a, h, 0, 0, 0);
      after = masking(R);
      return 0;
    });
    EXPECT_EQ(probe::exception_id(caught), 9);
    EXPECT_EQ(unboxed(result), 1);
    EXPECT_EQ(in_handler, row.in_handler) << row.outer;
    EXPECT_EQ(after, row.outer) << row.outer;
  }
}

TEST(Catch, ActionResultsAndUncaughtPaths) {
  rt_regs *R = rt_self();
  rt_word v = boxed(5);
  rt_word h = handler(R, [](rt_regs *, rt_word) -> rt_word { ADD_FAILURE() << "handler ran"; return 0; });
  EXPECT_EQ(rt_catch_(R, act(R, [&](rt_regs *) { return v; }), h, 0, 0, 0), v);
  // An exception raised by the handler leaves the catch, state restored.
  rt_word rethrow = handler(R, [](rt_regs *R, rt_word e) { return rt_raise_(R, e, 0, 0, 0, 0); });
  EXPECT_RAISES_PROBE(R, rt_catch_(R, act(R, [](rt_regs *R) -> rt_word {
                                       return rt_raise_(R, probe::exception(R, 4), 0, 0, 0, 0);
                                     }), rethrow, 0, 0, 0), 4);
  EXPECT_EQ(masking(R), (rt_word)RT_UNMASKED);
  // A pure raise# inside a suspended computation poisons it, unlike a kill.
  EXPECT_RAISES_PROBE(R, rt_eval(R, probe::failing(R, 6)), 6);
}

// A thread in a masked region is not interrupted at its safe points; the
// kill lands when the region ends, and killThread# returns only then.
TEST(Kill, MaskedRegionSurvivesUntilUnmask) {
  rt_regs *R = rt_self();
  std::atomic<int> stage{0};
  std::atomic<bool> ran_after_region{false}, kill_returned{false};
  rt_word id = probe::function(R, "p", [](rt_regs *, const rt_word *a) { return a[0]; });
  rt_word victim = fork(R, [&](rt_regs *R) {
    mask(R, [&](rt_regs *R) {
      stage = 1;
      while (stage.load() < 2) rt_heap_safepoint(R), sched_yield();  // the killer is in killThread#
      for (int i = 0; i < 2000; i++) {           // safe points that must not deliver
        rt_word v = boxed(i);
        rt_apply(R, id, 1, &v);
        rt_yield(R, 0, 0, 0, 0, 0);
      }
      EXPECT_FALSE(kill_returned.load());
      stage = 3;
      return 0;
    });
    ran_after_region = true;
    return 0;
  });
  while (stage.load() < 1) rt_heap_safepoint(R), sched_yield();
  rt_word killer = fork(R, [&](rt_regs *R) {
    stage = 2;
    kill(R, victim);
    kill_returned = true;
    return 0;
  });
  join(R, victim);
  join(R, killer);
  EXPECT_EQ(stage.load(), 3);
  EXPECT_FALSE(ran_after_region.load());
  EXPECT_TRUE(kill_returned.load());
  EXPECT_EQ(status(R, victim), (rt_word)RT_THREAD_DIED);
}

// A loop that only allocates (no application, no evaluation: boxes made
// by the inline fast path) takes the kill at the slow path of allocation,
// which it reaches at least once per block: the kill returns within
// milliseconds.  A loop that never took it would run on until the test
// gives up waiting and tells it to stop.
namespace {
const rt_info box_info = {nullptr, "quon-test:Box", nullptr, 0, 1, RT_CON, 1, 0, 0, 0};
}
TEST(Kill, ALoopThatOnlyAllocatesIsInterruptedAtItsSlowPath) {
  rt_regs *R = rt_self();
  std::atomic<bool> looping{false}, give_up{false}, killed{false};
  rt_word victim = fork(R, [&](rt_regs *R) {
    looping = true;
    for (rt_word n = 0; !give_up.load(std::memory_order_relaxed); n++) {
      rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
      o->info = RT_DESC(box_info);
      o->ccs = RT_CCS_DONT_CARE;
      o->p[0] = n;
    }
    return rt_word{0};
  });
  while (!looping.load()) rt_heap_safepoint(R), sched_yield();
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration took{};
  std::thread killer([&] {
    kill(rt_self(), victim);
    took = std::chrono::steady_clock::now() - start;
    killed = true;
  });
  probe::outside([&] {
    while (!killed.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    give_up = true;
    killer.join();
  });
  join(R, victim);
  EXPECT_EQ(status(R, victim), static_cast<rt_word>(RT_THREAD_DIED)) << "the loop was never interrupted";
  const double ms = std::chrono::duration<double, std::milli>(took).count();
  RecordProperty("kill_ms", std::to_string(ms));
  EXPECT_LT(ms, 5000);
}

// Blocked in a take: masked interruptibly, the kill gets through; masked
// uninterruptibly, the take completes and the kill lands at the unmask.
TEST(Kill, BlockingOperationsAndTheMaskingState) {
  rt_regs *R = rt_self();
  for (rt_word m : {RT_MASKED_INTERRUPTIBLE, RT_MASKED_UNINTERRUPTIBLE}) {
    rt_word box = new_mvar(R);
    std::atomic<long> got{-1};
    std::atomic<rt_word> caught_in{99};
    rt_word victim = fork(R, [&, m](rt_regs *R) {
      rt_word h = handler(R, [&](rt_regs *R, rt_word e) {
        caught_in = masking(R);
        EXPECT_EQ(rt_obj_of(e), &rt_exc_thread_killed);
        return 0;
      });
      return rt_catch_(R, act(R, [&, m](rt_regs *R) {
                         return in_state(R, m, [&](rt_regs *R) { got = unboxed(take(R, box)); return 0; });
                       }), h, 0, 0, 0);
    });
    await_status(R, victim, RT_THREAD_BLOCKED_MVAR);
    std::atomic<bool> killed{false};
    rt_word killer = fork(R, [&](rt_regs *R) { kill(R, victim); killed = true; return 0; });
    if (m == RT_MASKED_UNINTERRUPTIBLE) {
      await_status(R, killer, RT_THREAD_BLOCKED_THROWTO);
      EXPECT_EQ(status(R, victim), (rt_word)RT_THREAD_BLOCKED_MVAR);
      put(R, box, boxed(42));
    }
    join(R, victim);
    join(R, killer);
    EXPECT_TRUE(killed.load());
    EXPECT_EQ(got.load(), m == RT_MASKED_UNINTERRUPTIBLE ? 42 : -1) << m;
    EXPECT_EQ(caught_in.load(), (rt_word)RT_MASKED_INTERRUPTIBLE) << m;
    EXPECT_EQ(status(R, victim), (rt_word)RT_THREAD_FINISHED);
  }
}

TEST(Kill, SelfAndEndedThreads) {
  rt_regs *R = rt_self();
  // Thrown to itself, the exception is raised at once, even masked.
  EXPECT_RAISES_PROBE(R, mask_u(R, [](rt_regs *R) {
                        kill(R, R->cur_thread, probe::exception(R, 12));
                        ADD_FAILURE() << "kill of the calling thread returned";
                        return 0;
                      }), 12);
  rt_word done = fork(R, [](rt_regs *) { return 0; });
  join(R, done);
  kill(R, done);  // returns at once
  EXPECT_EQ(status(R, done), (rt_word)RT_THREAD_FINISHED);
}

// Thread A claims a computation and blocks inside it; B waits for A's
// claim.  Killing B takes it out of its wait; killing A reverts the
// computation to unevaluated, and the next waiter computes it again.
TEST(Kill, WaitingOnAClaimedComputation) {
  rt_regs *R = rt_self();
  rt_word box = new_mvar(R);
  std::atomic<int> runs{0};
  rt_word code = probe::function(R, "w", [&, box](rt_regs *R, const rt_word *) {
    runs++;
    return take(R, box);
  });
  rt_word w0 = 0;
  rt_word thunk = rt_ap_thunk(R, code, &w0, 1);
  std::atomic<long> b_got{-1}, c_got{-1};
  rt_word a = fork(R, [&](rt_regs *R) { rt_eval(R, thunk); return 0; });
  await_status(R, a, RT_THREAD_BLOCKED_MVAR);
  rt_word b = fork(R, [&](rt_regs *R) { b_got = unboxed(rt_eval(R, thunk)); return 0; });
  rt_word c = fork(R, [&](rt_regs *R) { c_got = unboxed(rt_eval(R, thunk)); return 0; });
  await_status(R, b, RT_THREAD_BLOCKED_BLACKHOLE);
  await_status(R, c, RT_THREAD_BLOCKED_BLACKHOLE);
  kill(R, b);
  join(R, b);
  EXPECT_EQ(status(R, b), (rt_word)RT_THREAD_DIED);
  kill(R, a);
  join(R, a);
  // c now owns the computation and waits in the take.
  await_status(R, c, RT_THREAD_BLOCKED_MVAR);
  put(R, box, boxed(31));
  join(R, c);
  EXPECT_EQ(c_got.load(), 31);
  EXPECT_EQ(b_got.load(), -1);
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(unboxed(rt_eval(R, thunk)), 31);
}

// Two threads kill each other at the same moment: neither hangs, each
// either dies once or sees its own kill through, and at least one dies.
// Up to 2000 pairs, for at most a few seconds.
TEST(Kill, TwoThreadsKillEachOther) {
  rt_regs *R = rt_self();
  for (probe::Rounds round(scaled(2000), 5); round.next();) {
    const long i = round.done();
    std::atomic<rt_word> ids[2] = {0, 0};
    std::atomic<int> ready{0}, deaths[2] = {0, 0}, survived[2] = {0, 0};
    rt_word ts[2];
    for (int k = 0; k < 2; k++)
      ts[k] = fork(R, [&, k](rt_regs *R) {
        rt_word h = handler(R, [&, k](rt_regs *, rt_word) { deaths[k]++; return 0; });
        return rt_catch_(R, act(R, [&, k](rt_regs *R) {
                           ready++;
                           while (ready.load() < 2 || !ids[1 - k].load()) rt_heap_safepoint(R), sched_yield();
                           kill(R, ids[1 - k].load());
                           survived[k]++;
                           return 0;
                         }), h, 0, 0, 0);
      });
    ids[0] = ts[0];
    ids[1] = ts[1];
    join(R, ts[0]);
    join(R, ts[1]);
    for (int k = 0; k < 2; k++) ASSERT_EQ(deaths[k] + survived[k], 1) << i << "/" << k;
    ASSERT_GE(deaths[0] + deaths[1], 1) << i;
  }
}
