// Atomic wrappers: each operation against the compiler's __atomic builtins
// on a twin location, sized compare-and-swap at its width only, and
// threads hammering one location with exact totals.
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "probes.h"
#include "wrappers.h"
#include "quon/rt/bytearray.h"

namespace {

using pwt::call;

rt_word new_bytes(size_t n) {
  rt_word a = call("newByteArray#", {n})[0];
  memset(rt_bytearray_data(a), 0, n);
  return a;
}
uint64_t *words(rt_word ba) { return reinterpret_cast<uint64_t *>(&rt_obj_of(ba)->p[1]); }
rt_word addr(const void *p) { return reinterpret_cast<rt_word>(p); }

// Runs f(t) on 8 attached threads at once and waits for them.
void hammer(const std::function<void(int)> &f) {
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; t++) ts.emplace_back([&, t] { f(t); });
  probe::outside([&] { for (auto &t : ts) t.join(); });
}

}  // namespace

// Fetch-and-operate, exchange, read and write: the value returned and the
// value left, against the builtin on a twin word, for both containers.
TEST(AtomicWrappers, WordOperationsMatchTheBuiltins) {
  struct Op {
    const char *array, *addr;
    std::function<uint64_t(uint64_t *, uint64_t)> builtin;
  } ops[] = {
      {"fetchAddIntArray#", "fetchAddWordAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }},
      {"fetchSubIntArray#", "fetchSubWordAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_fetch_sub(p, v, __ATOMIC_SEQ_CST); }},
      {"fetchAndIntArray#", "fetchAndWordAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST); }},
      {"fetchNandIntArray#", "fetchNandWordAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_fetch_nand(p, v, __ATOMIC_SEQ_CST); }},
      {"fetchOrIntArray#", "fetchOrWordAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST); }},
      {"fetchXorIntArray#", "fetchXorWordAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_fetch_xor(p, v, __ATOMIC_SEQ_CST); }},
      {nullptr, "atomicExchangeWordAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }},
      {nullptr, "atomicExchangeAddrAddr#",
       [](uint64_t *p, uint64_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }},
  };
  rt_word ba = new_bytes(32);
  for (const Op &op : ops)
    for (uint64_t old : pwt::spread())
      for (uint64_t v : {uint64_t{0}, ~uint64_t{0}, uint64_t{1}, old, 0x8000000000000000u,
                         0x0123456789abcdefu}) {
        SCOPED_TRACE(testing::Message() << op.addr << " old=" << old << " v=" << v);
        uint64_t twin = old;
        uint64_t want = op.builtin(&twin, v);
        if (op.array) {
          words(ba)[2] = old;
          words(ba)[1] = words(ba)[3] = 0x5555;
          EXPECT_EQ(pwt::apply(op.array, {ba, 2, v})[0], want);
          EXPECT_EQ(words(ba)[2], twin);
          EXPECT_EQ(words(ba)[1] + words(ba)[3], 0xaaaau);
        }
        uint64_t cell = old;
        EXPECT_EQ(pwt::call(op.addr, {addr(&cell), v})[0], want);
        EXPECT_EQ(cell, twin);
      }
  words(ba)[1] = 42;
  EXPECT_EQ(call("atomicWriteIntArray#", {ba, 1, 77})[0], 0u);
  EXPECT_EQ(call("atomicReadIntArray#", {ba, 1})[0], 77u);
  uint64_t cell = 5;
  call("atomicWriteWordAddr#", {addr(&cell), 0xfedcba9876543210u});
  EXPECT_EQ(call("atomicReadWordAddr#", {addr(&cell)})[0], 0xfedcba9876543210u);
}

TEST(AtomicWrappers, SingledOutCases) {
  rt_word ba = new_bytes(16);
  words(ba)[0] = INT64_MAX;
  EXPECT_EQ(call("fetchAddIntArray#", {ba, 0, 1})[0], uint64_t{INT64_MAX});
  EXPECT_EQ(words(ba)[0], uint64_t{1} << 63);
  uint64_t cell = 0;
  EXPECT_EQ(call("fetchSubWordAddr#", {addr(&cell), 1})[0], 0u);
  EXPECT_EQ(cell, ~uint64_t{0});
  words(ba)[1] = 0x0f0f;
  EXPECT_EQ(call("fetchNandIntArray#", {ba, 1, ~uint64_t{0}})[0], 0x0f0fu);
  EXPECT_EQ(words(ba)[1], ~uint64_t{0x0f0f});
  EXPECT_EQ(call("fetchNandIntArray#", {ba, 1, 0})[0], ~uint64_t{0x0f0f});
  EXPECT_EQ(words(ba)[1], ~uint64_t{0});
  cell = 0x1234;
  EXPECT_EQ(call("fetchAndWordAddr#", {addr(&cell), ~uint64_t{0}})[0], 0x1234u);
  EXPECT_EQ(cell, 0x1234u);
  EXPECT_EQ(call("atomicExchangeWordAddr#", {addr(&cell), 0x1234})[0], 0x1234u);
  EXPECT_EQ(cell, 0x1234u);
}

// Compare-and-swap at each width: the element at index i lies at byte
// i * w; only its w bytes change, and only when they held the expected
// value's low bytes; the result is the value found there, extended by its
// type (sign for the Int forms, zero for the Word forms).
TEST(AtomicWrappers, CompareAndSwapWorksAtItsWidthOnly) {
  struct Op {
    const char *name;
    unsigned width;
    bool array, is_signed;
  } ops[] = {{"casIntArray#", 8, true, true},           {"casInt64Array#", 8, true, true},
             {"casInt32Array#", 4, true, true},         {"casInt16Array#", 2, true, true},
             {"casInt8Array#", 1, true, true},          {"atomicCasWordAddr#", 8, false, false},
             {"atomicCasAddrAddr#", 8, false, false},   {"atomicCasWord64Addr#", 8, false, false},
             {"atomicCasWord32Addr#", 4, false, false}, {"atomicCasWord16Addr#", 2, false, false},
             {"atomicCasWord8Addr#", 1, false, false}};
  for (const Op &op : ops)
    for (size_t i : {0, 1, 3})
      for (bool match : {true, false})
        for (uint64_t found : {uint64_t{0x8182838485868788u}, uint64_t{0x0102030405060708u}}) {
          SCOPED_TRACE(testing::Message() << op.name << " i=" << i << " match=" << match);
          rt_word ba = new_bytes(40);
          uint8_t *p = rt_bytearray_data(ba);
          for (int b = 0; b < 40; b++) p[b] = static_cast<uint8_t>(0xa0 + b);
          uint8_t *at = p + i * op.width;
          memcpy(at, &found, op.width);
          std::vector<uint8_t> want(p, p + 40);
          const uint64_t garbage = op.width == 8 ? 0 : ~uint64_t{0} << (8 * op.width);
          uint64_t expected = (match ? found : found ^ 1) | garbage;
          uint64_t desired = 0xf1f2f3f4f5f6f7f8u | garbage;
          if (match) memcpy(want.data() + i * op.width, &desired, op.width);
          pwt::Results r = op.array ? call(op.name, {ba, i, expected, desired})
                                    : call(op.name, {addr(at), expected, desired});
          uint64_t seen = 0;
          memcpy(&seen, &found, op.width);
          if (op.is_signed && op.width < 8) {
            unsigned sh = 64 - 8 * op.width;
            seen = static_cast<uint64_t>(static_cast<int64_t>(seen << sh) >> sh);
          }
          EXPECT_EQ(r[0], seen);
          EXPECT_TRUE(std::equal(want.begin(), want.end(), p)) << "bytes after";
        }
}

// Eight threads, exact totals: adds and subtracts on one word; or with a
// bit each; compare-and-swap increments, including of neighbouring bytes
// of one word, which a too-wide exchange would corrupt.
TEST(AtomicWrappers, EightThreadsHammeringOneLocationLoseNothing) {
  constexpr int kEach = 20000;
  rt_word ba = new_bytes(64);
  uint64_t *w = words(ba);
  hammer([&](int t) {
    for (int k = 0; k < kEach; k++) {
      call("fetchAddIntArray#", {ba, 0, 3});
      call("fetchSubWordAddr#", {addr(&w[1]), 1});
      call("fetchXorIntArray#", {ba, 2, uint64_t{1} << t});
    }
    call("fetchOrWordAddr#", {addr(&w[3]), uint64_t{1} << (8 * t)});
  });
  EXPECT_EQ(w[0], 8u * kEach * 3);
  EXPECT_EQ(w[1], 0 - uint64_t{8} * kEach);
  EXPECT_EQ(w[2], 0u);  // each bit flipped an even number of times
  EXPECT_EQ(w[3], 0x0101010101010101u);

  memset(w, 0, 64);
  w[4] = ~uint64_t{0};
  hammer([&](int t) {
    call("fetchAndIntArray#", {ba, 4, ~(uint64_t{1} << t)});
    for (int k = 0; k < kEach; k++) {
      // A shared word counter and a byte counter per thread side by side.
      for (uint64_t cur = __atomic_load_n(&w[0], __ATOMIC_RELAXED);;) {
        uint64_t seen = call("casIntArray#", {ba, 0, cur, cur + 1})[0];
        if (seen == cur) break;
        cur = seen;
      }
      for (uint64_t cur = __atomic_load_n(rt_bytearray_data(ba) + 8 + t, __ATOMIC_RELAXED);;) {
        uint64_t seen =
            call("atomicCasWord8Addr#", {addr(rt_bytearray_data(ba) + 8 + t), cur, cur + 1})[0];
        if (seen == cur) break;
        cur = seen;
      }
      for (uint64_t cur = __atomic_load_n(reinterpret_cast<uint16_t *>(&w[2]) + t % 4, __ATOMIC_RELAXED);;) {
        uint64_t seen =
            call("casInt16Array#", {ba, static_cast<rt_word>(8 + t % 4), cur, cur + 1})[0] & 0xffff;
        if (seen == cur) break;
        cur = seen;
      }
    }
  });
  EXPECT_EQ(w[0], 8u * kEach);
  for (int t = 0; t < 8; t++) EXPECT_EQ(rt_bytearray_data(ba)[8 + t], (kEach % 256)) << t;
  for (int q = 0; q < 4; q++) EXPECT_EQ(reinterpret_cast<uint16_t *>(&w[2])[q], 2 * kEach) << q;
  EXPECT_EQ(w[4], ~uint64_t{0xff});
}
