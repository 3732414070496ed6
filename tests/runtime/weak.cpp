// Weak pointers: the value and the finalizer live while the key does and
// no longer; finalizers run once; finalizeWeak# hands the finalizer back.
#include <sched.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"
#include "quon/rt/weak.h"

namespace {

const rt_info box_info = {nullptr, "quon-test:Weak.Box", nullptr, 1, 0, RT_CON, 1, 0, 0, 0};
rt_word box(rt_regs *R, rt_word field) { return rt_con(R, &box_info, &field, 1); }

rt_word mk_weak(rt_regs *R, rt_word key, rt_word value, rt_word fin) {
  return fin ? rt_mkWeak(R, key, value, fin, 0, 0) : rt_mkWeakNoFinalizer(R, key, value, 0, 0, 0);
}
// deRefWeak#: 1 and the value, or 0.
bool deref(rt_regs *R, rt_word w, rt_word *value) {
  rt_word alive = rt_deRefWeak(R, w, 0, 0, 0, 0);
  *value = R->ret[1];
  return alive == 1;
}
// A finalizer action counting its runs.
rt_word counting(rt_regs *R, std::atomic<int> &runs) {
  return probe::function(R, "v", [&runs](rt_regs *, const rt_word *) {
    runs++;
    return rt_word{0};
  });
}
// Builds on a thread of its own, so that nothing on this thread's stack
// can keep what it made alive.
template <class F>
void elsewhere(F f) {
  probe::on_small_stack(1 << 20, [&] { f(rt_self()); });
}
// Collects until `done` holds, giving up after 400 rounds and 30 s: a
// finalizer that is never run fails the test then, while a slow machine
// (the sanitizers with a collection every few allocations run a hundred
// thousand finalizers in seconds) has the time it needs.
bool eventually(const std::function<bool()> &done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int k = 0; k < 400 || std::chrono::steady_clock::now() < until; k++) {
    rt_collect();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Weak, ALiveKeyKeepsTheValue) {
  rt_regs *R = rt_self();
  probe::Refs keep(2);
  keep[0] = box(R, 0);
  elsewhere([&](rt_regs *R) { keep[1] = mk_weak(R, keep[0], box(R, box(R, 0)), 0); });
  for (int k = 0; k < 3; k++) rt_collect();
  rt_word v;
  ASSERT_TRUE(deref(R, keep[1], &v));
  EXPECT_EQ(rt_info_ref(v), &box_info);  // the value is intact
  EXPECT_EQ(rt_info_ref(rt_field(v, 0)), &box_info);
}

TEST(Weak, ADeadKeyKillsTheWeakPointerAndRunsItsFinalizerOnce) {
  rt_regs *R = rt_self();
  std::atomic<int> runs{0};
  probe::Refs keep(2);
  keep[1] = counting(R, runs);
  for (bool self_referring : {false, true}) {
    runs = 0;
    elsewhere([&](rt_regs *R) {
      rt_word key = box(R, 0);
      // A value that refers to its own key must not keep the key alive.
      rt_word value = self_referring ? box(R, key) : box(R, 0);
      keep[0] = mk_weak(R, key, value, keep[1]);
    });
    ASSERT_TRUE(eventually([&] { return runs.load() == 1; })) << "self-referring: " << self_referring;
    rt_word v;
    EXPECT_FALSE(deref(R, keep[0], &v));
    for (int k = 0; k < 3; k++) rt_collect();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runs.load(), 1);
  }
}

// The key and a value that refers to it, made where nothing else holds
// them once this returns (out of line, so that no caller's frame does).
__attribute__((noinline)) rt_word weak_to_itself(rt_regs *R) {
  rt_word key = box(R, 0);
  return mk_weak(R, key, quon_cons(key, quon_nil()), 0);
}

// mkWeakNoFinalizer# k (k : []) keeps nothing, whichever thread makes it
// and whenever: on the thread that started the runtime as on another, with
// the first allocations after a collection (a fresh allocation buffer)
// as with later ones.
TEST(Weak, AValueReferringToItsKeyKeepsNothingOnAnyThread) {
  probe::Refs w(1);
  for (bool here : {true, false})
    for (bool after_collection : {false, true}) {
      if (after_collection) rt_collect();
      if (here)
        w[0] = weak_to_itself(rt_self());
      else
        elsewhere([&](rt_regs *R) { w[0] = weak_to_itself(R); });
      for (int k = 0; k < 3; k++) rt_collect();
      rt_word v;
      EXPECT_FALSE(deref(rt_self(), w[0], &v)) << (here ? "this thread" : "another thread")
                                               << (after_collection ? ", right after a collection" : "");
    }
}

// A chain of weak pointers whose values each hold the next one's key, and
// only the first key held from elsewhere: every value whose key lives is
// kept, however long the chain (the collector asks for the values of live
// keys again until nothing new is marked); once the first key goes, all of
// them die.  Read on threads of their own, whose register tables (where
// deRefWeak# leaves the value) go with them.
TEST(Weak, ChainsKeepEveryValueWhoseKeyLives) {
  for (int n : {2, 3, 10, 300}) {
    probe::Refs keep(n + 1);  // the first key, then the weak pointers in chain order
    elsewhere([&](rt_regs *R) {
      rt_word key = box(R, 0);
      keep[0] = key;
      for (int k = 1; k <= n; k++) {
        rt_word next = box(R, static_cast<rt_word>(k));
        keep[k] = mk_weak(R, key, box(R, next), 0);
        key = next;
      }
    });
    for (int k = 0; k < 3; k++) rt_collect();
    elsewhere([&](rt_regs *R) {
      for (int k = 1; k <= n; k++) {
        rt_word v;
        ASSERT_TRUE(deref(R, keep[k], &v)) << "link " << k << " of " << n;
        EXPECT_EQ(rt_field(rt_field(v, 0), 0), static_cast<rt_word>(k)) << "link " << k << " of " << n;
      }
    });
    keep[0] = 0;
    for (int k = 0; k < 3; k++) rt_collect();
    elsewhere([&](rt_regs *R) {
      int alive = 0;
      for (int k = 1; k <= n; k++) {
        rt_word v;
        alive += deref(R, keep[k], &v);
      }
      // Under the sanitizers every frame carries words it never writes (the
      // redzones), and a stale one may hold a key of the chain: dead links
      // are then only expected to go, not required to.
      if (!probe::sanitized()) EXPECT_EQ(alive, 0) << "of a chain of " << n;
    });
  }
}

std::atomic<int> c_plain{0}, c_env{0};
void c_fin(void *arg) { c_plain += static_cast<int>(reinterpret_cast<uintptr_t>(arg)); }
void c_fin_env(void *env, void *arg) {
  c_env += static_cast<int>(reinterpret_cast<uintptr_t>(env) * reinterpret_cast<uintptr_t>(arg));
}
rt_word add_c(rt_regs *R, rt_word w, void (*fn)(), uintptr_t arg, bool env, uintptr_t e) {
  return rt_addCFinalizerToWeak(R, reinterpret_cast<rt_word>(fn), arg, env, e, w);
}

TEST(Weak, CFinalizersRunOnceWhenTheKeyDies) {
  c_plain = c_env = 0;
  probe::Refs keep(1);
  elsewhere([&](rt_regs *R) {
    keep[0] = mk_weak(R, box(R, 0), box(R, 0), 0);
    EXPECT_EQ(add_c(R, keep[0], reinterpret_cast<void (*)()>(c_fin), 5, false, 0), 1u);
    EXPECT_EQ(add_c(R, keep[0], reinterpret_cast<void (*)()>(c_fin_env), 3, true, 7), 1u);
  });
  ASSERT_TRUE(eventually([&] { return c_plain.load() == 5 && c_env.load() == 21; }));
  // Attaching to a dead weak pointer is refused.
  EXPECT_EQ(add_c(rt_self(), keep[0], reinterpret_cast<void (*)()>(c_fin), 1, false, 0), 0u);
  for (int k = 0; k < 3; k++) rt_collect();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(c_plain.load(), 5);
  EXPECT_EQ(c_env.load(), 21);
}

TEST(Weak, FinalizeWeakHandsBackTheFinalizerAndKillsThePointer) {
  rt_regs *R = rt_self();
  c_plain = 0;
  std::atomic<int> runs{0};
  probe::Refs keep(3);
  keep[0] = box(R, 0);
  keep[1] = counting(R, runs);
  keep[2] = mk_weak(R, keep[0], box(R, 0), keep[1]);
  add_c(R, keep[2], reinterpret_cast<void (*)()>(c_fin), 2, false, 0);
  EXPECT_EQ(rt_finalizeWeak(R, keep[2], 0, 0, 0, 0), 1u);
  EXPECT_EQ(R->ret[1], keep[1]);      // the finalizer, not run
  EXPECT_EQ(c_plain.load(), 2);       // the C finalizers ran, once
  rt_word v;
  EXPECT_FALSE(deref(R, keep[2], &v));  // dead although its key lives
  EXPECT_EQ(rt_finalizeWeak(R, keep[2], 0, 0, 0, 0), 0u);
  for (int k = 0; k < 3; k++) rt_collect();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(c_plain.load(), 2);
  // Without a finalizer there is nothing to hand back.
  keep[2] = mk_weak(R, keep[0], box(R, 0), 0);
  EXPECT_EQ(rt_finalizeWeak(R, keep[2], 0, 0, 0, 0), 0u);
}

TEST(Weak, ManyDroppedWeakPointersAllDie) {
  std::atomic<int> runs{0};
  probe::Refs keep(1);
  keep[0] = counting(rt_self(), runs);
  constexpr int kRounds = 10, kEach = 10000;
  for (int r = 0; r < kRounds; r++)
    elsewhere([&](rt_regs *R) {
      for (int k = 0; k < kEach; k++) mk_weak(R, box(R, 0), box(R, 0), keep[0]);
    });
  EXPECT_TRUE(eventually([&] { return runs.load() == kRounds * kEach; })) << runs.load();
}

// The finalizer thread's own frame lasts as long as the thread, and every
// collection reads it while the thread sleeps: once a finalizer has run,
// neither its action (and what the action holds) nor the exception it
// raised stays alive.
std::atomic<int> held_dead{0}, raised_dead{0};
TEST(Weak, AFinalizerThatRanKeepsNothingAlive) {
  std::atomic<int> runs{0};
  elsewhere([&](rt_regs *R) {
    rt_word held = box(R, 0);
    rt_heap_finalizer(rt_obj_of(held), [](void *, void *) { held_dead++; }, nullptr);
    rt_word fin = probe::function(R, "v", [held, &runs](rt_regs *R, const rt_word *) -> rt_word {
      (void)held;
      runs++;
      rt_word raised = box(R, 1);
      rt_heap_finalizer(rt_obj_of(raised), [](void *, void *) { raised_dead++; }, nullptr);
      rt_raise(R, raised);
    });
    mk_weak(R, box(R, 0), box(R, 0), fin);
  });
  EXPECT_TRUE(eventually([&] { return runs.load() == 1 && held_dead.load() == 1 && raised_dead.load() == 1; }))
      << "ran " << runs.load() << ", its action's object died " << held_dead.load() << ", what it raised died "
      << raised_dead.load();
}

// Finalizers found in one collection run one after another; those still
// waiting stay alive while the earlier ones run, whatever they allocate
// and however many collections they cause.
constexpr int kWaiting = 8;
std::atomic<int> waiting_ran{0}, waiting_intact{0}, died_waiting{0};
std::atomic<bool> waiting_done[kWaiting];
TEST(Weak, FinalizersWaitingTheirTurnSurviveCollections) {
  for (auto &d : waiting_done) d = false;
  probe::Refs keep(kWaiting + 1);
  // Applied to a box holding its number k, and the token.
  keep[kWaiting] = probe::function(rt_self(), "pv", [](rt_regs *R, const rt_word *a) {
    rt_word b = rt_eval(R, a[0]);
    if (rt_info_ref(b) == &box_info && rt_field(b, 0) < kWaiting) {
      waiting_done[rt_field(b, 0)] = true;
      waiting_intact++;
    }
    if (waiting_ran++ == 0)
      for (int k = 0; k < 3; k++) {
        rt_collect();
        for (int j = 0; j < 20000; j++) box(R, 0);
      }
    return rt_word{0};
  });
  // Each finalizer is a partial application that its weak pointer alone
  // holds; its box tells when the collector finds it unreachable.
  elsewhere([&](rt_regs *R) {
    for (int k = 0; k < kWaiting; k++) {
      rt_word b = box(R, static_cast<rt_word>(k));
      rt_heap_finalizer(rt_obj_of(b), [](void *, void *data) {
        if (!waiting_done[reinterpret_cast<uintptr_t>(data)]) died_waiting++;
      }, reinterpret_cast<void *>(static_cast<uintptr_t>(k)));
      rt_word fin = rt_apply(R, keep[kWaiting], 1, &b);
      keep[k] = mk_weak(R, box(R, 0), box(R, 0), fin);
    }
  });
  EXPECT_TRUE(eventually([&] { return waiting_ran.load() == kWaiting; })) << waiting_ran.load();
  EXPECT_EQ(waiting_intact.load(), kWaiting);
  EXPECT_EQ(died_waiting.load(), 0);
}

}  // namespace
