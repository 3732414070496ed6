// Arrays of references: the inline reads, sizes, writes (barrier, dirty
// descriptor, card byte) and unsafe freezes, and the runtime's entries
// behind the other wrappers.  Object words are read raw, by the layout,
// rather than through the runtime's accessors.

#include <algorithm>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "probes.h"
#include "wrappers.h"
#include "quon/rt/array.h"
#include "quon/rt/heap.h"

// The barrier function, in place of the runtime's for this program: it
// records every call and what the overwritten slot held at that moment.
namespace {
struct BarrierCall {
  rt_regs *R;
  rt_word overwritten, slot_then;
};
std::mutex barrier_lock;
std::vector<BarrierCall> barrier_calls;
const rt_word *watched_slot;
}  // namespace

extern "C" void updateRemembSetPushClosure_(rt_regs *R, rt_word overwritten) {
  std::lock_guard<std::mutex> g(barrier_lock);
  barrier_calls.push_back({R, overwritten, watched_slot ? *watched_slot : 0});
}

namespace {

using pwt::call;

// The two ways into a wrapper: its code directly, and generic application.
using Way = pwt::Results (*)(const std::string &, std::initializer_list<rt_word>);
const Way kWays[] = {pwt::call, pwt::apply};

// Turns the barrier on for one scope and collects its calls.
struct BarrierOn {
  explicit BarrierOn(const rt_word *slot = nullptr) {
    barrier_calls.clear();
    watched_slot = slot;
    nonmoving_write_barrier_enabled = 1;
  }
  ~BarrierOn() {
    nonmoving_write_barrier_enabled = 0;
    watched_slot = nullptr;
  }
};

// Raw views of the two layouts.
rt_obj *obj(rt_word a) { return rt_obj_of(a); }
rt_word *big_elems(rt_word a) { return &obj(a)->p[2]; }
rt_word *small_elems(rt_word a) { return &obj(a)->p[1]; }
// Card byte c: c bytes past the end of the last element.
uint8_t card(rt_word a, size_t c) {
  return reinterpret_cast<uint8_t *>(big_elems(a) + obj(a)->p[0])[c];
}
const rt_info *state(rt_word a) { return rt_info_of(obj(a)); }

// Distinct references (tag 0): static objects of a nullary constructor, so
// that every element an array holds names an object.
RT_CON_INFO(elem_con, "quon-test:Arrays.Elem", 0, 1, 0, 0);
struct Nullary {
  rt_word info, ccs;
};
constexpr size_t kRefs = 160001;
Nullary elem_objs[kRefs];
rt_word ref(size_t k) {
  static const bool ready = [] {
    for (Nullary &o : elem_objs) o = {RT_DESC(elem_con), RT_CCS_DONT_CARE};
    return true;
  }();
  (void)ready;
  EXPECT_LT(k, kRefs);
  return reinterpret_cast<rt_word>(&elem_objs[k % kRefs]);
}

// The two families, so one test runs over both.
struct Family {
  const char *name;
  std::string small;  // "" or "Small"
  rt_word *(*elems)(rt_word);
  const rt_info *clean, *dirty, *frozen_dirty, *frozen_clean;
  std::string op(const char *verb, const char *rest) const {
    return std::string(verb) + small + rest;
  }
};
const Family kFamilies[] = {
    {"Array", "", big_elems, &rt_MUT_ARR_PTRS_CLEAN_info, &rt_MUT_ARR_PTRS_DIRTY_info,
     &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info, &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info},
    {"SmallArray", "Small", small_elems, &rt_SMALL_MUT_ARR_PTRS_CLEAN_info,
     &rt_SMALL_MUT_ARR_PTRS_DIRTY_info, &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info,
     &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info},
};

// An array of n elements holding ref(0) .. ref(n-1).
rt_word numbered(const Family &f, size_t n) {
  rt_word a = call(f.op("new", "Array#"), {n, 0})[0];
  for (size_t i = 0; i < n; i++) f.elems(a)[i] = ref(i);
  return a;
}

}  // namespace

TEST(ArrayWrappers, NewArraysHoldTheirElementEverywhereAndStartClean) {
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    for (size_t n : {0, 1, 127, 128, 129, 1000})
      for (Way way : kWays) {
        rt_word a = way(f.op("new", "Array#"), {n, ref(7)})[0];
        EXPECT_EQ(rt_tag_bits(a), 0u);
        EXPECT_EQ(obj(a)->p[0], n);
        EXPECT_EQ(state(a), f.clean);
        for (size_t i = 0; i < n; i++) ASSERT_EQ(f.elems(a)[i], ref(7)) << i;
        if (f.small.empty())
          for (size_t c = 0; c < (n + 127) / 128; c++) EXPECT_EQ(card(a, c), 0) << c;
        for (const char *size : {"sizeof", "getSizeof"}) {
          if (std::string(size) == "getSizeof" && f.small.empty()) continue;
          EXPECT_EQ(call(f.op(size, "MutableArray#"), {a})[0], n);
        }
        EXPECT_EQ(call(f.op("sizeof", "Array#"), {a})[0], n);
      }
  }
}

// writeArray# marks card i >> 7, the byte (i >> 7) places after the last
// element, and no other; it stores the element and the dirty descriptor,
// whatever the descriptor was.
TEST(ArrayWrappers, WriteStoresElementDirtyDescriptorAndTheOneCard) {
  struct Case {
    size_t n, i, card;
  } cases[] = {{1, 0, 0},     {129, 127, 0},  {129, 128, 1},  {256, 255, 1},
               {257, 256, 2}, {1000, 999, 7}, {1024, 640, 5}, {5000, 4999, 39}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " i=" << c.i);
    for (const rt_info *before : {&rt_MUT_ARR_PTRS_CLEAN_info, &rt_MUT_ARR_PTRS_DIRTY_info,
                                  &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info}) {
      rt_word a = numbered(kFamilies[0], c.n);
      obj(a)->info = reinterpret_cast<rt_word>(before + 1);
      EXPECT_EQ(pwt::call("writeArray#", {a, c.i, ref(99999)})[0], 0u);
      EXPECT_EQ(big_elems(a)[c.i], ref(99999));
      EXPECT_EQ(state(a), &rt_MUT_ARR_PTRS_DIRTY_info);
      for (size_t k = 0; k < (c.n + 127) / 128; k++)
        EXPECT_EQ(card(a, k), k == c.card) << "card " << k;
      for (size_t k = 0; k < c.n; k++)
        if (k != c.i) ASSERT_EQ(big_elems(a)[k], ref(k));
    }
  }
  rt_word s = numbered(kFamilies[1], 3);
  pwt::apply("writeSmallArray#", {s, 2, ref(50)});
  EXPECT_EQ(small_elems(s)[2], ref(50));
  EXPECT_EQ(state(s), &rt_SMALL_MUT_ARR_PTRS_DIRTY_info);
  EXPECT_EQ(obj(s)->p[0], 3u);  // nothing written past the elements
}

TEST(ArrayWrappers, ReadsReturnTheSlotUnevaluated) {
  rt_regs *R = rt_self();
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    probe::Counter runs;
    rt_word thunk = probe::counting(R, ref(1), runs);
    rt_word a = numbered(f, 5);
    f.elems(a)[3] = thunk;
    EXPECT_EQ(pwt::both(f.op("read", "Array#"), {a, 3}, 1)[0], thunk);
    EXPECT_EQ(pwt::both(f.op("index", "Array#"), {a, 3}, 1)[0], thunk);
    EXPECT_EQ(pwt::both(f.op("index", "Array#"), {a, 4}, 1)[0], ref(4));
    EXPECT_EQ(runs.runs, 0);
  }
}

TEST(ArrayWrappers, BarrierGetsTheOverwrittenElementBeforeTheStoreWhileTheFlagIsOn) {
  rt_regs *R = rt_self();
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    const std::string write = f.op("write", "Array#");
    rt_word a = numbered(f, 200);
    {
      BarrierOn on(&f.elems(a)[150]);
      call(write, {a, 150, ref(500)});
      call(write, {a, 150, ref(500)});  // the same element again: still called
      ASSERT_EQ(barrier_calls.size(), 2u);
      EXPECT_EQ(barrier_calls[0].R, R);
      EXPECT_EQ(barrier_calls[0].overwritten, ref(150));
      EXPECT_EQ(barrier_calls[0].slot_then, ref(150));
      EXPECT_EQ(barrier_calls[1].overwritten, ref(500));
    }
    barrier_calls.clear();
    call(write, {a, 7, ref(501)});
    EXPECT_TRUE(barrier_calls.empty()) << "barrier called with the flag at 0";
    EXPECT_EQ(f.elems(a)[7], ref(501));
  }
}

// The runtime's own stores take the barrier too: copies for every
// overwritten element, compare-and-swap for the slot it may replace.
TEST(ArrayWrappers, RuntimeStoresTakeTheBarrierWhileTheFlagIsOn) {
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    rt_word src = numbered(f, 10), dst = numbered(f, 10);
    for (size_t i = 0; i < 10; i++) f.elems(dst)[i] = ref(100 + i);
    BarrierOn on;
    call(f.op("copy", "MutableArray#"), {src, 0, dst, 4, 3});
    probe::Refs got;
    for (const BarrierCall &c : barrier_calls) got.push_back(c.overwritten);
    EXPECT_EQ(got, (probe::Refs{ref(104), ref(105), ref(106)}));
    barrier_calls.clear();
    call(f.op("cas", "Array#"), {dst, 9, ref(109), ref(1)});
    ASSERT_EQ(barrier_calls.size(), 1u);
    EXPECT_EQ(barrier_calls[0].overwritten, ref(109));
  }
}

TEST(ArrayWrappers, UnsafeFreezeSetsFrozenDirtyAndAWriteMakesItDirtyAgain) {
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    rt_word a = numbered(f, 300);
    ASSERT_EQ(state(a), f.clean);
    EXPECT_EQ(pwt::both(f.op("unsafeFreeze", "Array#"), {a}, 1)[0], a);
    EXPECT_EQ(state(a), f.frozen_dirty);
    if (f.small.empty())
      for (size_t c = 0; c < 3; c++) EXPECT_EQ(card(a, c), 0);  // no card marked
    for (size_t i = 0; i < 300; i++) ASSERT_EQ(f.elems(a)[i], ref(i));
    call(f.op("write", "Array#"), {a, 0, ref(1)});
    EXPECT_EQ(state(a), f.dirty);
    // The thaw gives the same object back, mutable and dirty.
    call(f.op("unsafeFreeze", "Array#"), {a});
    EXPECT_EQ(pwt::call(f.op("unsafeThaw", "Array#"), {a})[0], a);
    EXPECT_EQ(state(a), f.dirty);
  }
}

TEST(ArrayWrappers, CopiesMoveElementsLikeMemmoveAndMarkTheDestination) {
  struct Case {
    bool same;
    size_t so, d0, n;
  } cases[] = {{false, 0, 0, 0}, {false, 3, 5, 10},    {false, 0, 120, 140}, {true, 0, 1, 10},
               {true, 1, 0, 10}, {true, 100, 10, 200}, {true, 0, 0, 300},    {true, 250, 0, 50}};
  for (const Family &f : kFamilies)
    for (const char *which : {"Array#", "MutableArray#"})
      for (const Case &c : cases)
        for (Way way : kWays) {
          SCOPED_TRACE(testing::Message() << f.name << " " << which << " same=" << c.same
                                          << " so=" << c.so << " d0=" << c.d0 << " n=" << c.n);
          const size_t N = 300;
          rt_word src = numbered(f, N), dst = c.same ? src : numbered(f, N);
          if (!c.same)
            for (size_t i = 0; i < N; i++) f.elems(dst)[i] = ref(1000 + i);
          probe::Refs want(f.elems(dst), f.elems(dst) + N);
          memmove(want.data() + c.d0, f.elems(src) + c.so, c.n * sizeof(rt_word));
          EXPECT_EQ(way(f.op("copy", which), {src, c.so, dst, c.d0, c.n})[0], 0u);
          EXPECT_TRUE(std::equal(want.begin(), want.end(), f.elems(dst)));
          EXPECT_EQ(state(dst), c.n ? f.dirty : f.clean);
          if (f.small.empty())
            for (size_t k = 0; k < 3; k++) {
              bool hit = c.n && k >= c.d0 / 128 && k <= (c.d0 + c.n - 1) / 128;
              EXPECT_EQ(card(dst, k), hit) << "card " << k;
            }
        }
}

TEST(ArrayWrappers, ClonesFreezesAndThawsAreFreshCopiesOfTheRange) {
  for (const Family &f : kFamilies) {
    struct Case {
      const char *verb, *what;
      const rt_info *state;
    } cases[] = {{"clone", "Array#", f.frozen_clean},
                 {"clone", "MutableArray#", f.clean},
                 {"freeze", "Array#", f.frozen_clean},
                 {"thaw", "Array#", f.clean}};
    for (const Case &c : cases)
      for (auto [off, n] : {std::pair<size_t, size_t>{0, 0}, {0, 300}, {5, 1}, {129, 130}})
        for (Way way : kWays) {
          SCOPED_TRACE(testing::Message()
                       << f.name << " " << c.verb << c.what << " off=" << off << " n=" << n);
          rt_word a = numbered(f, 300);
          rt_word b = way(f.op(c.verb, c.what), {a, off, n})[0];
          EXPECT_NE(b, a);
          EXPECT_EQ(state(b), c.state);
          EXPECT_EQ(obj(b)->p[0], n);
          for (size_t i = 0; i < n; i++) ASSERT_EQ(f.elems(b)[i], ref(off + i));
          if (n == 0) continue;
          call(f.op("write", "Array#"), {b, 0, ref(7)});  // the copy is its own object
          EXPECT_EQ(f.elems(a)[off], ref(off));
        }
  }
}

// casArray#: 0 and the new element on success, 1 and the element found on
// failure; hammered by 8 threads incrementing one slot, the total is exact.
TEST(ArrayWrappers, CompareAndSwapReportsAndIsAtomic) {
  for (const Family &f : kFamilies) {
    SCOPED_TRACE(f.name);
    const std::string cas = f.op("cas", "Array#");
    rt_word a = numbered(f, 200);
    pwt::Results r = pwt::apply(cas, {a, 150, ref(150), ref(7)});
    EXPECT_EQ(r[0], 0u);
    EXPECT_EQ(r[1], ref(7));
    EXPECT_EQ(f.elems(a)[150], ref(7));
    EXPECT_EQ(state(a), f.dirty);
    if (f.small.empty()) EXPECT_EQ(card(a, 1), 1);
    r = call(cas, {a, 150, ref(150), ref(8)});
    EXPECT_EQ(r[0], 1u);
    EXPECT_EQ(r[1], ref(7));
    EXPECT_EQ(f.elems(a)[150], ref(7));

    f.elems(a)[3] = ref(0);
    constexpr int kThreads = 8, kEach = 20000;
    const rt_word step = ref(1) - ref(0);  // each successful swap moves to the next reference
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; t++)
      ts.emplace_back([&] {
        for (int k = 0; k < kEach; k++)
          for (;;) {
            rt_word cur = __atomic_load_n(&f.elems(a)[3], __ATOMIC_SEQ_CST);
            pwt::Results res = call(cas, {a, 3, cur, cur + step});
            if (res[0] == 0) break;
          }
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
    EXPECT_EQ(f.elems(a)[3], ref(kThreads * kEach));
  }
}

TEST(ArrayWrappers, ShrinkingASmallArrayChangesEverySize) {
  rt_word a = numbered(kFamilies[1], 10);
  EXPECT_EQ(pwt::both("shrinkSmallMutableArray#", {a, 4}, 1)[0], 0u);
  for (const char *size :
       {"sizeofSmallMutableArray#", "getSizeofSmallMutableArray#", "sizeofSmallArray#"})
    EXPECT_EQ(pwt::both(size, {a}, 1)[0], 4u) << size;
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(small_elems(a)[i], ref(i));
  EXPECT_EQ(small_elems(a)[4], 0u);  // the slots given up hold nothing
  call("shrinkSmallMutableArray#", {a, 0});
  EXPECT_EQ(call("getSizeofSmallMutableArray#", {a})[0], 0u);
}

TEST(ArrayWrappers, EmptyArraysHaveSizeZero) {
  for (const Family &f : kFamilies) {
    rt_word a = call(f.op("new", "Array#"), {0, ref(1)})[0];
    EXPECT_EQ(pwt::both(f.op("sizeof", "Array#"), {a}, 1)[0], 0u);
    EXPECT_EQ(call(f.op("unsafeFreeze", "Array#"), {a})[0], a);
  }
}

// Arrays hold their elements alive across collections.
RT_CON_INFO(box_con, "quon-test:Box", 0, 1, 0, 1);
TEST(ArrayWrappers, ElementsSurviveCollections) {
  rt_regs *R = rt_self();
  rt_word a = call("newArray#", {64, 0})[0];
  for (size_t i = 0; i < 64; i++) {
    rt_word v = i;
    rt_word box = rt_con(R, &box_con, &v, 1);
    call("writeArray#", {a, i, box});
  }
  rt_collect();
  for (int k = 0; k < 1000; k++) call("newArray#", {100, 0});
  rt_collect();
  for (size_t i = 0; i < 64; i++) ASSERT_EQ(rt_field(call("readArray#", {a, i})[0], 0), i);
}
