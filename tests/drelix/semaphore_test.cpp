// System.Semaphore against the C library's named semaphores, shared with a
// second process.
#include <gtest/gtest.h>
#include <sys/times.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "drelix.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"
#include "quon/rt/threads.h"
#include "quon/rt/symbols.h"

using namespace dx;

namespace {

// The suffix of a candidate, written independently of the library.
std::string base62(unsigned long v) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string s;
  do s.insert(s.begin(), digits[v % 62]), v /= 62; while (v);
  return s;
}
long system_ticks() {
  struct tms t;
  times(&t);
  return static_cast<long>(t.tms_stime);
}
rt_word create(rt_regs *R, const std::string &name, long count) {
  return call(R, "createSemaphore", {str(R, name), int_(R, count)});
}
long value(rt_regs *R, rt_word sem) { return int_of(R, call(R, "getSemaphoreValue", {sem})); }
std::string name_of(rt_regs *R, rt_word sem) {
  return text(R, call(R, "getSemaphoreName", {call(R, "semaphoreName", {sem}, false)}, false));
}

}  // namespace

TEST(FreshNames, Base62Suffixes) {
  rt_regs *R = rt_self();
  const struct { long v; const char *text; } cases[] = {
      {0, "0"}, {61, "Z"}, {62, "10"}, {3843, "ZZ"}, {3844, "100"},
      {LONG_MAX, "aZl8N0y58M7"}, {-62, "10"}, {LONG_MIN, "aZl8N0y58M7"}, {-1, "1"},
  };
  for (auto &c : cases) EXPECT_EQ(text(R, call(R, "iToBase62", {int_(R, c.v)}, false)), c.text) << c.v;
}

TEST(FreshNames, CandidatesFromSeedWrap) {
  rt_regs *R = rt_self();
  auto first = [&](long seed, int n) {
    std::vector<std::string> out;
    rt_word l = call(R, "random_strings", {int_(R, seed)}, false);
    for (int i = 0; i < n; i++, l = rt_field(rt_eval(R, l), 1)) out.push_back(text(R, rt_field(rt_eval(R, l), 0)));
    return out;
  };
  EXPECT_EQ(first(LONG_MAX, 3), (std::vector<std::string>{"aZl8N0y58M7", "aZl8N0y58M7", "aZl8N0y58M7"}));
  auto from0 = first(0, 33);
  for (int k = 0; k < 33; k++) EXPECT_EQ(from0[k], base62(k));
  EXPECT_EQ(from0[32], "w");
  EXPECT_EQ(first(-3, 5), (std::vector<std::string>{"3", "2", "1", "0", "1"}));
}

// The seed is the process's system time in ticks, read during the call:
// names from the tick before the call on are taken, so the 33rd attempt is
// the first free name whatever tick the call reads.
TEST(FreshNames, RetriesTakenNamesThirtyThreeTimes) {
  rt_regs *R = rt_self();
  Names names;
  std::string prefix = unique("fresh");
  long t0 = system_ticks();
  for (long v = t0; v < t0 + 32; v++) ASSERT_TRUE(c_create(names.add(prefix + "_" + base62(v))));
  rt_word sem = call(R, "freshSemaphore", {str(R, prefix), int_(R, 7)});
  std::string expected = names.add(prefix + "_" + base62(t0 + 32));
  EXPECT_EQ(name_of(R, sem), expected);
  EXPECT_EQ(value(R, sem), 7);
  EXPECT_EQ(helper({"value", expected}), 7);
}

TEST(FreshNames, GivesUpAfterThirtyThreeAttempts) {
  rt_regs *R = rt_self();
  for (int run = 0; run < 5; run++) {
    Names names;
    std::string prefix = unique("exhausted" + std::to_string(run));
    long t0 = system_ticks();
    for (long v = t0; v < t0 + 33; v++) ASSERT_TRUE(c_create(names.add(prefix + "_" + base62(v))));
    std::string next = names.add(prefix + "_" + base62(t0 + 33));
    auto e = probe::escaped(R, [&] { call(R, "freshSemaphore", {str(R, prefix), int_(R, 1)}); });
    if (system_ticks() != t0) continue;  // the seed may have moved on: try again
    ASSERT_TRUE(e.has_value()) << "a 34th name was tried";
    EXPECT_FALSE(c_exists(next));
    return;
  }
  GTEST_SKIP() << "the system time kept moving";
}

TEST(CrossProcess, WaitAndReleaseAcrossProcesses) {
  rt_regs *R = rt_self();
  Names names;
  std::string name = names.add(unique("shared"));
  rt_word sem = create(R, name, 0);
  EXPECT_EQ(helper({"value", name}), 0);

  pid_t waiter = spawn({"wait", name});
  probe::outside([&] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  int status;
  EXPECT_EQ(waitpid(waiter, &status, WNOHANG), 0) << "the other process did not wait";
  call(R, "releaseSemaphore", {sem, int_(R, 1)});
  EXPECT_EQ(finish(waiter), 0);
  EXPECT_EQ(value(R, sem), 0);

  // Counts of 0 or less post nothing; 3 posts three times.
  const struct { long n, after; } releases[] = {{0, 0}, {-5, 0}, {3, 3}, {LONG_MIN, 3}};
  for (auto &r : releases) {
    call(R, "releaseSemaphore", {sem, int_(R, r.n)});
    EXPECT_EQ(helper({"value", name}), r.after) << r.n;
  }

  // Posts of the other process are taken here.
  EXPECT_EQ(helper({"post", name, "2"}), 0);
  for (int i = 0; i < 5; i++) call(R, "waitOnSemaphore", {sem});
  EXPECT_FALSE(is_true(R, call(R, "tryWaitOnSemaphore", {sem})));
  EXPECT_EQ(helper({"post", name, "1"}), 0);
  EXPECT_TRUE(is_true(R, call(R, "tryWaitOnSemaphore", {sem})));
  EXPECT_EQ(helper({"value", name}), 0);
}

TEST(Lifecycle, CreateOpenAndDestroy) {
  rt_regs *R = rt_self();
  Names names;
  std::string name = names.add(unique("life"));
  EXPECT_TRUE(probe::escaped(R, [&] { call(R, "openSemaphore", {str(R, name)}); }).has_value())
      << "opened a name that does not exist";
  rt_word sem = create(R, name, 2);
  EXPECT_TRUE(probe::escaped(R, [&] { create(R, name, 0); }).has_value()) << "created an existing name";
  EXPECT_EQ(value(R, sem), 2);

  rt_word other = call(R, "openSemaphore", {str(R, name)});
  EXPECT_EQ(name_of(R, other), name);
  call(R, "waitOnSemaphore", {other});
  EXPECT_EQ(value(R, sem), 1) << "both handles are one semaphore";

  call(R, "destroySemaphore", {sem});
  EXPECT_FALSE(c_exists(name));
  EXPECT_TRUE(probe::escaped(R, [&] { call(R, "openSemaphore", {str(R, name)}); }).has_value());
  EXPECT_EQ(value(R, other), 1) << "destroying removes only the name";
  rt_word again = create(R, name, 0);
  EXPECT_EQ(value(R, again), 0);

  // A name with a NUL character does not stand for the name before it.
  std::string cut = name + std::string(1, '\0') + "x";
  EXPECT_TRUE(probe::escaped(R, [&] { call(R, "openSemaphore", {str(R, cut)}); }).has_value());
  EXPECT_TRUE(probe::escaped(R, [&] { create(R, cut, 0); }).has_value());
  EXPECT_TRUE(c_exists(name));
}

// Counts the C library refuses and counts it cannot hold are refused alike,
// before any semaphore exists under the name; the largest it holds is kept.
TEST(Lifecycle, CountsOutsideWhatTheSemaphoreHolds) {
  rt_regs *R = rt_self();
  Names names;
  auto refusal = [&](const std::string &name, long count) -> std::string {
    auto e = probe::escaped(R, [&] { create(R, name, count); });
    return e ? rt_exception_text(*e) : "";
  };
  const std::string negative = refusal(names.add(unique("count-neg")), -1);
  ASSERT_NE(negative.find(strerror(EINVAL)), std::string::npos) << negative;
  const long bad[] = {long(SEM_VALUE_MAX) + 1, (1L << 32) + 1, (1L << 32), LONG_MAX, LONG_MIN};
  for (long count : bad) {
    std::string name = names.add(unique("count-" + std::to_string(count)));
    EXPECT_EQ(refusal(name, count), negative) << count;
    EXPECT_FALSE(c_exists(name)) << count;
    EXPECT_TRUE(probe::escaped(R, [&] { call(R, "freshSemaphore", {str(R, name), int_(R, count)}); }))
        << count;
  }
  rt_word full = create(R, names.add(unique("count-max")), SEM_VALUE_MAX);
  EXPECT_EQ(value(R, full), long(SEM_VALUE_MAX));
}

// A post the C library refuses (past its largest count, EOVERFLOW) raises
// the errno error and stops the release; the posts made before it stay,
// and the thread is left in the masking state it released in.
TEST(Lifecycle, RefusedPostRaisesAndKeepsEarlierPosts) {
  rt_regs *R = rt_self();
  Names names;
  const struct { long start, n; uint32_t mask; } cases[] = {
      {SEM_VALUE_MAX, 1, RT_UNMASKED}, {SEM_VALUE_MAX - 1, 3, RT_UNMASKED},
      {SEM_VALUE_MAX, 1, RT_MASKED_INTERRUPTIBLE}, {SEM_VALUE_MAX - 2, 4, RT_MASKED_UNINTERRUPTIBLE}};
  for (auto &c : cases) {
    rt_word sem = create(R, names.add(unique("refused-" + std::to_string(&c - cases))), c.start);
    R->mask = c.mask;
    auto e = probe::escaped(R, [&] { call(R, "releaseSemaphore", {sem, int_(R, c.n)}); });
    EXPECT_EQ(R->mask, c.mask) << c.start << " " << c.n;
    R->mask = RT_UNMASKED;
    ASSERT_TRUE(e.has_value()) << c.start << " " << c.n;
    std::string text = rt_exception_text(*e);
    EXPECT_NE(text.find("semPost"), std::string::npos) << text;
    EXPECT_NE(text.find(strerror(EOVERFLOW)), std::string::npos) << text;
    EXPECT_EQ(value(R, sem), long(SEM_VALUE_MAX)) << c.start << " " << c.n;
  }
}

namespace {
// A name whose first evaluation sleeps in an interruptible wait, so that a
// kill lands inside an attempt to create; later evaluations give it at once.
// p[1] the SlowName.
struct SlowName {
  std::atomic<int> runs{0};
  std::string name;
};
RT_ENTRY(slow_name_entry) {
  auto *s = reinterpret_cast<SlowName *>(rt_obj_of(self)->p[1]);
  if (s->runs++ == 0) rt_delay(R, 60 * 1000 * 1000, 0, 0, 0, 0);
  return str(R, s->name);
}
const rt_info slow_name_info = {slow_name_entry, "quon-test:Drelix.slowName", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};

// A suspended create: p[1] the name (or prefix), p[2] the operation's name.
RT_ENTRY(creating_entry) {
  rt_obj *o = rt_obj_of(self);
  return rt_eval(R, call(R, reinterpret_cast<const char *>(o->p[2]), {o->p[1], int_(R, 0)}));
}
const rt_info creating_info = {creating_entry, "quon-test:Drelix.creating", nullptr, 1, 1, RT_THUNK, 0, 0, 0, 0};
}  // namespace

// A kill that reaches a thread while it tries a name is not a taken name:
// it ends the thread at once, and the computation it interrupted is left to
// be redone, not poisoned with the kill.
TEST(Lifecycle, KillDuringAnAttemptPassesThrough) {
  rt_regs *R = rt_self();
  for (const char *op : {"createSemaphore", "freshSemaphore"}) {
    SCOPED_TRACE(op);
    Names names;
    SlowName slow;
    slow.name = names.add(unique(std::string("killed-") + op));
    probe::Refs refs;
    refs.reserve(2);  // the forked thread reads refs[0] while the thread id is added
    rt_word slow_ref = reinterpret_cast<rt_word>(&slow);
    rt_word name = rt_thunk(R, &slow_name_info, &slow_ref, 1);
    rt_word fv[2] = {name, reinterpret_cast<rt_word>(op)};
    refs.push_back(rt_thunk(R, &creating_info, fv, 2));
    rt_word action = probe::function(R, "v", [&refs](rt_regs *R2, const rt_word *) {
      rt_eval(R2, refs[0]);
      return quon_value("quon-prim", "Quon.Tuple", "()");
    });
    refs.push_back(rt_fork(R, action, 0, 0, 0, 0));
    auto status = [&] { return rt_threadStatus(R, refs[1], 0, 0, 0, 0); };
    while (status() != RT_THREAD_BLOCKED_DELAY) rt_heap_safepoint(R), std::this_thread::yield();
    rt_killThread(R, refs[1], RT_EXC(rt_exc_thread_killed), 0, 0, 0);
    while (status() < RT_THREAD_FINISHED) rt_heap_safepoint(R), std::this_thread::yield();
    EXPECT_EQ(status(), rt_word(RT_THREAD_DIED)) << "the kill was taken for a failed attempt";
    EXPECT_EQ(slow.runs.load(), 1);

    rt_word sem = 0;
    auto e = probe::escaped(R, [&] { sem = rt_eval(R, refs[0]); });
    ASSERT_FALSE(e.has_value()) << "poisoned: " << rt_exception_text(*e);
    EXPECT_EQ(value(R, sem), 0);
    names.add(name_of(R, sem));
  }
}

namespace {
// A thread that calls one operation over and over, each call failing (an
// attempt on a name that exists, or on names that cannot be made), until a
// kill ends it.  A failure raised synchronously that is the kill itself,
// re-raised as a failed attempt, is noted, and ends the loop; so does
// `stop`, which the test sets when a kill was lost.
struct Attempter {
  std::atomic<bool> started{false}, stop{false};
  std::atomic<int> kills_taken_as_failures{0};
  const char *op;
  probe::Refs arg;  // the name or prefix
  rt_word action(rt_regs *R) {
    return probe::function(R, "v", [this](rt_regs *T, const rt_word *) {
      started = true;
      while (!stop) {
        try {
          call(T, op, {arg[0], int_(T, 0)});
        } catch (rt::Raise &e) {
          if (e.async) throw;
          T->in_flight = 0;
          if (rt_obj_of(rt_exc_value(e.exc)) == rt_obj_of(RT_EXC(rt_exc_thread_killed))) {
            kills_taken_as_failures++;
            break;
          }
        }
      }
      return quon_value("quon-prim", "Quon.Tuple", "()");
    });
  }
};
// Busy-waits (a safe point now and then) until the time given.
void spin_until(rt_regs *R, std::chrono::steady_clock::time_point t) {
  while (std::chrono::steady_clock::now() < t) rt_heap_safepoint(R);
}
}  // namespace

// Kills timed into the attempts of createSemaphore and freshSemaphore: each
// of up to 2,000 threads (1,000 per operation, fewer when 15 s per
// operation do not suffice for them) loops over calls whose attempts
// all fail and is killed after a random delay across the time one call
// takes.  Every kill passes through at once, still asynchronous: the thread
// dies of it, and none is taken for a failed attempt (freshSemaphore would
// try the next name and go on; createSemaphore would raise the kill again
// as the attempt's failure).  A lost kill fails the test within seconds.
TEST(Lifecycle, KillsTimedIntoAttemptsAreNeverLost) {
  rt_regs *R = rt_self();
  Names names;
  const std::string taken = names.add(unique("kill-target"));
  ASSERT_TRUE(c_create(taken));
  const long rounds = probe::scaled(1000, 5);
  std::mt19937_64 rng(20261213);
  for (const char *op : {"createSemaphore", "freshSemaphore"}) {
    SCOPED_TRACE(op);
    // createSemaphore of a name that exists; freshSemaphore of a prefix
    // whose names hold a second slash, which no name may.
    rt_word arg = str(R, std::string(op) == "createSemaphore" ? taken : unique("kill") + "/x");
    // The time one call takes, its attempts failing.
    constexpr int kTimed = 50;
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < kTimed; k++)
      ASSERT_TRUE(probe::escaped(R, [&] { call(R, op, {arg, int_(R, 0)}); }).has_value());
    auto window = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0) / kTimed;
    std::uniform_int_distribution<long> delay(0, window.count());
    // The rounds stop early when their time is spent: on a loaded machine
    // each fork and kill waits for a processor, and the test must end by
    // its own deadline, well before the watchdog's.
    const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    long round = 0;
    for (; round < rounds && std::chrono::steady_clock::now() < budget; round++) {
      // Freed once its thread has ended; a thread that never ends keeps it.
      auto *a = new Attempter;
      a->op = op;
      a->arg.push_back(arg);
      probe::Refs tid{rt_fork(R, a->action(R), 0, 0, 0, 0)};
      auto status = [&] { return rt_threadStatus(R, tid[0], 0, 0, 0, 0); };
      // Waits, with safe points, until the thread has ended or the time is up.
      auto ended_within = [&](std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (status() < RT_THREAD_FINISHED && std::chrono::steady_clock::now() < deadline)
          rt_heap_safepoint(R), std::this_thread::yield();
        return status() >= RT_THREAD_FINISHED;
      };
      while (!a->started) rt_heap_safepoint(R), std::this_thread::yield();
      spin_until(R, std::chrono::steady_clock::now() + std::chrono::nanoseconds(delay(rng)));
      rt_killThread(R, tid[0], RT_EXC(rt_exc_thread_killed), 0, 0, 0);
      ended_within(std::chrono::seconds(5));
      const bool died = status() == rt_word(RT_THREAD_DIED);
      a->stop = true;  // a thread that took the kill for a failure stops by itself
      ASSERT_TRUE(ended_within(std::chrono::seconds(10)))
          << "round " << round << ": the thread was killed and then told to stop, and is still running (status "
          << status() << ")";
      const int taken_as_failures = a->kills_taken_as_failures;
      delete a;
      ASSERT_TRUE(died) << "round " << round << ": the kill was "
                        << (taken_as_failures ? "raised again as a failure" : "lost, the thread went on trying");
    }
    RecordProperty(std::string(op) + "_rounds", static_cast<int>(round));
  }
}

namespace {
// The outcomes a callback is given, in a container the collector sees.
struct Outcomes {
  std::mutex m;
  std::condition_variable cv;
  probe::Refs got;
  rt_word callback(rt_regs *R) {
    return probe::function(R, "pv", [this](rt_regs *, const rt_word *a) {
      std::lock_guard<std::mutex> g(m);
      got.push_back(a[0]);
      cv.notify_all();
      return quon_value("quon-prim", "Quon.Tuple", "()");
    });
  }
  rt_word wait_one() {
    std::unique_lock<std::mutex> g(m);
    // As a foreign call: the waiting thread allocates meanwhile.
    probe::outside([&] { cv.wait(g, [&] { return !got.empty(); }); });
    return got.front();
  }
};
long thread_status(rt_regs *R, rt_word wait_id) {
  rt_word tid = rt_eval(R, call(R, "waitingThreadId", {wait_id}, false));
  return static_cast<long>(rt_threadStatus(R, rt_field(tid, 0), 0, 0, 0, 0));
}
void await_end(rt_regs *R, rt_word wait_id) {
  while (thread_status(R, wait_id) < RT_THREAD_FINISHED) rt_heap_safepoint(R), std::this_thread::yield();
}
}  // namespace

// A thread waiting on a fresh semaphore of count 0 from a second process's
// point of view; the semaphore and the WaitId are kept where the collector
// sees them.
class Interruptible : public ::testing::Test {
 protected:
  void SetUp() override {
    name = names.add(unique(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    refs.push_back(create(R, name, 0));
    refs.push_back(call(R, "forkWaitOnSemaphoreInterruptible", {sem(), out.callback(R)}));
  }
  rt_word sem() const { return refs[0]; }
  rt_word wait_id() const { return refs[1]; }
  // The one outcome the callback was given, once the thread has ended.
  rt_word outcome() {
    rt_word o = rt_eval(R, out.wait_one());
    await_end(R, wait_id());
    EXPECT_EQ(out.got.size(), 1u);
    return o;
  }
  rt_regs *R = rt_self();
  Names names;
  std::string name;
  Outcomes out;
  probe::Refs refs;
};

TEST_F(Interruptible, KilledWaitTakesNothing) {
  while (thread_status(R, wait_id()) != RT_THREAD_BLOCKED_FOREIGN) rt_heap_safepoint(R), std::this_thread::yield();
  call(R, "interruptWaitOnSemaphore", {wait_id()});
  rt_word o = outcome();
  ASSERT_EQ(rt_tag_bits(o), 1u) << "not a Left";
  EXPECT_TRUE(probe::same_object(rt_field(o, 0), RT_EXC(rt_exc_thread_killed)));

  // The killed thread does not take a later post: the count stays.
  EXPECT_EQ(helper({"post", name, "1"}), 0);
  EXPECT_EQ(value(R, sem()), 1);
  call(R, "interruptWaitOnSemaphore", {wait_id()});  // finished: no effect
  EXPECT_EQ(out.got.size(), 1u);
}

TEST_F(Interruptible, SuccessfulWaitGivesRight) {
  EXPECT_EQ(helper({"post", name, "1"}), 0);
  rt_word o = outcome();
  ASSERT_EQ(rt_tag_bits(o), 2u) << "not a Right";
  EXPECT_TRUE(is_true(R, rt_field(o, 0)));
  EXPECT_EQ(value(R, sem()), 0);
}

// A wait whose count is there at once is still a point of interruption: a
// kill queued while the thread runs masked is raised there, and the count
// stays.
TEST(WaitPoint, QueuedKillIsRaisedBeforeTheCountIsTaken) {
  rt_regs *R = rt_self();
  Names names;
  std::string name = names.add(unique("waitpoint"));
  probe::Refs refs{create(R, name, 1)};
  std::atomic<int> stage{0};
  // The semaphore by value: refs grows while the thread runs.
  rt_word s = refs[0];
  rt_word body = probe::function(R, "v", [&stage, s](rt_regs *R2, const rt_word *) {
    stage = 1;
    // masked: nothing is raised here
    while (!__atomic_load_n(&R2->pending, __ATOMIC_RELAXED)) rt_heap_safepoint(R2), std::this_thread::yield();
    call(R2, "waitOnSemaphore", {s});
    stage = 2;
    return rt_word{0};
  });
  rt_word action = probe::function(R, "v", [body](rt_regs *R2, const rt_word *) {
    return rt_maskAsyncExceptions(R2, body, 0, 0, 0, 0);
  });
  refs.push_back(rt_fork(R, action, 0, 0, 0, 0));
  while (stage.load() == 0) rt_heap_safepoint(R), std::this_thread::yield();
  rt_killThread(R, refs[1], RT_EXC(rt_exc_thread_killed), 0, 0, 0);
  while (rt_threadStatus(R, refs[1], 0, 0, 0, 0) < RT_THREAD_FINISHED) rt_heap_safepoint(R), std::this_thread::yield();
  EXPECT_EQ(stage.load(), 1) << "the wait returned";
  EXPECT_EQ(value(R, refs[0]), 1) << "the killed wait took the count";
}

TEST(Abstract, BracketRunsReleaseOnEveryPath) {
  rt_regs *R = rt_self();
  std::string log;
  auto step = [&](char c, long fail = 0) {
    return probe::function(R, "v", [&log, c, fail](rt_regs *R2, const rt_word *) {
      log += c;
      if (fail) rt_raise(R2, probe::exception(R2, fail));
      return c == 'b' ? dx::int_(R2, 42) : quon_value("quon-prim", "Quon.Tuple", "()");
    });
  };
  rt_word abs = call(R, "AbstractSem", {step('a'), step('r')}, false);
  EXPECT_EQ(int_of(R, call(R, "withAbstractSem", {abs, step('b')})), 42);
  EXPECT_EQ(log, "abr");

  log.clear();
  EXPECT_RAISES_PROBE(R, call(R, "withAbstractSem", {abs, step('b', 7)}), 7);
  EXPECT_EQ(log, "abr");

  log.clear();
  rt_word failing = call(R, "AbstractSem", {step('a', 8), step('r')}, false);
  EXPECT_RAISES_PROBE(R, call(R, "withAbstractSem", {failing, step('b')}), 8);
  EXPECT_EQ(log, "a");
}

TEST(Records, NameEqualityAndStrictConstruction) {
  rt_regs *R = rt_self();
  rt_word eq = quon_value(kPackage, kModule, "Eq@SemaphoreName");
  rt_word eqf = rt_eval(R, rt_field(rt_eval(R, eq), 0)), nef = rt_eval(R, rt_field(rt_eval(R, eq), 1));
  const struct { const char *a, *b; bool equal; } cases[] = {{"/s", "/s", true}, {"/s", "/t", false}, {"", "/", false}};
  for (auto &c : cases) {
    EXPECT_EQ(is_true(R, rt_ap2(R, eqf, str(R, c.a), str(R, c.b), 0, 0)), c.equal) << c.a << " " << c.b;
    EXPECT_NE(is_true(R, rt_ap2(R, nef, str(R, c.a), str(R, c.b), 0, 0)), c.equal) << c.a << " " << c.b;
  }
  for (const char *rec : {"module:System.Semaphore", "tycon:SemaphoreName", "tycon:Semaphore", "tycon:WaitId",
                          "tycon:AbstractSem", "tycon:'SemaphoreName", "tycon:'Semaphore", "tycon:'WaitId",
                          "tycon:'AbstractSem"})
    EXPECT_NE(rt_lookup(kPackage, kModule, rec, "val"), nullptr) << rec;
  const struct { const char *con, *name; } descriptions[] = {
      {"Semaphore", "drelix-1.0.0-1235:System.Semaphore.Semaphore"},
      {"WaitId", "drelix-1.0.0-1235:System.Semaphore.WaitId"},
      {"AbstractSem", "drelix-1.0.0-1235:System.Semaphore.AbstractSem"}};
  for (auto &d : descriptions) {
    auto *info = static_cast<const rt_info *>(rt_lookup(kPackage, kModule, d.con, "con"));
    ASSERT_NE(info, nullptr) << d.con;
    EXPECT_STREQ(info->name, d.name);
  }

  // The name is evaluated before the handle, by both constructor forms.
  for (const char *ctor : {"Semaphore", "$WSemaphore"}) {
    probe::Counter handle;
    EXPECT_RAISES_PROBE(R, call(R, ctor, {probe::failing(R, 3), probe::counting(R, 0, handle)}, false), 3);
    EXPECT_EQ(handle.runs.load(), 0) << ctor;
  }
}
