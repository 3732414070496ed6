#include <unistd.h>

#include <cstdio>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"

namespace {

using probe::resident_bytes;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A suspended computation producing a list of n cells, one more each time.
RT_ENTRY(chain_entry) {
  rt_word n = rt_obj_of(self)->p[1];
  if (n == 0) return quon_nil();
  rt_word fv = n - 1;
  extern const rt_info chain_info;
  return quon_cons(quon_mk_int(static_cast<int64_t>(n)), rt_thunk(R, &chain_info, &fv, 1));
}
const rt_info chain_info = {chain_entry, "quon-test:Heap.chain", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};

TEST(Heap, FarMoreThanMemoryStaysBounded) {
  rt_regs *R = rt_self();
  // Short-lived suspended computations and cells, plus large byte arrays:
  // tens of GiB in all on the plain build.
  const size_t big_bytes = (kSanitized || probe::stressed() ? 4ull : 24ull) << 30;
  const size_t small_rounds = probe::stressed() ? 20 : kSanitized ? 200 : 2000;
  size_t peak = 0;
  uint64_t start = R->alloc_bytes;
  for (size_t k = 0; k < small_rounds; k++) {
    rt_word n = 10000;
    rt_word l = rt_thunk(R, &chain_info, &n, 1);
    int64_t sum = 0;
    while (quon_is_cons(l)) {
      sum += quon_int(quon_head(l));
      l = quon_tail(l);
    }
    ASSERT_EQ(sum, 10000 * 10001 / 2);
    for (int j = 0; j < 8; j++) rt_newByteArray(R, (big_bytes / small_rounds) / 8, 0, 0, 0, 0);
    if (k % 50 == 0) peak = std::max(peak, resident_bytes());
  }
  EXPECT_GT(R->alloc_bytes - start, big_bytes);
  EXPECT_LT(peak, size_t{2} << 30) << "resident size grew with the allocation volume";
}

TEST(Heap, TaggedReferenceKeepsItsObjectAlive) {
  static int finalized;
  finalized = 0;
  // The only reference is tagged and lives in an uncollectable root.
  auto *root = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
  {
    rt_word cell = quon_cons(quon_mk_int(1), quon_nil());
    rt_heap_finalizer(rt_obj_of(cell), [](void *, void *) { finalized++; }, nullptr);
    *root = cell;
  }
  for (int k = 0; k < 3; k++) rt_collect();
  EXPECT_EQ(finalized, 0);
  EXPECT_EQ(quon_int(quon_head(*root)), 1);
  rt_root_free(root);
}

// A program that asks for a collection, or about an address, before it
// has allocated anything: nothing lies in the heap yet, and the collection
// runs.  (The child process starts afresh.)
TEST(HeapDeathTest, CollectionAndQueriesBeforeTheFirstAllocation) {
  EXPECT_EXIT(
      {
        bool none = rt_heap_object_start(reinterpret_cast<void *>(0x1000)) == nullptr &&
                    rt_heap_object_size(reinterpret_cast<void *>(0x1000)) == 0;
        rt_collect();
        std::exit(none ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

}  // namespace
