// Probes for tests: suspended computations that count their runs or fail
// with a distinguishable exception, function values backed by C++ lambdas,
// assertions on escaping exceptions and object identity, a runner for code
// that must live within a small native stack, exports by name, this
// program run again in a child process, the settings that slow a run
// down, character lists, the watchdog and memory the collector scans.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "quon/rt/core.h"

namespace probe {

// Counts runs of suspended computations.
struct Counter {
  std::atomic<int> runs{0};
};

// A suspended computation that counts its runs and yields `value`.
rt_word counting(rt_regs *R, rt_word value, Counter &c);
// A suspended computation that raises the probe exception `id` when run
// (and counts its runs if a counter is given).
rt_word failing(rt_regs *R, long id, Counter *c = nullptr);
// The probe exception `id` itself, and the id of a probe exception (-1 for
// any other exception).
rt_word exception(rt_regs *R, long id);
long exception_id(rt_word exc);

// A function value of the given argument kinds ("pp", "wv", ...) whose code
// runs `body` on the non-token arguments.
using Body = std::function<rt_word(rt_regs *, const rt_word *args)>;
rt_word function(rt_regs *R, const char *kinds, Body body);
void *traced_alloc(size_t bytes);
// Destroys the callable at `kept` (with `destroy`) and frees its memory once
// the collector finds the function value f unreachable.
void release_with(rt_word f, void *kept, void (*destroy)(void *));
// The same for a callable of any type, kept whole in memory the collector
// scans for as long as its function value lives: references it captures by
// value stay alive, where a std::function would keep larger captures in
// memory the collector never reads.  (A capture that itself owns memory,
// such as a std::function or a std::vector, keeps its contents out of
// sight: capture the callable or a Refs instead.)
template <class F>
  requires(!std::is_same_v<std::decay_t<F>, Body>)
rt_word function(rt_regs *R, const char *kinds, F &&body) {
  using Fn = std::decay_t<F>;
  Fn *kept = new (traced_alloc(sizeof(Fn))) Fn(std::forward<F>(body));
  rt_word f = function(R, kinds, Body([kept](rt_regs *R2, const rt_word *args) -> rt_word { return (*kept)(R2, args); }));
  release_with(f, kept, [](void *p) { static_cast<Fn *>(p)->~Fn(); });
  return f;
}

// Reading results: True (tag bits 2), Nothing (tag bits 1) and the value
// of a Just, each after evaluating; the Ints of a list, evaluating it all.
inline bool is_true(rt_regs *R, rt_word b) { return rt_tag_bits(rt_eval(R, b)) == 2; }
inline bool is_nothing(rt_regs *R, rt_word m) { return rt_tag_bits(rt_eval(R, m)) == 1; }
inline rt_word just_of(rt_regs *R, rt_word m) {
  rt_word e = rt_eval(R, m);
  EXPECT_EQ(rt_tag_bits(e), 2u) << "not a Just";
  return rt_field(e, 0);
}
inline std::vector<long> ints(rt_regs *R, rt_word list) {
  std::vector<long> out;
  for (rt_word l = rt_eval(R, list); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
    out.push_back(static_cast<long>(rt_field(rt_eval(R, rt_field(l, 0)), 0)));
  return out;
}

// A function value (no free variables) for a descriptor written in a test.
rt_word code_value(rt_regs *R, const rt_info *info);

// Runs f; returns the exception that escaped, or nothing.
std::optional<rt_word> escaped(rt_regs *R, const std::function<void()> &f);
// True when a and b designate the same object (tag bits ignored).
inline bool same_object(rt_word a, rt_word b) { return rt_obj_of(a) == rt_obj_of(b); }

// Runs f on a fresh attached thread whose native stack is `stack_bytes`
// large, and waits for it.
void on_small_stack(size_t stack_bytes, const std::function<void()> &f);

// Runs f, which waits for other threads (joins them, sleeps) without using
// the runtime, as a foreign call: a collection that another thread needs
// meanwhile does not wait for this one.
void outside(const std::function<void()> &f);

// Runs `endless` (a loop that never ends by itself: a walk of a cyclic
// evaluated list, say) in a forked thread, lets it run a moment, then
// collects and kills the thread: the collection waits for the loop to stop
// at a safe point and the kill for it to take the exception at one, so a
// loop without safe points hangs here until the test's watchdog ends it.
void expect_interruptible(const std::function<void(rt_regs *)> &endless);
// The endless evaluated list x : x : ..., one cell that is its own tail.
rt_word cyclic_list(rt_word x);

// The static value of an export, by its package, module and binding
// (quon_value); one the libraries do not export fails the test and gives 0.
rt_word exported(const char *package, const char *module, const std::string &binding);

// The exports of the shared library that holds `addr`, as its dynamic
// symbol table lists them (decoded symbols; others are left out).
struct Export {
  std::string package, module, binding, kind;
};
std::vector<Export> library_exports(const void *addr);

// Runs this program again in a child process: its environment this one's
// with `setting` (NAME=value) added, its arguments `args`, its descriptors
// as `actions` arranges them (nullptr: this process's).  Waits for it and
// gives its wait status, or -1 where it could not be started or waited for.
int run_self(const std::string &setting, const std::vector<std::string> &args = {},
             const posix_spawn_file_actions_t *actions = nullptr);
// The same with its standard error written to a file and read back into
// *err whole, for a test whose oracle is what another process says.
int run_self_reading_stderr(const std::string &setting, const std::vector<std::string> &args, std::string *err);
// The current test alone (--gtest_filter=Suite.Name), for run_self.
std::string this_test_only();
// Pages of this process resident in memory (the kernel's count, from
// /proc/self/statm), in bytes; 0 where it cannot be read.
size_t resident_bytes();
// This process's environment with `setting` (NAME=value, which must
// outlive the result) added, for a test that starts this program again
// its own way (a limit set between fork and exec, descriptors it reads as
// the program runs).
std::vector<char *> environment_with(std::string &setting);

// Runs in which every step costs many times more: under the sanitizers
// (QUON_SANITIZED set) and in the heap's stress setting
// (QUON_TEST_HEAP_STRESS=N: a collection, and a check of the whole heap,
// every N allocations, so a test's cost grows with the square of its live
// data).  Tests with the largest data take less of it there, and check the
// same things on it.
bool sanitized();
bool stressed();
// The N of the stress setting (0: off), for a test that changes the
// setting and puts it back.
uint64_t stress_every();
// n, or n / divisor in a sanitized or stressed run.
inline long scaled(long n, long divisor = 10) { return sanitized() || stressed() ? n / divisor : n; }

// Rounds of work whose pace is the scheduler's (threads handing off to
// each other): at most `most`, and only while `seconds` have not passed
// since the first, which always runs.  A loaded machine makes such a test
// check fewer rounds, never fail.
//
//   for (probe::Rounds round(2000, 5); round.next();) ...
class Rounds {
 public:
  Rounds(long most, double seconds)
      : most_(most), until_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                   std::chrono::duration<double>(seconds))) {}
  bool next() {
    if (done_ >= most_ || (done_ > 0 && std::chrono::steady_clock::now() >= until_)) return false;
    done_++;
    return true;
  }
  long done() const { return done_; }

 private:
  long most_, done_ = 0;
  std::chrono::steady_clock::time_point until_;
};

// Character lists (quon-prim's [Char] of C# boxes), built from bytes and
// read back, evaluating as they go.
rt_word char_list(rt_regs *R, const std::string &s);
std::string chars(rt_regs *R, rt_word list);

// Every test runs under a watchdog: a test still running after its budget
// (a few times its usual running time) ends the process, after printing
// which test it was, what each language thread waits on, and the native
// stack of the test's own thread.  The budget is kWatchdogSeconds unless
// the test sets its own (from its start) with watchdog_budget; it is
// stretched under the sanitizers and in the stress setting.
constexpr double kWatchdogSeconds = 60;
void watchdog_budget(double seconds);

// Memory that the collector scans but never frees: references kept in a
// container outside the stack and the heap stay alive while it holds them.
void *traced_alloc(size_t bytes);
void traced_free(void *p);
template <class T>
struct TracedAllocator {
  using value_type = T;
  TracedAllocator() = default;
  template <class U>
  TracedAllocator(const TracedAllocator<U> &) {}
  T *allocate(size_t n) { return static_cast<T *>(traced_alloc(n * sizeof(T))); }
  void deallocate(T *p, size_t) { traced_free(p); }
  template <class U>
  bool operator==(const TracedAllocator<U> &) const { return true; }
};
// A vector of references the collector sees, and a vector of records that
// hold references.
using Refs = std::vector<rt_word, TracedAllocator<rt_word>>;
template <class T>
using Traced = std::vector<T, TracedAllocator<T>>;

}  // namespace probe

// EXPECT_RAISES_PROBE(R, stmt, id): stmt raises the probe exception id.
#define EXPECT_RAISES_PROBE(R, stmt, id)                                         \
  do {                                                                           \
    auto e_ = probe::escaped(R, [&] { (void)(stmt); });                          \
    ASSERT_TRUE(e_.has_value()) << "no exception escaped from " #stmt;           \
    EXPECT_EQ(probe::exception_id(*e_), (long)(id)) << rt_exception_text(*e_);   \
  } while (0)
// EXPECT_RAISES_OBJ(R, stmt, obj): stmt raises the static exception obj,
// with or without a call stack.
#define EXPECT_RAISES_OBJ(R, stmt, obj)                                          \
  do {                                                                           \
    auto e_ = probe::escaped(R, [&] { (void)(stmt); });                          \
    ASSERT_TRUE(e_.has_value()) << "no exception escaped from " #stmt;           \
    EXPECT_EQ(rt_obj_of(rt_exc_value(*e_)), &(obj)) << rt_exception_text(*e_);   \
  } while (0)
