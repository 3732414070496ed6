// Unclaimed evaluations (quon/rt/eval.h): a thread enters a computation it
// has just allocated without claiming it, so another thread demanding it at
// the same moment may run it too.  Every demand still returns one value; a
// computation that must not run twice does not; a thread claims what it
// evaluates before it blocks, and a kill then reverts the claim; and a
// duplicate that another thread's value overtook still reads intact free
// variables across collections.  Each test waits for its threads a few
// seconds at most: a missed wake-up fails it there, not at the watchdog.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support.h"
#include "quon/rt/bytearray.h"

namespace {

using namespace th;

// A suspended computation running C++ code: its references first (ptrs of
// them), then one word, the code.
using Code = std::function<rt_word(rt_regs *, rt_word self)>;
template <uint32_t Ptrs>
RT_ENTRY(run_code) {
  return (*reinterpret_cast<Code *>(rt_thunk_of(self)->fv[Ptrs]))(R, self);
}
const rt_info code_info = {run_code<0>, "quon-test:Claims.code", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};
const rt_info once_info = {run_code<0>, "quon-test:Claims.once", nullptr, 0, 1, RT_THUNK, 0, 0, RT_F_ONCE, 0};
const rt_info holder_info = {run_code<1>, "quon-test:Claims.holder", nullptr, 1, 1, RT_THUNK, 0, 0, 0, 0};
rt_word suspended(rt_regs *R, const rt_info *info, Code *code) {
  rt_word w = reinterpret_cast<rt_word>(code);
  return rt_thunk(R, info, &w, 1);
}

// Work without a safe point: a window in which other threads demand the
// computation the running one has not claimed.
void busy() {
  for (volatile int k = 0; k < 3000; k = k + 1) {
  }
}

using Clock = std::chrono::steady_clock;
Clock::time_point deadline() {
  return Clock::now() + std::chrono::seconds(probe::sanitized() || probe::stressed() ? 40 : 10);
}
// Waits at safe points (which claim nothing) until done(); false once the
// deadline has passed.
bool wait_until(rt_regs *R, Clock::time_point until, const std::function<bool()> &done) {
  for (unsigned n = 1; !done(); n++) {
    if (Clock::now() > until) return false;
    rt_heap_safepoint(R);
    if (n % 64 == 0) sched_yield();
  }
  return true;
}
rt_word state_of(rt_word t) { return __atomic_load_n(&rt_thunk_of(t)->state, __ATOMIC_ACQUIRE); }

constexpr int kThreads = 4;

// kThreads threads demand one fresh computation at once, `rounds` times:
// thread 0 makes it (make) and demands it right away, unclaimed; the
// others take it as soon as it is there.  Afterwards made[r] is round r's
// computation and got[r * kThreads + k] what thread k's demand returned.
struct Race {
  int rounds;
  probe::Refs made, got;
  explicit Race(int n) : rounds(n), made(n), got(n * kThreads) {}
  bool run(const std::function<rt_word(rt_regs *)> &make) {
    std::atomic<int> published{-1}, done{0};
    std::atomic<bool> late{false};
    const auto until = deadline();
    std::vector<std::thread> ts;
    for (int k = 0; k < kThreads; k++)
      ts.emplace_back([&, k] {
        rt_regs *R = rt_self();
        auto wait_for = [&](const std::function<bool()> &ready) {
          if (!wait_until(R, until, [&] { return late.load() || ready(); })) late = true;
          return !late.load();
        };
        for (int r = 0; r < rounds; r++) {
          if (k == 0) {
            if (!wait_for([&] { return done.load() >= r * kThreads; })) return;
            rt_word t = make(R);
            made[r] = t;
            published.store(r);
            got[r * kThreads] = rt_eval(R, t);
          } else {
            if (!wait_for([&] { return published.load() >= r; })) return;
            got[r * kThreads + k] = rt_eval(R, made[r]);
          }
          done++;
        }
      });
    probe::outside([&] {
      for (auto &t : ts) t.join();
    });
    return done.load() == rounds * kThreads;
  }
};

TEST(Claims, ThreadsDemandingAFreshComputationAtOnceGetOneValue) {
  Race race(static_cast<int>(scaled(200)));
  std::atomic<int> runs{0}, unclaimed{0};
  Code code = [&](rt_regs *, rt_word self) {
    if (state_of(self) == 0) unclaimed++;
    runs++;
    busy();
    return quon_mk_int(runs.load());  // a fresh box: each run's value is another object
  };
  ASSERT_TRUE(race.run([&](rt_regs *R) { return suspended(R, &code_info, &code); }))
      << "the threads did not finish in time";
  rt_regs *R = rt_self();
  for (int r = 0; r < race.rounds; r++) {
    rt_word v = rt_eval(R, race.made[r]);
    EXPECT_EQ(rt_info_ref(race.made[r])->kind, RT_IND);
    for (int k = 0; k < kThreads; k++) ASSERT_EQ(race.got[r * kThreads + k], v) << "round " << r << ", thread " << k;
  }
  EXPECT_GT(unclaimed.load(), 0) << "the making thread never entered its computation unclaimed";
  RecordProperty("runs", runs.load());
  RecordProperty("rounds", race.rounds);
}

// Code with effects that must not repeat: a descriptor with RT_F_ONCE,
// noDuplicate# before the effect, the C interface's suspended application
// of a counting function.  Exactly one run a round.
TEST(Claims, AComputationThatMustNotRunTwiceDoesNot) {
  enum Case { once_flag, no_duplicate, c_suspension };
  for (Case c : {once_flag, no_duplicate, c_suspension}) {
    Race race(static_cast<int>(scaled(100)));
    std::atomic<int> runs{0};
    Code code = [&](rt_regs *R, rt_word) {
      busy();
      if (c == no_duplicate) rt_noDuplicate(R, 0, 0, 0, 0, 0);
      runs++;
      busy();
      return quon_mk_int(1);
    };
    rt_regs *R = rt_self();
    probe::Refs fn(1);
    fn[0] = probe::function(R, "p", [&](rt_regs *R, const rt_word *) { return code(R, 0); });
    bool finished = race.run([&](rt_regs *R) {
      if (c == c_suspension) {
        rt_word arg = quon_mk_int(0);
        return quon_suspend(fn[0], 1, &arg);
      }
      return suspended(R, c == once_flag ? &once_info : &code_info, &code);
    });
    ASSERT_TRUE(finished) << "case " << c << ": the threads did not finish in time";
    EXPECT_EQ(runs.load(), race.rounds) << "case " << c;
    for (int r = 0; r < race.rounds; r++)
      for (int k = 0; k < kThreads; k++) ASSERT_EQ(race.got[r * kThreads + k], race.got[r * kThreads]);
  }
}

// Thread a demands its own fresh computation, which blocks in a mailbox:
// a claimed it before blocking, so b waits for a's claim instead of
// running it again.  Killing a reverts the computation to unevaluated, and
// b runs it then.
TEST(Claims, AThreadClaimsBeforeItBlocksAndAKillRevertsTheClaim) {
  rt_regs *R = rt_self();
  rt_word box = new_mvar(R);
  std::atomic<int> runs{0};
  Code code = [&, box](rt_regs *R, rt_word) {
    runs++;
    return take(R, box);
  };
  probe::Refs shared(1);
  std::atomic<long> b_got{-1};
  rt_word a = fork(R, [&](rt_regs *R) {
    rt_word t = suspended(R, &code_info, &code);
    shared[0] = t;
    rt_eval(R, t);
    return 0;
  });
  const auto until = deadline();
  auto reaches = [&](rt_word t, rt_word s) { return wait_until(R, until, [&] { return status(R, t) == s; }); };
  ASSERT_TRUE(reaches(a, RT_THREAD_BLOCKED_MVAR));
  EXPECT_EQ(state_of(shared[0]), a) << "not claimed by the thread that blocked inside it";
  rt_word b = fork(R, [&](rt_regs *R) {
    b_got = unboxed(rt_eval(R, shared[0]));
    return 0;
  });
  bool waited = reaches(b, RT_THREAD_BLOCKED_BLACKHOLE);
  EXPECT_TRUE(waited) << "b did not wait for a's claim (status " << status(R, b) << ")";
  kill(R, a);
  EXPECT_TRUE(reaches(b, RT_THREAD_BLOCKED_MVAR)) << "the killed claim did not pass to b";
  EXPECT_EQ(state_of(shared[0]), b);
  put(R, box, boxed(31));
  join(R, b);
  EXPECT_EQ(b_got.load(), 31);
  EXPECT_EQ(runs.load(), 2);
}

// A fork keeps only the forking thread, and the child takes back the
// claims of the threads it drops, as a kill does: thread a blocks in a
// mailbox inside a computation it claimed, the process forks, and the
// child finds the computation unevaluated and runs it itself.  Kept, the
// claim would make the child's demand wait for ever for a thread that is
// not there.
TEST(Claims, AForkedChildTakesBackTheClaimsOfTheThreadsItDrops) {
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
  GTEST_SKIP() << "ThreadSanitizer does not follow a child of a multi-threaded fork";
#endif
#endif
  rt_regs *R = rt_self();
  rt_word box = new_mvar(R);
  const pid_t parent = getpid();
  Code code = [&, box](rt_regs *R, rt_word) { return getpid() == parent ? take(R, box) : boxed(47); };
  probe::Refs shared(1);
  rt_word a = fork(R, [&](rt_regs *R) {
    rt_word t = suspended(R, &code_info, &code);
    shared[0] = t;
    rt_eval(R, t);
    return 0;
  });
  ASSERT_TRUE(wait_until(R, deadline(), [&] { return status(R, a) == RT_THREAD_BLOCKED_MVAR; }));
  ASSERT_EQ(state_of(shared[0]), a) << "not claimed by the thread that blocked inside it";
  pid_t child = ::fork();
  if (child == 0) {
    alarm(20);  // should the demand below wait after all
    if (state_of(shared[0]) != 0) _exit(3);
    _exit(unboxed(rt_eval(R, shared[0])) == 47 ? 0 : 4);
  }
  ASSERT_GT(child, 0);
  int st = 0;
  probe::outside([&] { waitpid(child, &st, 0); });
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
      << (!WIFEXITED(st)               ? "signal " + std::to_string(WTERMSIG(st))
          : WEXITSTATUS(st) == 3 ? std::string("the child kept the gone thread's claim")
                                 : "exit status " + std::to_string(WEXITSTATUS(st)));
  put(R, box, boxed(31));
  join(R, a);
}

// A cycle through a fresh computation: thread a makes x and enters it
// unclaimed; x demands y, which thread b has claimed; y demands x.  a
// claims x before it waits for y, so b finds x claimed and the cycle is
// found: both threads get the loop exception and x has run once (had a not
// claimed it, b would have run x again before the loop came round).
bool raises_loop(rt_regs *R, const std::function<void()> &f) {
  auto e = probe::escaped(R, f);
  return e && rt_obj_of(rt_exc_value(*e)) == &rt_exc_loop;
}

TEST(Claims, AThreadClaimsWhatItEvaluatesBeforeItWaitsForAnother) {
  rt_regs *R = rt_self();
  probe::Refs shared(2);  // x, y
  std::atomic<int> x_runs{0};
  std::atomic<rt_word> a{0};
  std::atomic<bool> a_loop{false}, b_loop{false}, b_saw_a_wait{false};
  const auto until = deadline();
  Code x_code = [&](rt_regs *R, rt_word) {
    x_runs++;
    return rt_eval(R, shared[1]);
  };
  Code y_code = [&](rt_regs *R, rt_word) {
    b_saw_a_wait = wait_until(R, until, [&] { return a.load() && status(R, a.load()) == RT_THREAD_BLOCKED_BLACKHOLE; });
    return rt_eval(R, shared[0]);
  };
  shared[1] = suspended(R, &code_info, &y_code);  // not b's own: b claims it on entry
  rt_word b = fork(R, [&](rt_regs *R) {
    b_loop = raises_loop(R, [&] { rt_eval(R, shared[1]); });
    return 0;
  });
  ASSERT_TRUE(wait_until(R, until, [&] { return state_of(shared[1]) == b; })) << "b never claimed y";
  a = fork(R, [&](rt_regs *R) {
    shared[0] = suspended(R, &code_info, &x_code);
    a_loop = raises_loop(R, [&] { rt_eval(R, shared[0]); });
    return 0;
  });
  const bool finished = wait_until(R, until, [&] {
    return status(R, a.load()) == RT_THREAD_FINISHED && status(R, b) == RT_THREAD_FINISHED;
  });
  ASSERT_TRUE(finished) << "the threads of the cycle did not finish in time";
  EXPECT_TRUE(b_saw_a_wait.load());
  EXPECT_TRUE(a_loop.load());
  EXPECT_TRUE(b_loop.load());
  EXPECT_EQ(x_runs.load(), 1);
}

// Thread a makes a computation whose free variable is a byte array held by
// nothing else, and runs it unclaimed; inside, it waits (at safe points,
// which claim nothing) until thread b, which claimed the same computation,
// has given it its value.  The computation is an indirection then, and
// its free variable a dead word to the collector's reading of it: a
// collects, and finds the byte array intact all the same.
[[gnu::noinline]] rt_word make_holder(rt_regs *R, Code *code) {
  rt_word ba = rt_newByteArray(R, 64, 0, 0, 0, 0);
  memset(rt_bytearray_data(ba), 0x5a, 64);
  rt_word w[2] = {ba, reinterpret_cast<rt_word>(code)};
  return rt_thunk(R, &holder_info, w, 2);
}
// Overwrites the dead stack where make_holder's frame was.
[[gnu::noinline]] void scrub() {
  volatile rt_word *words = static_cast<volatile rt_word *>(__builtin_alloca(4096 * sizeof(rt_word)));
  for (int k = 0; k < 4096; k++) words[k] = 0;
}

TEST(Claims, ADuplicateOvertakenByAnotherThreadsValueKeepsItsFreeVariables) {
  probe::Refs shared(1);
  std::atomic<rt_regs *> a_regs{nullptr};
  std::atomic<bool> entered{false}, overtaken{false}, intact{false};
  const auto until = deadline();
  Code code = [&](rt_regs *R, rt_word self) {
    if (R != a_regs.load()) return quon_mk_int(2);
    entered = true;
    overtaken = wait_until(R, until, [&] { return rt_tag_bits(state_of(self)) != 0; });
    if (!overtaken) return quon_mk_int(1);
    for (int k = 0; k < 2; k++) rt_collect();
    rt_word ba = rt_thunk_of(self)->fv[0];
    const uint8_t *bytes = static_cast<const uint8_t *>(rt_bytearray_data(ba));
    // A freed object keeps its bytes until its memory is taken again: the
    // heap's own record of its allocations says whether it is still one.
    intact = rt_heap_object_start(rt_obj_of(ba)) == rt_obj_of(ba) &&
             rt_obj_of(ba)->info == RT_DESC(rt_bytearray_info) && bytes[0] == 0x5a && bytes[63] == 0x5a;
    return quon_mk_int(1);
  };
  std::atomic<long> a_got{-1}, b_got{-1};
  std::atomic<bool> unclaimed{false};
  std::thread a([&] {
    rt_regs *R = rt_self();
    a_regs = R;
    shared[0] = make_holder(R, &code);
    scrub();
    a_got = unboxed(rt_eval(R, shared[0]));
  });
  std::thread b([&] {
    rt_regs *R = rt_self();
    if (!wait_until(R, until, [&] { return entered.load(); })) return;
    unclaimed = state_of(shared[0]) == 0;
    if (unclaimed) b_got = unboxed(rt_eval(R, shared[0]));
  });
  probe::outside([&] {
    a.join();
    b.join();
  });
  ASSERT_TRUE(entered.load()) << "a never ran its computation";
  ASSERT_TRUE(unclaimed.load()) << "a claimed its own fresh computation on entry";
  ASSERT_TRUE(overtaken.load()) << "b's value never reached the computation";
  EXPECT_TRUE(intact.load()) << "the free variable of a's evaluation was freed under it";
  EXPECT_EQ(a_got.load(), 2);  // b's value, published first
  EXPECT_EQ(b_got.load(), 2);
}

}  // namespace
