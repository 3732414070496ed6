// Copying into regions, membership, sizes and resizing, through the handle
// operations of Quon.Compact and the runtime's entries beneath them.
#include <cstdlib>
#include <functional>
#include <optional>

#include "compact.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/mvar.h"
#include "quon/rt/symbols.h"

namespace {

using namespace cq;

rt_word compact_(rt_regs *R, rt_word v) { return io(R, compact_fn("compact"), {v}); }
rt_word sharing_(rt_regs *R, rt_word v) { return io(R, compact_fn("compactWithSharing"), {v}); }
rt_word root_(rt_regs *R, rt_word c) { return call(R, compact_fn("getCompact"), {c}); }
bool in_(rt_regs *R, rt_word c, rt_word v) { return is_true(R, io(R, compact_fn("inCompact"), {c, v})); }
bool any_(rt_regs *R, rt_word v) { return is_true(R, io(R, compact_fn("isCompact"), {v})); }

TEST(Compact, CopyKeepsStructureAndEvaluatesFirst) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  // [0..999] whose third element is a suspended computation.
  rt_word list = quon_cons(int_(-1), quon_cons(int_(-2), quon_cons(probe::counting(R, int_(7), runs), int_list(0, 1000))));
  for (auto make : {compact_, sharing_}) {
    rt_word c = make(R, list);
    rt_word root = root_(R, c);
    std::vector<long> want = {-1, -2, 7};
    for (long i = 0; i < 1000; ++i) want.push_back(i);
    EXPECT_EQ(ints(R, root), want);
    EXPECT_FALSE(probe::same_object(root, list));
    // Every cell and element of the copy is evaluated and lies in the region.
    for (rt_word l = root; rt_tag_bits(l) == 2; l = rt_field(l, 1)) {
      ASSERT_TRUE(in_(R, c, l));
      ASSERT_NE(rt_tag_bits(rt_field(l, 0)), 0u);
      ASSERT_TRUE(rt_compactContains(R, region_of(R, c), rt_field(l, 0), 0, 0, 0));
    }
  }
  EXPECT_EQ(runs.runs.load(), 1);
}

TEST(Compact, SharingKeptOrDuplicated) {
  rt_regs *R = rt_self();
  rt_word x = int_list(0, 3);
  rt_word p = pair(R, x, x);
  rt_word shared = rt_eval(R, root_(R, sharing_(R, p)));
  EXPECT_TRUE(probe::same_object(rt_field(shared, 0), rt_field(shared, 1)));
  rt_word copied = rt_eval(R, root_(R, compact_(R, p)));
  EXPECT_FALSE(probe::same_object(rt_field(copied, 0), rt_field(copied, 1)));
  EXPECT_EQ(ints(R, rt_field(copied, 0)), ints(R, rt_field(copied, 1)));
  // compactSized with False copies as compact does.
  rt_word sized = io(R, compact_fn("compactSized"), {int_(31268), quon_bool(0), p});
  rt_word s = rt_eval(R, root_(R, sized));
  EXPECT_FALSE(probe::same_object(rt_field(s, 0), rt_field(s, 1)));
  EXPECT_EQ(size_of(R, sized), size_of(R, compact_(R, quon_nil())));
}

TEST(Compact, CyclicValueEndsWithoutSharing) {
  rt_regs *R = rt_self();
  rt_word ones = quon_cons(int_(1), quon_nil());
  rt_obj_of(ones)->p[1] = ones;  // ones = 1 : ones
  for (auto make : {compact_, sharing_}) {
    rt_word root = rt_eval(R, root_(R, make(R, ones)));
    EXPECT_TRUE(probe::same_object(rt_field(root, 1), root));
    EXPECT_EQ(quon_int(rt_eval(R, rt_field(root, 0))), 1);
  }
}

TEST(Compact, RefusesFunctionsAndMutableObjectsAndStaysUsable) {
  rt_regs *R = rt_self();
  rt_word c = compact_(R, int_list(0, 2));
  rt_word f = probe::function(R, "p", [](rt_regs *, const rt_word *a) { return a[0]; });
  rt_word mv = rt_newMutVar(R, int_(0), 0, 0, 0, 0);
  for (rt_word bad : {quon_cons(f, quon_nil()), pair(R, int_(1), mv)}) {
    auto exc = probe::escaped(R, [&] { io(R, compact_fn("compactAdd"), {c, bad}); });
    ASSERT_TRUE(exc);
    EXPECT_NE(std::string(rt_exception_text(*exc)).find("compaction failed"), std::string::npos);
    EXPECT_TRUE(lock_full(R, c));
  }
  rt_word c2 = io(R, compact_fn("compactAdd"), {c, int_list(5, 8)});
  EXPECT_EQ(ints(R, root_(R, c2)), (std::vector<long>{5, 6, 7}));
}

// A plain word holding an address inside a heap object (a byte string's
// start address, pointing into its storage byte array; a Ptr to a byte
// array's contents) cannot stay valid in a copy: the add is refused, deep
// in a value too, and leaves the region as it was.  Words that lie in no
// heap object are copied as they stand.
TEST(Compact, RefusesWordsHoldingHeapAddressesAndCopiesOtherWords) {
  rt_regs *R = rt_self();
  auto *bs_con = static_cast<const rt_info *>(rt_lookup("bytestring", "Data.ByteString.Internal", "BS", "con"));
  auto bytes = [&](const char *text) {
    rt_word ba = rt_newPinnedByteArray(R, strlen(text), 0, 0, 0, 0);
    memcpy(rt_bytearray_data(ba), text, strlen(text));
    return ba;
  };
  auto byte_string = [&](rt_word storage, size_t from, size_t length) {
    rt_word f[3] = {storage, reinterpret_cast<rt_word>(rt_bytearray_data(storage) + from), length};
    return rt_con(R, bs_con, f, 3);
  };
  rt_word stored = bytes("region bytes");
  struct Row {
    const char *what;
    rt_word value;
    const char *refused;  // the constructor the message names, or null: copied
  };
  static const char kStatic[] = "static bytes";
  char *c_memory = static_cast<char *>(malloc(16));
  const Row rows[] = {
      {"a byte string", byte_string(stored, 0, 12), "Data.ByteString.Internal.BS"},
      {"a slice in the middle", byte_string(stored, 7, 3), "Data.ByteString.Internal.BS"},
      {"a byte string deep in a list",
       quon_cons(int_(1), quon_cons(int_(2), quon_cons(byte_string(bytes("x"), 0, 1), int_list(0, 100)))),
       "Data.ByteString.Internal.BS"},
      {"a Ptr to a byte array's contents", pair(R, stored, ptr_(R, reinterpret_cast<rt_word>(rt_bytearray_data(stored) + 4))),
       "Quon.Internal.Ptr.Ptr"},
      {"a Ptr to static memory", ptr_(R, reinterpret_cast<rt_word>(kStatic)), nullptr},
      {"a Ptr to C memory", ptr_(R, reinterpret_cast<rt_word>(c_memory)), nullptr},
      {"numbers", quon_cons(int_(-1), quon_cons(word_(uint64_t{1} << 63), quon_cons(quon_mk_double(-0.0), quon_nil()))),
       nullptr},
  };
  rt_word c = compact_(R, int_list(0, 50));
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    uint64_t before = size_of(R, c);
    std::optional<rt_word> added;
    auto exc = probe::escaped(R, [&] { added = io(R, compact_fn("compactAdd"), {c, row.value}); });
    EXPECT_TRUE(lock_full(R, c));
    if (!row.refused) {
      ASSERT_FALSE(exc) << rt_exception_text(*exc);
      rt_word copy = rt_eval(R, root_(R, *added)), original = rt_eval(R, row.value);
      EXPECT_TRUE(in_(R, *added, copy));
      // Every plain word of every constructor, the same.
      for (std::vector<std::pair<rt_word, rt_word>> todo{{copy, original}}; !todo.empty();) {
        auto [x, y] = todo.back();
        todo.pop_back();
        const rt_info *i = rt_info_ref(x);
        ASSERT_EQ(i, rt_info_ref(y));
        for (uint32_t k = 0; k < i->ptrs; ++k) todo.push_back({rt_eval(R, rt_field(x, k)), rt_eval(R, rt_field(y, k))});
        for (uint32_t k = i->ptrs; k < i->ptrs + i->nptrs; ++k) EXPECT_EQ(rt_field(x, k), rt_field(y, k));
      }
      continue;
    }
    ASSERT_TRUE(exc) << "added";
    std::string text = rt_exception_text(*exc);
    EXPECT_NE(text.find("compaction failed: cannot compact a word holding an address inside a heap object"),
              std::string::npos) << text;
    EXPECT_NE(text.find(row.refused), std::string::npos) << text;
    EXPECT_EQ(size_of(R, c), before);
  }
  free(c_memory);
  EXPECT_EQ(ints(R, root_(R, c)).size(), 50u);
  EXPECT_EQ(ints(R, root_(R, io(R, compact_fn("compactAdd"), {c, int_list(3, 6)}))), (std::vector<long>{3, 4, 5}));
}

TEST(Compact, Membership) {
  rt_regs *R = rt_self();
  rt_word c = compact_(R, int_list(0, 4));
  rt_word other = compact_(R, int_list(0, 4));
  rt_word outside = int_list(0, 4);
  EXPECT_TRUE(in_(R, c, root_(R, c)));
  EXPECT_FALSE(in_(R, c, root_(R, other)));
  EXPECT_FALSE(in_(R, c, outside));
  EXPECT_FALSE(in_(R, c, quon_nil()));
  EXPECT_TRUE(any_(R, root_(R, other)));
  EXPECT_FALSE(any_(R, outside));
  EXPECT_FALSE(any_(R, quon_nil()));
  // The value is evaluated before the test.
  probe::Counter runs;
  EXPECT_FALSE(in_(R, c, probe::counting(R, outside, runs)));
  EXPECT_EQ(runs.runs.load(), 1);
  EXPECT_RAISES_PROBE(R, io(R, compact_fn("isCompact"), {probe::failing(R, 3)}), 3);
}

TEST(Compact, AddsShareRegionAndLockAndGrowTheSize) {
  rt_regs *R = rt_self();
  rt_word c1 = compact_(R, int_list(0, 3));
  uint64_t before = size_of(R, c1);
  rt_word c2 = io(R, compact_fn("compactAdd"), {c1, int_list(0, 20000)});
  rt_word c3 = io(R, compact_fn("compactAddWithSharing"), {c2, int_list(7, 9)});
  EXPECT_GT(size_of(R, c2), before);
  EXPECT_EQ(size_of(R, c1), size_of(R, c3));
  EXPECT_EQ(region_of(R, c1), region_of(R, c3));
  EXPECT_EQ(lock_of(R, c1), lock_of(R, c3));
  EXPECT_EQ(ints(R, root_(R, c1)), (std::vector<long>{0, 1, 2}));
  EXPECT_EQ(ints(R, root_(R, c3)), (std::vector<long>{7, 8}));
  EXPECT_EQ(ints(R, root_(R, c2)).size(), 20000u);
  // Adding a value already in the region copies nothing.
  uint64_t now = size_of(R, c3);
  rt_word c4 = io(R, compact_fn("compactAdd"), {c3, root_(R, c2)});
  EXPECT_EQ(root_(R, c4), root_(R, c2));
  EXPECT_EQ(size_of(R, c4), now);
}

TEST(Compact, ResizeSetsTheSizeOfLaterBlocks) {
  rt_regs *R = rt_self();
  rt_word c = io(R, compact_fn("compactSized"), {int_(64), quon_bool(1), quon_nil()});
  io(R, compact_fn("compactResize"), {c, word_(1 << 20)});
  uint64_t before = size_of(R, c);
  io(R, compact_fn("compactAdd"), {c, int_list(0, 10)});
  EXPECT_GE(size_of(R, c) - before, uint64_t{1} << 20);
  // The size is evaluated before the lock is touched.
  EXPECT_RAISES_PROBE(R, io(R, compact_fn("compactResize"), {c, probe::failing(R, 4)}), 4);
  EXPECT_TRUE(lock_full(R, c));
}

// Block sizes no heap can serve (negative ones reach the runtime as 2^64
// minus something; 32 and 64 GiB pass what the heap can ever hold, 2^40
// and more what a region accepts) raise heap overflow, whether asked of
// compactSized, of the blocks a resized region opens, or read from a
// serialised image; the program goes on.
TEST(Compact, UnallocatableSizesRaiseHeapOverflow) {
  rt_regs *R = rt_self();
  const int64_t gib = int64_t{1} << 30;
  auto overflows = [&](const char *what, const std::function<void()> &f) {
    auto exc = probe::escaped(R, f);
    ASSERT_TRUE(exc) << what;
    EXPECT_TRUE(probe::same_object(*exc, RT_EXC(rt_exc_heap_overflow))) << what << ": " << rt_exception_text(*exc);
  };
  for (int64_t size : {int64_t{-1}, int64_t{-4096}, 32 * gib + 8, 64 * gib, int64_t{1} << 40, (int64_t{1} << 40) + 8})
    overflows("compactSized", [&] { io(R, compact_fn("compactSized"), {int_(size), quon_bool(0), quon_nil()}); });
  rt_word c = io(R, compact_fn("compactSized"), {int_(256), quon_bool(0), quon_nil()});
  io(R, compact_fn("compactResize"), {c, word_(uint64_t{64} << 30)});
  overflows("a block of a resized region", [&] { io(R, compact_fn("compactAdd"), {c, int_list(0, 100)}); });
  EXPECT_TRUE(lock_full(R, c));
  rt_word never = probe::function(R, "ppv", [](rt_regs *, const rt_word *) -> rt_word {
    ADD_FAILURE() << "fill called";
    return quon_nil();
  });
  for (uint64_t size : {uint64_t{32} << 30, uint64_t{64} << 30, ~uint64_t{0} - 7}) {
    rt_word blocks = quon_cons(pair(R, ptr_(R, 0x1000), word_(size)), quon_nil());
    rt_word sc = call(R, serialized_fn("SerializedCompact"), {blocks, ptr_(R, 0x1010)});
    overflows("a block size of an image", [&] { io(R, serialized_fn("importCompact"), {sc, never}); });
  }
  // The sharing flag is evaluated after the region exists.
  EXPECT_RAISES_PROBE(R, io(R, compact_fn("compactSized"), {int_(100), probe::failing(R, 5), quon_nil()}), 5);
  EXPECT_EQ(ints(R, root_(R, io(R, compact_fn("compact"), {int_list(0, 3)}))), (std::vector<long>{0, 1, 2}));
}

TEST(Compact, ConstructorWrapperUnboxesTheLock) {
  rt_regs *R = rt_self();
  auto *box = static_cast<const rt_info *>(rt_lookup("quon-internal", "Quon.Internal.MVar", "MVar", "con"));
  rt_word lock = rt_newMVar(R, 0, 0, 0, 0, 0);
  rt_word c = compact_(R, int_list(0, 1));
  rt_word h = call(R, compact_fn("$WCompact"), {region_of(R, c), int_(9), rt_con(R, box, &lock, 1)});
  EXPECT_EQ(lock_of(R, h), lock);
  rt_word m = io(R, compact_fn("mkCompact"), {region_of(R, c), int_(9)});
  EXPECT_TRUE(lock_full(R, m));
  EXPECT_NE(lock_of(R, m), lock_of(R, c));
  EXPECT_STREQ(rt_info_ref(rt_eval(R, m))->name, "quon-compact-0.1.0.0-d225:Quon.Compact.Compact");
}

}  // namespace

namespace {

using namespace cq;

// [i .. n-1], each tail a suspended computation made only when demanded.
rt_word lazy_from(rt_regs *R, long i, long n) {
  static rt_word step = 0;
  static probe::Refs keep;
  if (!step) {
    step = probe::function(R, "pp", [](rt_regs *R, const rt_word *a) {
      long i = quon_int(rt_eval(R, a[0])), n = quon_int(rt_eval(R, a[1]));
      if (i >= n) return quon_nil();
      // Collections in the middle of the copy, while partial copies name
      // cells made by this step.
      if (i % 50000 == 0) rt_collect();
      rt_word args[2] = {int_(i + 1), a[1]};
      return quon_cons(int_(i), rt_ap_thunk(R, step, args, 2));
    });
    keep.push_back(step);
  }
  rt_word args[2] = {int_(i), int_(n)};
  return rt_ap_thunk(R, step, args, 2);
}

TEST(Compact, LongLazyListOnASmallStackThroughCollections) {
  const long n = th::scaled(300000);
  probe::on_small_stack(256 * 1024, [&] {
    rt_regs *R = rt_self();
    for (const char *make : {"compact", "compactWithSharing"}) {
      rt_word c = io(R, compact_fn(make), {lazy_from(R, 0, n)});
      long expect = 0;
      bool ok = true;
      for (rt_word l = rt_eval(R, call(R, compact_fn("getCompact"), {c})); rt_tag_bits(l) == 2; l = rt_field(l, 1))
        ok = ok && quon_int(rt_field(l, 0)) == expect++;
      EXPECT_TRUE(ok);
      EXPECT_EQ(expect, n);
    }
  });
}

}  // namespace

namespace {

using namespace cq;

// Flags a finalizer clears when the object they watch is found unreachable.
int watch[8];
void watch_object(int k, void *o) {
  watch[k] = 1;
  rt_heap_finalizer(static_cast<rt_obj *>(o), [](void *, void *flag) { *static_cast<int *>(flag) = 0; }, &watch[k]);
}

__attribute__((noinline)) void scrub_stack() {
  volatile char below[256 * 1024];
  memset(const_cast<char *>(below), 0, sizeof below);
}

// A value of 2^(depth+1) - 1 cells without sharing: every pair holds the
// same smaller pair twice, so the source is depth + 1 objects.
rt_word doubling(rt_regs *R, int depth) {
  rt_word v = quon_nil();
  for (int d = 0; d < depth; ++d) v = pair(R, v, v);
  return v;
}
// Counts the pairs and the empty lists below v, down to depth.
bool full(rt_word v, int depth, size_t *cells) {
  ++*cells;
  if (!depth) return rt_tag_bits(v) == 1;
  return rt_tag_bits(v) == 1 && full(rt_field(v, 0), depth - 1, cells) && full(rt_field(v, 1), depth - 1, cells) &&
         rt_field(v, 0) != rt_field(v, 1);
}

TEST(CompactLarge, TenMillionCellsSurviveCollections) {
  const int depth = probe::stressed() ? 16 : probe::sanitized() ? 20 : 23;  // 2^24 - 1 cells, 2^21 - 1, 2^17 - 1
  rt_regs *R = rt_self();
  rt_word c = compact_(R, doubling(R, depth));
  for (int k = 0; k < 2; ++k) rt_collect();
  size_t cells = 0;
  EXPECT_TRUE(full(rt_eval(R, root_(R, c)), depth, &cells));
  EXPECT_EQ(cells, (size_t{2} << depth) - 1);
  EXPECT_GE(size_of(R, c), cells * 16);
}

// A dropped region is reclaimed as a whole: the blocks holding its first
// and its last cell.  In a fresh process, and on a thread that ends, so
// that no word left by earlier work is taken for a reference into it; a
// conservative scan can still meet such a word, so a few regions are tried.
TEST(CompactLarge, DroppedRegionsAreFreed) {
  if (!in_fresh_process("QUON_COMPACT_DROP")) return;
  (void)rt_self();  // the collector starts on this thread, which outlives the others
  bool freed = false;
  for (int attempt = 0; attempt < 4 && !freed; ++attempt) {
    probe::on_small_stack(1 << 20, [&] {
      rt_regs *R = rt_self();
      rt_word c = compact_(R, doubling(R, 16));
      rt_word root = rt_eval(R, root_(R, c));
      rt_word last = root;
      while (rt_info_ref(last)->ptrs) last = rt_field(last, 1);
      ASSERT_NE(rt_heap_object_start(rt_obj_of(root)), rt_heap_object_start(rt_obj_of(last)));
      watch_object(2 * attempt, rt_heap_object_start(rt_obj_of(root)));
      watch_object(2 * attempt + 1, rt_heap_object_start(rt_obj_of(last)));
    });
    scrub_stack();
    for (int k = 0; k < 3; ++k) rt_collect();
    freed = !watch[2 * attempt] && !watch[2 * attempt + 1];
  }
  EXPECT_TRUE(freed);
}

}  // namespace
