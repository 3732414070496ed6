// Blocked indefinitely, decided by reachability: a collection gives a
// forked thread the blocked-indefinitely exception of its wait when no
// other thread, root or pending finalizer reaches what it waits on, while
// the rest of the program keeps running; a wait on something another
// thread still holds goes on; holding the waiting thread's ThreadId# does
// not count; and nothing a stuck thread reaches is finalized under it.
//
// What a waiting thread waits on is made on that thread and never seen by
// this one, so no stale word of this thread's stack can keep it reachable;
// and no probe captures it (the test support keeps captures for good).
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support.h"
#include "quon/rt/heap.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"
#include "quon/rt/mvar.h"
#include "quon/rt/weak.h"

using namespace th;

namespace {

rt_word atomically(rt_regs *R, Fn body) { return rt_atomically(R, act(R, body), 0, 0, 0, 0); }

// Waits in retry until tv holds a nonzero Int.
rt_word await_nonzero(rt_regs *R, rt_word tv) {
  return atomically(R, [tv](rt_regs *R) {
    rt_word v = rt_readTVar(R, tv, 0, 0, 0, 0);
    if (unboxed(v) == 0) rt_retry(R, 0, 0, 0, 0, 0);
    return v;
  });
}

// What a waiting thread ended with: the exception it caught (a static
// object of the runtime here), or the value its wait gave it.
struct Outcome {
  std::atomic<rt_obj *> caught{nullptr};
  std::atomic<long> got{-1};
  bool decided() const { return caught.load() || got.load() >= 0; }
};

// Runs wait on a forked thread, recording its outcome.
rt_word waiting_thread(rt_regs *R, Outcome &out, std::function<rt_word(rt_regs *)> wait) {
  return fork(R, [&out, wait](rt_regs *R) {
    rt_word h = handler(R, [&out](rt_regs *, rt_word e) {
      out.caught = rt_obj_of(rt_exc_value(e));
      return rt_word{0};
    });
    return rt_catch_(R, act(R, [&out, wait](rt_regs *R) {
      out.got = unboxed(wait(R));
      return rt_word{0};
    }), h, 0, 0, 0);
  });
}

// Collects until the outcome is decided (false if it never is).
bool collect_until(const Outcome &out) {
  for (int k = 0; k < 400 && !out.decided(); k++) {
    rt_collect();
    if (!out.decided()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out.decided();
}

// Each wait that only what it waits on can end, on an object made by the
// waiting thread and dropped by everyone else.
struct Lonely {
  const char *name;
  rt_word status;
  rt_obj *exc;
  std::function<rt_word(rt_regs *)> wait;
};
const Lonely lonely_waits[] = {
    {"take", RT_THREAD_BLOCKED_MVAR, &rt_exc_blocked_mvar, [](rt_regs *R) { return take(R, new_mvar(R)); }},
    {"read", RT_THREAD_BLOCKED_MVAR, &rt_exc_blocked_mvar, [](rt_regs *R) { return read(R, new_mvar(R)); }},
    {"put on a full mailbox", RT_THREAD_BLOCKED_MVAR, &rt_exc_blocked_mvar,
     [](rt_regs *R) {
       rt_word m = new_mvar(R);
       put(R, m, boxed(1));
       put(R, m, boxed(2));
       return boxed(0);
     }},
    {"port", RT_THREAD_BLOCKED_IOPORT, &rt_exc_blocked_mvar,
     [](rt_regs *R) { return rt_readIOPort(R, rt_newIOPort(R, 0, 0, 0, 0, 0), 0, 0, 0, 0); }},
    {"retry on two variables", RT_THREAD_BLOCKED_STM, &rt_exc_blocked_stm,
     [](rt_regs *R) {
       // The transaction is a partial application holding the variables in
       // the heap (a probe's captures are kept for good).
       rt_word body = probe::function(R, "ppv", [](rt_regs *R, const rt_word *v) {
         if (unboxed(rt_readTVar(R, v[0], 0, 0, 0, 0)) + unboxed(rt_readTVar(R, v[1], 0, 0, 0, 0)) == 0)
           rt_retry(R, 0, 0, 0, 0, 0);
         return boxed(1);
       });
       rt_word vars[2] = {rt_newTVar(R, boxed(0), 0, 0, 0, 0), rt_newTVar(R, boxed(0), 0, 0, 0, 0)};
       return rt_atomically(R, rt_apply(R, body, 2, vars), 0, 0, 0, 0);
     }},
    {"retry having read nothing", RT_THREAD_BLOCKED_STM, &rt_exc_blocked_stm,
     [](rt_regs *R) { return atomically(R, [](rt_regs *R) { return rt_retry(R, 0, 0, 0, 0, 0); }); }},
};

}  // namespace

// This thread runs all along, so not every thread is blocked: only the
// collection can tell that nothing reaches the wait.
TEST(Reachability, AWaitNothingElseReachesEndsAtTheNextCollection) {
  rt_regs *R = rt_self();
  for (const Lonely &c : lonely_waits) {
    SCOPED_TRACE(c.name);
    Outcome out;
    rt_word t = waiting_thread(R, out, c.wait);
    await_status(R, t, c.status);
    ASSERT_TRUE(collect_until(out));
    EXPECT_EQ(out.caught.load(), c.exc);
    EXPECT_EQ(out.got.load(), -1);
    join(R, t);
    EXPECT_EQ(status(R, t), (rt_word)RT_THREAD_FINISHED);
  }
}

// A thread that still runs holds the mailbox or the variable: collections
// leave the wait alone, and the holder ends it.
TEST(Reachability, AWaitARunningThreadReachesGoesOn) {
  rt_regs *R = rt_self();
  struct Held {
    const char *name;
    rt_word status;
    rt_word (*make)(rt_regs *);
    rt_word (*wait)(rt_regs *, rt_word);
    void (*serve)(rt_regs *, rt_word);
  } cases[] = {
      {"mailbox", RT_THREAD_BLOCKED_MVAR, [](rt_regs *R) { return new_mvar(R); },
       [](rt_regs *R, rt_word m) { return take(R, m); }, [](rt_regs *R, rt_word m) { put(R, m, boxed(42)); }},
      {"variable", RT_THREAD_BLOCKED_STM, [](rt_regs *R) { return rt_newTVar(R, boxed(0), 0, 0, 0, 0); },
       await_nonzero,
       [](rt_regs *R, rt_word tv) {
         atomically(R, [tv](rt_regs *R) { return rt_writeTVar(R, tv, boxed(42), 0, 0, 0); });
       }},
  };
  for (const Held &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out;
    std::atomic<rt_word> waiter{0};
    std::atomic<bool> stop{false};
    rt_word holder = fork(R, [&](rt_regs *R) {
      volatile rt_word obj = c.make(R);  // on this running thread's stack throughout
      rt_word o = obj;
      waiter = waiting_thread(R, out, [&c, o](rt_regs *R) { return c.wait(R, o); });
      while (!stop.load()) {
        rt_heap_safepoint(R);
        sched_yield();
      }
      c.serve(R, obj);
      return rt_word{0};
    });
    while (!waiter.load()) sched_yield();
    await_status(R, waiter.load(), c.status);
    for (int k = 0; k < 5; k++) {
      rt_collect();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(out.decided());
    EXPECT_EQ(status(R, waiter.load()), c.status);
    stop = true;
    join(R, waiter.load());
    join(R, holder);
    EXPECT_EQ(out.got.load(), 42);
    EXPECT_EQ(out.caught.load(), nullptr);
  }
}

// A ThreadId# lets its holder kill the thread or ask after it, never serve
// its wait: a running thread holding it does not keep the wait going, and
// the ThreadId# still works after.
TEST(Reachability, HoldingTheThreadIdDoesNotKeepTheWait) {
  rt_regs *R = rt_self();
  Outcome out;
  std::atomic<bool> stop{false};
  std::atomic<rt_word> seen{0};
  rt_word holder = fork(R, [&](rt_regs *R) {
    volatile rt_word t = waiting_thread(R, out, lonely_waits[0].wait);
    seen = t;
    while (!stop.load()) {
      rt_heap_safepoint(R);
      sched_yield();
    }
    kill(R, t);  // ended: returns at once
    seen = status(R, t) + 100;
    return rt_word{0};
  });
  while (!seen.load()) sched_yield();
  await_status(R, seen.load(), RT_THREAD_BLOCKED_MVAR);
  ASSERT_TRUE(collect_until(out));
  EXPECT_EQ(out.caught.load(), &rt_exc_blocked_mvar);
  join(R, seen.load());
  stop = true;
  join(R, holder);
  EXPECT_EQ(seen.load(), (rt_word)RT_THREAD_FINISHED + 100);
}

// The one reference to the mailbox is a finalizer's, whose key dies in the
// same collection: the finalizer is kept to run, so the wait goes on and
// the finalizer ends it.  The finalizer is a partial application holding
// the mailbox in the heap.
TEST(Reachability, AFinalizerThatWillServeKeepsTheWait) {
  rt_regs *R = rt_self();
  Outcome out;
  rt_word put_fn = probe::function(R, "pv", [](rt_regs *R, const rt_word *a) {
    put(R, a[0], boxed(7));
    return rt_word{0};
  });
  rt_word t = waiting_thread(R, out, [put_fn](rt_regs *R) {
    rt_word m = new_mvar(R);
    rt_word fin = rt_apply(R, put_fn, 1, &m);
    rt_mkWeak(R, new_mvar(R), boxed(0), fin, 0, 0);  // its key is dropped at once
    return take(R, m);
  });
  await_status(R, t, RT_THREAD_BLOCKED_MVAR);
  ASSERT_TRUE(collect_until(out));
  EXPECT_EQ(out.got.load(), 7);
  EXPECT_EQ(out.caught.load(), nullptr);
  join(R, t);
}

// The waiting thread holds the key of a weak pointer with a C finalizer,
// and uses it after its wait ends in the exception: the key is kept with
// the stuck thread, so the pointer stays alive; once the thread has ended
// it dies and the finalizer runs, once.
std::atomic<int> key_finalized{0};
TEST(Reachability, WhatAStuckThreadReachesIsNotFinalized) {
  rt_regs *R = rt_self();
  key_finalized = 0;
  std::atomic<int> alive_after{-1};
  rt_word t = fork(R, [&](rt_regs *R) {
    volatile rt_word key = new_mvar(R);
    volatile rt_word weak = rt_mkWeakNoFinalizer(R, key, boxed(0), 0, 0, 0);
    rt_addCFinalizerToWeak(R, reinterpret_cast<rt_word>(+[](void *) { key_finalized++; }), 0, 0, 0, weak);
    rt_word h = handler(R, [&](rt_regs *R, rt_word) {
      alive_after = static_cast<int>(rt_deRefWeak(R, weak, 0, 0, 0, 0)) * 10 +
                    (R->ret[1] != 0 && key != 0);
      return rt_word{0};
    });
    return rt_catch_(R, act(R, [](rt_regs *R) { return take(R, new_mvar(R)); }), h, 0, 0, 0);
  });
  await_status(R, t, RT_THREAD_BLOCKED_MVAR);
  for (int k = 0; k < 400 && alive_after.load() < 0; k++) {
    rt_collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(alive_after.load(), 11);
  join(R, t);
  for (int k = 0; k < 400 && key_finalized.load() == 0; k++) {
    rt_collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(key_finalized.load(), 1);
}
