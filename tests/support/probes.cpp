#include "probes.h"

#include <dlfcn.h>
#include <gc/gc.h>
#include <gc/gc_mark.h>
#include <pthread.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "roots.h"
#include "verify.h"

namespace probe {
namespace {

RT_CON_INFO(probe_exc_con, "quon-test:Probe.Failure", 0, 1, 0, 1);

// counting: p[1] value, p[2] Counter*
RT_ENTRY(counting_entry) {
  rt_obj *o = rt_obj_of(self);
  reinterpret_cast<Counter *>(o->p[2])->runs++;
  return o->p[1];
}
const rt_info counting_info = {counting_entry, "quon-test:Probe.counting", nullptr, 1, 1, RT_THUNK, 0, 0, 0, 0};

// failing: p[1] id, p[2] Counter* or 0
RT_ENTRY(failing_entry) {
  rt_obj *o = rt_obj_of(self);
  if (o->p[2]) reinterpret_cast<Counter *>(o->p[2])->runs++;
  rt_raise(R, exception(R, static_cast<long>(o->p[1])));
}
const rt_info failing_info = {failing_entry, "quon-test:Probe.failing", nullptr, 0, 2, RT_THUNK, 0, 0, 0, 0};

// Bodies live as long as the test program: function values may be kept
// in static data by the code under test.
std::mutex bodies_lock;
std::deque<Body> bodies;

RT_ENTRY(function_entry) {
  rt_obj *o = rt_obj_of(self);
  const rt_info *i = rt_info_of(o);
  size_t n = 0;
  for (const char *k = i->args; *k; k++) n += *k != 'v';
  rt_word args[RT_MAX_ARGS] = {a0, a1, a2, a3};
  for (size_t k = 4; k < n; k++) args[k] = R->args[k];
  return (*reinterpret_cast<Body *>(o->p[0]))(R, args);
}

}  // namespace

rt_word counting(rt_regs *R, rt_word value, Counter &c) {
  rt_word fv[2] = {value, reinterpret_cast<rt_word>(&c)};
  return rt_thunk(R, &counting_info, fv, 2);
}

rt_word failing(rt_regs *R, long id, Counter *c) {
  rt_word fv[2] = {static_cast<rt_word>(id), reinterpret_cast<rt_word>(c)};
  return rt_thunk(R, &failing_info, fv, 2);
}

rt_word exception(rt_regs *R, long id) {
  rt_word w = static_cast<rt_word>(id);
  return rt_con(R, &probe_exc_con, &w, 1);
}

long exception_id(rt_word exc) {
  if (rt_info_ref(exc) != &probe_exc_con) return -1;
  return static_cast<long>(rt_field(exc, 0));
}

rt_word function(rt_regs *R, const char *kinds, Body body) {
  Body *b;
  {
    std::lock_guard<std::mutex> g(bodies_lock);
    bodies.push_back(std::move(body));
    b = &bodies.back();
  }
  size_t arity = strlen(kinds);
  // One descriptor per function value: kinds and arity vary per probe.
  auto *info = new rt_info{function_entry, "quon-test:Probe.function", kinds, 0, 1, RT_FUN,
                           static_cast<uint8_t>(RT_FUN_PTAG(arity)), static_cast<uint8_t>(arity),
                           static_cast<uint8_t>(strchr(kinds, 'v') ? RT_F_TOKEN : 0), 0};
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  o->info = reinterpret_cast<rt_word>(info + 1);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[0] = reinterpret_cast<rt_word>(b);
  return rt_ref(o, info->ptag);
}

rt_word code_value(rt_regs *R, const rt_info *info) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS);
  o->info = reinterpret_cast<rt_word>(info + 1);
  o->ccs = RT_CCS_DONT_CARE;
  return rt_ref(o, info->ptag);
}

std::optional<rt_word> escaped(rt_regs *R, const std::function<void()> &f) {
  rt_word exc;
  if (rt::guard(R, f, &exc)) return exc;
  return std::nullopt;
}

void on_small_stack(size_t stack_bytes, const std::function<void()> &f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t t;
  auto run = [](void *p) -> void * {
    (void)rt_self();
    (*static_cast<const std::function<void()> *>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()> *>(&f)), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

void *traced_alloc(size_t bytes) {
  void *p = GC_MALLOC_UNCOLLECTABLE(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}
void traced_free(void *p) { GC_FREE(p); }

}  // namespace probe

// The collector runs marker threads: death tests must re-execute the binary
// rather than fork a multi-threaded process.
static const bool threadsafe_death_tests = [] {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return true;
}();

// With QUON_VERIFY_HEAP set in the environment, every test ends with a
// collection and a check of every reachable object of the collector's heap
// whose first word is a descriptor of a loaded object file; the first
// fault ends the test program.  Off by default: a test may leave threads
// running that change objects while they are checked, and the conservative
// collector counts as reachable a dead object that a stale stack word
// still names, whose referents may already hold other objects (a fault
// reported for such an object is not one of the live heap).
namespace {

bool starts_object(const void *p) { return GC_base(const_cast<void *>(p)) == p; }

bool loaded(const void *p) {
  Dl_info info;
  return p && dladdr(p, &info) != 0;
}

struct HeapScan {
  std::unordered_set<rt_word> descriptors, not_descriptors;
  std::string fault;
  size_t checked = 0;

  bool descriptor(rt_word d) {
    if (descriptors.count(d)) return true;
    if (not_descriptors.count(d)) return false;
    bool ok = (d & 7) == 0 && d > sizeof(rt_info) && loaded(reinterpret_cast<const rt_info *>(d) - 1);
    if (ok) {
      const rt_info *i = reinterpret_cast<const rt_info *>(d) - 1;
      ok = i->kind >= RT_CON && i->kind <= RT_COMPACT_BLOCK && loaded(i->name) && strchr(i->name, ':');
    }
    (ok ? descriptors : not_descriptors).insert(d);
    return ok;
  }
};

// Under the collector's lock only the list is made (no dladdr there: its
// lock may be held by a thread waiting for the collector's).
void list_one(void *obj, size_t, void *ctx) {
  static_cast<std::vector<rt_obj *> *>(ctx)->push_back(static_cast<rt_obj *>(obj));
}

struct HeapCheck : testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo &t) override {
    GC_gcollect();
    std::vector<rt_obj *> live;
    live.reserve(1 << 20);
    GC_call_with_alloc_lock(
        [](void *ctx) -> void * {
          GC_enumerate_reachable_objects_inner(list_one, ctx);
          return nullptr;
        },
        &live);
    HeapScan scan;
    for (rt_obj *o : live) {
      if (!scan.descriptor(o->info)) continue;
      scan.checked++;
      scan.fault = rt::verify_object(o, starts_object);
      if (!scan.fault.empty()) break;
    }
    // The roots outside the heap: each names an object, with its tag bits.
    rt::for_each_root_slot([&](rt_word *slot) {
      if (!scan.fault.empty()) return;
      std::string why = rt::verify_reference(*slot, starts_object);
      if (!why.empty()) scan.fault = "root slot " + std::to_string(reinterpret_cast<uintptr_t>(slot)) + ": " + why;
    });
    if (scan.fault.empty()) return;
    fprintf(stderr, "heap check after %s.%s: %s\n", t.test_suite_name(), t.name(), scan.fault.c_str());
    abort();
  }
};

struct HeapCheckInstaller {
  HeapCheckInstaller() {
    if (getenv("QUON_VERIFY_HEAP")) testing::UnitTest::GetInstance()->listeners().Append(new HeapCheck);
  }
} heap_check_installer;

}  // namespace
