// Mutable variables through their wrappers: contents stored and read back
// exactly as written, the write rule's report of the replaced value, and the
// atomic read-modify-write entries.
#include <mutex>
#include <thread>
#include <vector>

#include "probes.h"
#include "wrappers.h"
#include "quon/abi.h"
#include "quon/rt/mutvar.h"

namespace {
struct DirtyCall {
  rt_word v, replaced, contents_then;
};
std::mutex dirty_lock;
std::vector<DirtyCall> dirty_calls;
}  // namespace

// Stands in for the runtime's report: records the call (with the contents
// at that moment, which must already be the new value), then marks and
// remembers the variable, as the runtime's report does.
extern "C" void dirty_MUT_VAR(rt_regs *R, rt_word v, rt_word replaced) {
  {
    std::lock_guard<std::mutex> g(dirty_lock);
    dirty_calls.push_back({v, replaced, rt_obj_of(v)->p[0]});
  }
  __atomic_store_n(&rt_obj_of(v)->info, RT_DESC(rt_MUT_VAR_DIRTY_info), __ATOMIC_RELAXED);
  rt_remember(R, rt_obj_of(v));
}

namespace {

using pwt::call;

rt_word new_var(rt_word x) { return call("newMutVar#", {x})[0]; }
bool clean(rt_word v) { return rt_obj_of(v)->info == RT_DESC(rt_MUT_VAR_CLEAN_info); }

TEST(MutVar, ContentsStoredAndReadUnevaluated) {
  rt_regs *R = rt_self();
  probe::Counter c;
  rt_word t = probe::counting(R, quon_mk_int(1), c);
  rt_word v = new_var(t);
  EXPECT_EQ(rt_info_ref(v)->kind, RT_MUTVAR);
  EXPECT_TRUE(clean(v));
  EXPECT_EQ(call("readMutVar#", {v})[0], t);
  EXPECT_EQ(pwt::apply("readMutVar#", {v, 0})[0], t);
  EXPECT_EQ(c.runs, 0);
}

TEST(MutVar, WritersReportTheReplacedValueOnlyWhenClean) {
  struct Case {
    const char *wrapper;
    bool returns_previous;
  };
  for (Case k : {Case{"writeMutVar#", false}, Case{"atomicSwapMutVar#", true}}) {
    SCOPED_TRACE(k.wrapper);
    rt_word a = quon_mk_int(1), b = quon_mk_int(2), d = quon_mk_int(3);
    rt_word v = new_var(a);
    dirty_calls.clear();
    auto r1 = call(k.wrapper, {v, b});
    ASSERT_EQ(dirty_calls.size(), 1u);
    EXPECT_EQ(dirty_calls[0].v, v);
    EXPECT_EQ(dirty_calls[0].replaced, a);
    EXPECT_EQ(dirty_calls[0].contents_then, b);  // new value in place first
    EXPECT_FALSE(clean(v));
    auto r2 = call(k.wrapper, {v, d});
    EXPECT_EQ(dirty_calls.size(), 1u);  // dirty: no second report
    EXPECT_EQ(call("readMutVar#", {v})[0], d);
    if (k.returns_previous) {
      EXPECT_EQ(r1[0], a);
      EXPECT_EQ(r2[0], b);
    }
  }
}

TEST(MutVar, CompareAndSwapComparesReferences) {
  rt_word a = quon_mk_int(1), b = quon_mk_int(2), equal_to_a = quon_mk_int(1);
  rt_word v = new_var(a);
  auto miss = call("casMutVar#", {v, equal_to_a, b});  // equal contents, other object
  EXPECT_EQ(miss[0], 1u);
  EXPECT_EQ(miss[1], a);
  auto hit = call("casMutVar#", {v, a, b});
  EXPECT_EQ(hit[0], 0u);
  EXPECT_EQ(hit[1], b);
  EXPECT_EQ(call("readMutVar#", {v})[0], b);
}

TEST(MutVar, AtomicModifyLeavesSuspendedResults) {
  rt_regs *R = rt_self();
  int runs = 0;
  // f x = (x + 1, x * 10), as a pair of boxed Ints.
  rt_word f = probe::function(R, "p", [&runs](rt_regs *R2, const rt_word *a) {
    runs++;
    int64_t x = quon_int(a[0]);
    rt_word fields[2] = {quon_mk_int(x + 1), quon_mk_int(x * 10)};
    (void)R2;
    return quon_apply(quon_value("quon-prim", "Quon.Tuple", "(,)"), 2, fields);
  });
  rt_word x = quon_mk_int(4);
  rt_word v = new_var(x);
  auto r = call("atomicModifyMutVar2#", {v, f});
  EXPECT_EQ(r[0], x);
  EXPECT_EQ(runs, 0);  // nothing computed yet
  rt_word now = call("readMutVar#", {v})[0];
  EXPECT_EQ(quon_int(now), 5);
  rt_word pair = rt_eval(R, r[1]);
  EXPECT_EQ(quon_int(rt_field(pair, 1)), 40);
  EXPECT_EQ(runs, 1);  // shared between the contents and the result

  rt_word g = probe::function(R, "p", [](rt_regs *, const rt_word *a) { return quon_mk_int(quon_int(a[0]) * 2); });
  auto s = call("atomicModifyMutVar_#", {v, g});
  EXPECT_EQ(s[0], now);
  EXPECT_EQ(quon_int(s[1]), 10);
  EXPECT_EQ(call("readMutVar#", {v})[0], s[1]);
}

TEST(MutVar, ConcurrentModificationsAreAtomic) {
  rt_regs *R = rt_self();
  rt_word inc = probe::function(R, "p", [](rt_regs *, const rt_word *a) { return quon_mk_int(quon_int(a[0]) + 1); });
  rt_word v = new_var(quon_mk_int(0));
  std::vector<std::thread> ts;
  for (int k = 0; k < 8; k++)
    ts.emplace_back([&] {
      for (int n = 0; n < 2000; n++) {
        rt_word old = call("atomicModifyMutVar_#", {v, inc})[1];
        quon_eval(old);  // keep the chain of suspended increments short
      }
    });
  probe::outside([&] { for (auto &t : ts) t.join(); });
  EXPECT_EQ(quon_int(call("readMutVar#", {v})[0]), 8 * 2000);
}

TEST(ThreadId, MyThreadIdIsTheRegisterTablesThread) {
  rt_regs *R = rt_self();
  EXPECT_EQ(call("myThreadId#", {})[0], R->cur_thread);
  EXPECT_EQ(rt_info_ref(R->cur_thread)->kind, RT_TSO);
  EXPECT_EQ(call("eqStablePtr#", {7, 7})[0], 1u);
  EXPECT_EQ(call("eqStablePtr#", {7, 8})[0], 0u);
}

}  // namespace
