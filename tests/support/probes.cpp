/*
 * Test support for the runtime. It builds heap values for tests: counting and failing thunks,
 * function values backed by C++ callables, probe exceptions and character lists. It runs work on
 * fresh native threads or with the calling thread suspended, and re-executes the test binary with
 * one extra environment setting. It lists the exports of a loaded library from its ELF dynamic
 * symbols. It also installs framework hooks: a watchdog that reports and ends a test that overruns
 * its budget, threadsafe death tests, and an optional heap check after each test. Function values
 * reference bodies and descriptors kept in never-freed deques, so the heap can point at them for
 * the whole run.
 */
#include "probes.h"

#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "roots.h"
#include "verify.h"
#include "quon/abi.h"
#include "quon/rt/array.h"
#include "quon/rt/heap.h"
#include "quon/rt/symbols.h"
#include "quon/rt/threads.h"

namespace probe {
namespace {

// Constructor for probe exceptions, whose single field is the id that exception_id reads back.
RT_CON_INFO(probe_exc_con, "quon-test:Probe.Failure", 0, 1, 0, 1);

// counting: p[1] value, p[2] Counter*
RT_ENTRY(counting_entry) {
  // The Counter is bumped on each entry of the code before the stored value in p[1] is returned.
  rt_obj *o = rt_obj_of(self);
  reinterpret_cast<Counter *>(o->p[2])->runs++;
  return o->p[1];
}
const rt_info counting_info = {counting_entry, "quon-test:Probe.counting", nullptr, 1, 1, RT_THUNK, 0, 0, 0, 0};

// failing: p[1] id, p[2] Counter* or 0
RT_ENTRY(failing_entry) {
  rt_obj *o = rt_obj_of(self);
  // A zero slot means no Counter was given, and then the thunk only raises.
  if (o->p[2]) reinterpret_cast<Counter *>(o->p[2])->runs++;
  // The raised constructor carries the id, so exception_id recovers it from what escapes.
  rt_raise(R, exception(R, static_cast<long>(o->p[1])));
}
const rt_info failing_info = {failing_entry, "quon-test:Probe.failing", nullptr, 0, 2, RT_THUNK, 0, 0, 0, 0};

// Bodies live as long as the test program: function values may be kept
// in static data by the code under test.
// Their descriptors likewise: one per function value, kept here (not only
// in the collected heap) so that the program still holds them.  Never
// destroyed: markers that run with the program may still be reading the
// heap's objects, and so their descriptors, while it exits.
std::mutex bodies_lock;
// push_back on a deque never moves existing elements, so the Body and rt_info pointers handed out
// stay valid as more are added.
std::deque<Body> &bodies = *new std::deque<Body>;
std::deque<rt_info> &descriptors = *new std::deque<rt_info>;

RT_ENTRY(function_entry) {
  rt_obj *o = rt_obj_of(self);
  const rt_info *i = rt_info_of(o);
  size_t n = 0;
  // Only kinds other than 'v' count as word arguments. For example, "pv" gives n = 1.
  for (const char *k = i->args; *k; k++) n += *k != 'v';
  rt_word args[RT_MAX_ARGS] = {a0, a1, a2, a3};
  // The first four arguments arrive as a0..a3, and any beyond that are read from the register
  // table.
  for (size_t k = 4; k < n; k++) args[k] = R->args[k];
  // p[0] holds the Body pointer that function() stored.
  return (*reinterpret_cast<Body *>(o->p[0]))(R, args);
}

}  // namespace

rt_word counting(rt_regs *R, rt_word value, Counter &c) {
  // The free variables are given in the order counting_entry reads them: the value, then the
  // Counter address.
  rt_word fv[2] = {value, reinterpret_cast<rt_word>(&c)};
  return rt_thunk(R, &counting_info, fv, 2);
}

// c may be null, and failing_entry then skips the count.
rt_word failing(rt_regs *R, long id, Counter *c) {
  rt_word fv[2] = {static_cast<rt_word>(id), reinterpret_cast<rt_word>(c)};
  return rt_thunk(R, &failing_info, fv, 2);
}

rt_word exception(rt_regs *R, long id) {
  rt_word w = static_cast<rt_word>(id);
  return rt_con(R, &probe_exc_con, &w, 1);
}

long exception_id(rt_word exc) {
  // Any value not built by exception() gives -1.
  if (rt_info_ref(exc) != &probe_exc_con) return -1;
  return static_cast<long>(rt_field(exc, 0));
}

rt_word function(rt_regs *R, const char *kinds, Body body) {
  // Each character of kinds is one argument; 'v' marks the token and sets RT_F_TOKEN below.
  size_t arity = strlen(kinds);
  Body *b;
  const rt_info *info;
  {
    // Tests build function values from several threads, and the deques are shared.
    std::lock_guard<std::mutex> g(bodies_lock);
    bodies.push_back(std::move(body));
    b = &bodies.back();
    // One descriptor per function value: kinds and arity vary per probe.
    descriptors.push_back({function_entry, "quon-test:Probe.function", kinds, 0, 1, RT_FUN,
                           static_cast<uint8_t>(RT_FUN_PTAG(arity)), static_cast<uint8_t>(arity),
                           static_cast<uint8_t>(strchr(kinds, 'v') ? RT_F_TOKEN : 0), 0});
    info = &descriptors.back();
  }
  // The object is a header plus one word, the body pointer.
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  // The header stores the address just past the descriptor, and function_entry gets the descriptor
  // back through rt_info_of.
  o->info = reinterpret_cast<rt_word>(info + 1);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[0] = reinterpret_cast<rt_word>(b);
  // The reference is tagged with the descriptor's pointer tag, which comes from the arity.
  return rt_ref(o, info->ptag);
}

rt_word code_value(rt_regs *R, const rt_info *info) {
  // Header only: a code value with a static descriptor has no payload.
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS);
  o->info = reinterpret_cast<rt_word>(info + 1);
  o->ccs = RT_CCS_DONT_CARE;
  return rt_ref(o, info->ptag);
}

std::optional<rt_word> escaped(rt_regs *R, const std::function<void()> &f) {
  rt_word exc;
  // The exception is returned when rt::guard reports one escaped from f; an empty result means f
  // returned normally.
  if (rt::guard(R, f, &exc)) return exc;
  return std::nullopt;
}

void on_small_stack(size_t stack_bytes, const std::function<void()> &f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t t;
  // rt_self is called first so that the new thread is known to the runtime before f runs.
  auto run = [](void *p) -> void * {
    (void)rt_self();
    (*static_cast<const std::function<void()> *>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()> *>(&f)), 0);
  // The join happens with the caller suspended, so that waiting here does not hold up collections
  // the new thread needs.
  outside([&] { pthread_join(t, nullptr); });
  pthread_attr_destroy(&attr);
}

void expect_interruptible(const std::function<void(rt_regs *)> &endless) {
  rt_regs *R = rt_self();
  std::atomic<bool> started{false};
  rt_word body = function(R, "v", [&](rt_regs *R, const rt_word *) {
    started = true;
    endless(R);
    return rt_word{0};
  });
  // The forked thread sets started and then runs endless, which is expected never to return by
  // itself.
  rt_word t = rt_fork(R, body, 0, 0, 0, 0);
  outside([&] {
    while (!started.load()) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  // The kill is sent after a collection, so the endless code is also checked for reaching a
  // safepoint while a collection is wanted.
  rt_collect();
  rt_killThread(R, t, RT_EXC(rt_exc_thread_killed), 0, 0, 0);
  rt_word status;
  // The loop treats statuses below RT_THREAD_FINISHED as still live. Each round reaches a
  // safepoint so that the loop itself never holds up the runtime.
  while ((status = rt_threadStatus(R, t, 0, 0, 0, 0)) < RT_THREAD_FINISHED) {
    rt_heap_safepoint(R);
    sched_yield();
  }
  EXPECT_EQ(status, static_cast<rt_word>(RT_THREAD_DIED));
}

rt_word cyclic_list(rt_word x) {
  rt_word l = quon_cons(x, quon_nil());
  // The cell's tail is set to the cell itself, giving an endless list of x.
  rt_con_of(l)->field[1] = l;
  return l;
}

void outside(const std::function<void()> &f) {
  rt_regs *R = rt_self();
  // RT_CALL_SAFE suspends the thread as for a safe foreign call, so collections can proceed while
  // f blocks in native code.
  rt_suspendThread(R, RT_CALL_SAFE);
  f();
  rt_resumeThread(R, RT_CALL_SAFE);
}

rt_word exported(const char *package, const char *module, const std::string &binding) {
  // quon_value gives 0 for a name that is not exported. That 0 is returned after a non-fatal
  // failure.
  rt_word v = quon_value(package, module, binding.c_str());
  EXPECT_NE(v, 0u) << package << ":" << module << "." << binding << " is not exported";
  return v;
}

std::vector<Export> library_exports(const void *addr) {
  Dl_info di;
  // dladdr returns 0 when no loaded object contains addr.
  if (!addr || !dladdr(addr, &di)) {
    ADD_FAILURE() << "no library holds " << addr;
    return {};
  }
  std::ifstream f(di.dli_fname, std::ios::binary);
  std::string img((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The whole file is read into memory and its headers are read as 64-bit ELF.
  auto *eh = reinterpret_cast<const Elf64_Ehdr *>(img.data());
  auto *sh = reinterpret_cast<const Elf64_Shdr *>(img.data() + eh->e_shoff);
  std::vector<Export> out;
  for (int i = 0; i < eh->e_shnum; i++) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    // The sh_link of a dynamic symbol section indexes its string table.
    const char *strtab = img.data() + sh[sh[i].sh_link].sh_offset;
    auto *syms = reinterpret_cast<const Elf64_Sym *>(img.data() + sh[i].sh_offset);
    for (size_t j = 0; j < sh[i].sh_size / sizeof(Elf64_Sym); j++) {
      // Undefined entries are imports, not exports.
      if (syms[j].st_shndx == SHN_UNDEF) continue;
      char pkg[512], mod[512], binding[512], kind[512];
      // Names that do not decode as runtime symbols, such as plain C functions, are skipped.
      if (rt_symbol_decode(strtab + syms[j].st_name, pkg, mod, binding, kind, sizeof pkg) == 0)
        out.push_back({pkg, mod, binding, kind});
    }
  }
  return out;
}

std::vector<char *> environment_with(std::string &setting) {
  std::vector<char *> env;
  // The entries point into environ and into setting, so setting must outlive the returned vector.
  // The final null ends the list for posix_spawn.
  for (char **e = environ; *e; ++e) env.push_back(*e);
  env.push_back(setting.data());
  env.push_back(nullptr);
  return env;
}

int run_self(const std::string &setting, const std::vector<std::string> &args,
             const posix_spawn_file_actions_t *actions) {
  // The copy gives environment_with a mutable buffer that lives until the spawn.
  std::string var = setting;
  std::vector<char *> env = environment_with(var);
  char self[] = "/proc/self/exe";
  // argv needs mutable char pointers, hence a private copy of args.
  std::vector<std::string> words(args);
  std::vector<char *> argv{self};
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, self, actions, nullptr, argv.data(), env.data()) != 0) return -1;
  int status;
  // The result is the raw waitpid status, or -1 if spawning or waiting fails.
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

int run_self_reading_stderr(const std::string &setting, const std::vector<std::string> &args, std::string *err) {
  char path[] = "/tmp/quon-test-stderr-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  // The file is unlinked at once and lives on through fd, which the child inherits as its stderr.
  unlink(path);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd, 2);
  int status = run_self(setting, args, &fa);
  posix_spawn_file_actions_destroy(&fa);
  err->clear();
  char buf[4096];
  // pread reads from an explicit offset. The child shared this descriptor's file offset and left
  // it at the end of what it wrote.
  for (off_t at = 0;;) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    err->append(buf, static_cast<size_t>(n));
    at += n;
  }
  close(fd);
  return status;
}

size_t resident_bytes() {
  long pages = 0, resident = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  // The second field of statm is the resident page count; a missing file or a bad parse gives 0.
  if (!f || fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  if (f) fclose(f);
  return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

std::string this_test_only() {
  const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
  // Passing this filter to run_self makes the child run only the current test.
  return std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
}

bool sanitized() { return std::getenv("QUON_SANITIZED") != nullptr; }
uint64_t stress_every() {
  const char *n = std::getenv("QUON_TEST_HEAP_STRESS");
  // The value is parsed in base 10, and an unset variable means 0.
  return n ? std::strtoull(n, nullptr, 10) : 0;
}
bool stressed() { return stress_every() != 0; }

rt_word char_list(rt_regs *R, const std::string &s) {
  // The constructors are looked up once, on the first call.
  static const auto *C = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", "C#", "con"));
  static const auto *Cons = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", ":", "con"));
  rt_word list = quon_value("quon-prim", "Quon.Types", "[]");
  // The list is built from the last character backwards, so "ab" becomes C# 'a' : (C# 'b' : []).
  // Each byte is taken as unsigned.
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    rt_word c = static_cast<unsigned char>(*it);
    rt_word cell[2] = {rt_con(R, C, &c, 1), list};
    list = rt_con(R, Cons, cell, 2);
  }
  return list;
}

std::string chars(rt_regs *R, rt_word list) {
  std::string out;
  // Tag bits 2 are taken as a cons cell. Any other tag, such as the empty list's, ends the walk.
  for (rt_word l = rt_eval(R, list); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
    out += static_cast<char>(rt_field(rt_eval(R, rt_field(l, 0)), 0));
  return out;
}

// When f's heap object is finalized, destroy runs on kept, and kept is then freed with
// traced_free, so it must come from traced_alloc.
void release_with(rt_word f, void *kept, void (*destroy)(void *)) {
  struct Release {
    void *kept;
    void (*destroy)(void *);
  };
  rt_heap_finalizer(rt_obj_of(f), [](void *, void *data) {
    auto *r = static_cast<Release *>(data);
    r->destroy(r->kept);
    traced_free(r->kept);
    // The Release record is deleted by the finalizer itself.
    delete r;
  }, new Release{kept, destroy});
}

void *traced_alloc(size_t bytes) {
  return rt_root_alloc(bytes);
}
void traced_free(void *p) { rt_root_free(p); }

}  // namespace probe

// CI runs some suites with the collector in its stress setting: a
// collection every QUON_TEST_HEAP_STRESS allocations, the heap checked
// after each.
static const bool heap_stress = [] {
  // The stress setting is applied during static initialisation, before any test runs.
  if (const char *n = std::getenv("QUON_TEST_HEAP_STRESS")) rt_heap_set_stress(std::strtoull(n, nullptr, 10), 1);
  return true;
}();

namespace {

const char *waiting_on(rt_word status) {
  // Statuses are turned into words for the watchdog's report of each thread.
  switch (status) {
    case RT_THREAD_RUNNING: return "running";
    case RT_THREAD_BLOCKED_MVAR: return "blocked in a mailbox (take, put or read)";
    case RT_THREAD_BLOCKED_IOPORT: return "blocked reading a port";
    case RT_THREAD_BLOCKED_DELAY: return "in a delay";
    case RT_THREAD_BLOCKED_READ: return "waiting for a descriptor to read";
    case RT_THREAD_BLOCKED_WRITE: return "waiting for a descriptor to write";
    case RT_THREAD_BLOCKED_THROWTO: return "waiting for a kill to be delivered";
    case RT_THREAD_BLOCKED_BLACKHOLE: return "waiting for a computation another thread evaluates";
    case RT_THREAD_BLOCKED_STM: return "blocked in a transaction's retry";
    case RT_THREAD_BLOCKED_FOREIGN: return "inside a foreign call";
    case RT_THREAD_FINISHED: return "finished";
    case RT_THREAD_DIED: return "died";
    default: return "in an unknown state";
  }
}

// The test's own thread prints its native stack when asked.
void print_stack(int) {
  // This runs as a signal handler on the test's thread, so it writes through write and
  // backtrace_symbols_fd rather than stdio.
  void *frames[64];
  int n = backtrace(frames, 64);
  static const char head[] = "quon-test watchdog: the test's thread:\n";
  (void)!write(2, head, sizeof head - 1);
  backtrace_symbols_fd(frames, n, 2);
}

class Watchdog {
 public:
  static Watchdog &the() {
    // The watchdog is never deleted, so its detached thread never sees a destroyed object.
    static Watchdog *w = new Watchdog;  // lives as long as the process
    return *w;
  }
  // A death test's child gets no test events: a budget set there starts
  // the watch itself.
  void budget(double seconds) {
    std::lock_guard<std::mutex> g(m_);
    if (!armed_) {
      const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
      arm(t ? std::string(t->test_suite_name()) + "." + t->name() : "the test");
    }
    // The deadline counts from the test's start, not from this call. For example, budget(10) under
    // the sanitizers without stress ends at start + 40 s.
    deadline_ = start_ + scaled(seconds);
    budget_ = seconds;
    cv_.notify_all();
  }

  using Clock = std::chrono::steady_clock;
  static Clock::duration scaled(double seconds) {
    // Sanitizers multiply the budget by 4 and stress by 2, so both together give 8.
    double factor = (probe::sanitized() ? 4 : 1) * (probe::stressed() ? 2 : 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * factor));
  }

 private:
  friend class WatchdogListener;
  void start(const ::testing::TestInfo &t) {
    std::lock_guard<std::mutex> g(m_);
    arm(std::string(t.test_suite_name()) + "." + t.name());
  }
  // Callers hold m_. The watcher thread is started only once, on the first arm.
  void arm(std::string test) {
    if (!started_) {
      started_ = true;
      // The first backtrace loads the unwinder, which allocates: not in the
      // signal handler.
      void *frame;
      backtrace(&frame, 1);
      std::thread([this] { watch(); }).detach();
    }
    test_ = std::move(test);
    tester_ = pthread_self();
    start_ = Clock::now();
    budget_ = probe::kWatchdogSeconds;
    deadline_ = start_ + scaled(budget_);
    armed_ = true;
    cv_.notify_all();
  }
  void end() {
    std::lock_guard<std::mutex> g(m_);
    armed_ = false;
    cv_.notify_all();
  }
  void watch() {
    // The loop runs with m_ held. It re-checks after every wake, since budget may move the
    // deadline or end may disarm, and it fires only once it is armed and past the deadline.
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
      if (!armed_) {
        cv_.wait(g);
      } else if (Clock::now() < deadline_) {
        cv_.wait_until(g, deadline_);
      } else {
        fire();
      }
    }
  }
  // Reports and ends the process.  The report asks the runtime for its
  // threads; should that hang too, the process ends anyway.
  [[noreturn]] void fire() {
    // fire runs with m_ still held, so no listener call can disarm the watchdog while the report
    // is made.
    fflush(nullptr);
    fprintf(stderr, "quon-test watchdog: %s still runs after %.1f s (budget %.1f s): it hangs\n", test_.c_str(),
            std::chrono::duration<double>(Clock::now() - start_).count(), budget_);
    // This thread ends the process after 10 s even if the report below hangs.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      _exit(124);
    }).detach();
    // The tester thread is signalled to print its own native stack, and the sleep gives the
    // handler time to write it.
    signal(SIGRTMIN + 10, print_stack);
    pthread_kill(tester_, SIGRTMIN + 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rt_regs *R = rt_self();
    rt_word threads = rt_listThreads(R, 0, 0, 0, 0, 0);
    fprintf(stderr, "quon-test watchdog: %zu language threads:\n", size_t(rt_array_count(threads)));
    for (rt_word k = 0; k < rt_array_count(threads); k++) {
      rt_word t = rt_array_elems(threads)[k];
      // The watchdog's own entry, registered by rt_self, is skipped.
      if (t == R->cur_thread) continue;
      fprintf(stderr, "  thread %p: %s\n", reinterpret_cast<void *>(t), waiting_on(rt_threadStatus(R, t, 0, 0, 0, 0)));
    }
    fflush(stderr);
    _exit(124);
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool started_ = false, armed_ = false;
  std::string test_;
  pthread_t tester_{};
  Clock::time_point start_, deadline_;
  // Both budget_ and deadline_ are reset by arm at each test start.
  double budget_ = probe::kWatchdogSeconds;
};

// The framework owns (and deletes at exit) the listener, not the watchdog,
// whose thread outlives it.
class WatchdogListener : public ::testing::EmptyTestEventListener {
  // Each test start re-arms the watchdog, and each test end disarms it, through the leaked
  // singleton.
  void OnTestStart(const ::testing::TestInfo &t) override { Watchdog::the().start(t); }
  void OnTestEnd(const ::testing::TestInfo &) override { Watchdog::the().end(); }
};
[[maybe_unused]] const bool watchdog_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
  return true;
}();

}  // namespace

void probe::watchdog_budget(double seconds) { Watchdog::the().budget(seconds); }

// The collector runs marker threads: death tests must re-execute the binary
// rather than fork a multi-threaded process.  The flag is set once the
// framework runs: a static initialiser may run before the flag's own
// constructor, which would then discard (and leak) the value.
namespace {
struct ThreadsafeDeathTests : ::testing::Environment {
  // Death tests re-execute the binary rather than fork the running process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
[[maybe_unused]] ::testing::Environment *const threadsafe_death_tests =
    ::testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);
}  // namespace

// With QUON_VERIFY_HEAP set in the environment, every test ends with a
// collection that checks every reference of the heap (the collector ends
// the program on the first fault) and a check of every root slot.  Off by
// default: a test may leave threads running that change objects while they
// are checked.
namespace {

// This predicate for verify_reference accepts only addresses that begin an object.
bool starts_object(const void *p) { return rt_heap_object_start(p) == p; }

using probe::stress_every;

struct HeapCheck : testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo &t) override {
    // One collection is run with the heap check forced on. The setting is then restored: checking
    // stays on only when a stress interval is set.
    rt_heap_set_stress(stress_every(), 1);
    rt_collect();
    rt_heap_set_stress(stress_every(), stress_every() != 0);
    std::string fault;
    // The roots outside the heap: each names an object, with its tag bits.
    rt::for_each_root_slot([&](rt_word *slot) {
      // Only the first fault is kept.
      if (!fault.empty()) return;
      std::string why = rt::verify_reference(*slot, starts_object);
      if (!why.empty()) fault = "root slot " + std::to_string(reinterpret_cast<uintptr_t>(slot)) + ": " + why;
    });
    if (fault.empty()) return;
    fprintf(stderr, "heap check after %s.%s: %s\n", t.test_suite_name(), t.name(), fault.c_str());
    // The report names the test before aborting, so the run stops at the test that left a fault.
    abort();
  }
};

struct HeapCheckInstaller {
  HeapCheckInstaller() {
    // The check is installed only when QUON_VERIFY_HEAP is set, at static initialisation.
    if (getenv("QUON_VERIFY_HEAP")) testing::UnitTest::GetInstance()->listeners().Append(new HeapCheck);
  }
} heap_check_installer;

}  // namespace
