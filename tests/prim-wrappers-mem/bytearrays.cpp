// Byte arrays: creation (plain, pinned, aligned), pinnedness, payload
// address, sizes, shrinking and resizing; and the range operations, against
// the C library's memcmp, memcpy, memmove and memset on plain buffers; and
// requests of sizes no heap can serve, of arrays of both kinds too.

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "probes.h"
#include "wrappers.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"

namespace {

using pwt::call;
using Way = pwt::Results (*)(const std::string &, std::initializer_list<rt_word>);
const Way kWays[] = {pwt::call, pwt::apply};

// The payload by the layout: the byte after the header and the size word.
uint8_t *bytes(rt_word ba) { return reinterpret_cast<uint8_t *>(&rt_obj_of(ba)->p[1]); }
rt_word addr(const void *p) { return reinterpret_cast<rt_word>(p); }

// A byte array of n bytes filled from a fixed seed.
rt_word random_array(size_t n, unsigned seed) {
  rt_word a = call("newByteArray#", {n})[0];
  std::mt19937 g(seed);
  for (size_t i = 0; i < n; i++) bytes(a)[i] = static_cast<uint8_t>(g());
  return a;
}

}  // namespace

TEST(ByteArrayWrappers, PinnedAndAlignedArraysHaveTheirSizeAndAlignment) {
  struct Case {
    size_t size, align;
  } cases[] = {{0, 1},    {1, 8},    {7, 16},    {100, 32},  {4096, 64},
               {10, 128}, {3, 4096}, {1, 65536}, {1000, 24}, {5, 3}};
  for (const Case &c : cases)
    for (Way way : kWays) {
      SCOPED_TRACE(testing::Message() << "size=" << c.size << " align=" << c.align);
      rt_word a = way("newAlignedPinnedByteArray#", {c.size, c.align})[0];
      EXPECT_EQ(rt_info_ref(a), &rt_bytearray_info);
      EXPECT_EQ(rt_tag_bits(a), 0u);
      EXPECT_EQ(rt_obj_of(a)->p[0], c.size);
      rt_word p = call("byteArrayContents#", {a})[0];
      EXPECT_EQ(p, addr(bytes(a)));
      EXPECT_EQ(p % c.align, 0u);
      memset(bytes(a), 0xab, c.size);  // the whole payload is ours
      for (const char *test : {"isMutableByteArrayPinned#", "isByteArrayPinned#",
                               "isByteArrayWeaklyPinned#", "isMutableByteArrayWeaklyPinned#"})
        EXPECT_EQ(way(test, {a})[0], 1u) << test;
    }
  for (Way way : kWays) {
    rt_word a = way("newPinnedByteArray#", {33})[0];
    EXPECT_EQ(rt_obj_of(a)->p[0], 33u);
    EXPECT_EQ(addr(bytes(a)) % 8, 0u);
    // Nothing moves: the payload is where it was after collections.
    rt_word before = call("mutableByteArrayContents#", {a})[0];
    rt_collect();
    EXPECT_EQ(call("mutableByteArrayContents#", {a})[0], before);
    // A plain byte array is pinned as well.
    EXPECT_EQ(way("isByteArrayPinned#", {call("newByteArray#", {8})[0]})[0], 1u);
  }
}

TEST(ByteArrayWrappers, ContentsSizesFreezeAndThaw) {
  rt_word a = random_array(37, 1);
  const rt_word header = rt_obj_of(a)->info;
  for (const char *c : {"byteArrayContents#", "mutableByteArrayContents#"})
    EXPECT_EQ(pwt::both(c, {a}, 1)[0], addr(bytes(a))) << c;
  for (const char *s :
       {"sizeofByteArray#", "sizeofMutableByteArray#", "getSizeofMutableByteArray#"})
    EXPECT_EQ(pwt::both(s, {a}, 1)[0], 37u) << s;
  EXPECT_EQ(call("byteArrayContents#", {a})[0] + call("sizeofByteArray#", {a})[0],
            addr(bytes(a) + 37));
  for (const char *f : {"unsafeFreezeByteArray#", "unsafeThawByteArray#"}) {
    EXPECT_EQ(pwt::both(f, {a}, 1)[0], a) << f;
    EXPECT_EQ(rt_obj_of(a)->info, header) << f;
  }
}

TEST(ByteArrayWrappers, ShrinkAndResizeKeepTheBytes) {
  for (Way way : kWays) {
    rt_word a = random_array(100, 2);
    std::vector<uint8_t> was(bytes(a), bytes(a) + 100);
    EXPECT_EQ(way("shrinkMutableByteArray#", {a, 60})[0], 0u);
    for (const char *s : {"getSizeofMutableByteArray#", "sizeofMutableByteArray#"})
      EXPECT_EQ(call(s, {a})[0], 60u) << s;
    // Shrinking by resizing: the same object; growing: a new one with the
    // old bytes in front.
    EXPECT_EQ(way("resizeMutableByteArray#", {a, 40})[0], a);
    EXPECT_EQ(call("getSizeofMutableByteArray#", {a})[0], 40u);
    rt_word b = way("resizeMutableByteArray#", {a, 5000})[0];
    EXPECT_EQ(call("getSizeofMutableByteArray#", {b})[0], 5000u);
    EXPECT_TRUE(std::equal(was.begin(), was.begin() + 40, bytes(b)));
    memset(bytes(b), 0, 5000);
  }
}

// compareByteArrays# has memcmp's sign; equal start addresses give 0
// without looking at the bytes, even for a count no range could have.
TEST(ByteArrayWrappers, CompareHasTheSignOfMemcmp) {
  rt_word a = random_array(64, 3), b = random_array(64, 3);
  bytes(a)[20] = 0x01;
  bytes(b)[20] = 0xff;
  bytes(a)[40] = 0x80;
  bytes(b)[40] = 0x7f;
  struct Case {
    rt_word x;
    size_t xo;
    rt_word y;
    size_t yo, n;
  } cases[] = {{a, 0, b, 0, 20},   {a, 0, b, 0, 21},   {b, 0, a, 0, 21}, {a, 21, b, 21, 20},
               {a, 21, b, 21, 30}, {b, 30, a, 30, 20}, {a, 5, b, 9, 0},  {a, 0, a, 1, 10},
               {a, 3, b, 3, 61},   {a, 64, b, 64, 0},  {b, 1, b, 0, 63}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "offsets " << c.xo << "," << c.yo << " n=" << c.n);
    int want = memcmp(bytes(c.x) + c.xo, bytes(c.y) + c.yo, c.n);
    auto got =
        static_cast<int64_t>(pwt::both("compareByteArrays#", {c.x, c.xo, c.y, c.yo, c.n}, 1)[0]);
    EXPECT_EQ(got < 0, want < 0);
    EXPECT_EQ(got > 0, want > 0);
  }
  EXPECT_LT(static_cast<int64_t>(call("compareByteArrays#", {a, 20, b, 20, 1})[0]), 0);
  for (rt_word huge : {rt_word{1} << 40, ~rt_word{0}})
    EXPECT_EQ(call("compareByteArrays#", {a, 7, a, 7, huge})[0], 0u);
}

// Each copy against the C library on copies of the same bytes.  A copy
// within one MutableByteArray# moves like memmove, whatever the overlap.
TEST(ByteArrayWrappers, CopiesMoveTheBytesTheCLibraryMoves) {
  enum Kind { kBA, kAddr };
  struct Op {
    const char *name;
    Kind src, dst;
  } ops[] = {{"copyByteArray#", kBA, kBA},
             {"copyMutableByteArray#", kBA, kBA},
             {"copyMutableByteArrayNonOverlapping#", kBA, kBA},
             {"copyByteArrayToAddr#", kBA, kAddr},
             {"copyMutableByteArrayToAddr#", kBA, kAddr},
             {"copyAddrToByteArray#", kAddr, kBA},
             {"copyAddrToAddr#", kAddr, kAddr},
             {"copyAddrToAddrNonOverlapping#", kAddr, kAddr}};
  struct Range {
    size_t so, d0, n;
  } ranges[] = {{0, 0, 0}, {0, 0, 64}, {3, 17, 29}, {60, 1, 4}, {1, 0, 63}};
  for (const Op &op : ops)
    for (const Range &r : ranges) {
      SCOPED_TRACE(testing::Message()
                   << op.name << " so=" << r.so << " d0=" << r.d0 << " n=" << r.n);
      rt_word src = random_array(64, 4), dst = random_array(64, 5);
      std::vector<uint8_t> want(bytes(dst), bytes(dst) + 64);
      memcpy(want.data() + r.d0, bytes(src) + r.so, r.n);
      probe::Refs args;
      if (op.src == kBA)
        args = {src, r.so};
      else
        args = {addr(bytes(src) + r.so)};
      if (op.dst == kBA)
        args.insert(args.end(), {dst, r.d0});
      else
        args.push_back(addr(bytes(dst) + r.d0));
      args.push_back(r.n);
      pwt::Results res = args.size() == 5
                             ? call(op.name, {args[0], args[1], args[2], args[3], args[4]})
                         : args.size() == 4 ? call(op.name, {args[0], args[1], args[2], args[3]})
                                            : call(op.name, {args[0], args[1], args[2]});
      EXPECT_EQ(res[0], 0u);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes(dst)));
    }
  // Overlapping moves inside one object (or one block).
  for (auto [so, d0, n] :
       {std::tuple<size_t, size_t, size_t>{0, 1, 10}, {1, 0, 10}, {0, 32, 32}, {5, 5, 20}}) {
    SCOPED_TRACE(testing::Message() << "same object so=" << so << " d0=" << d0 << " n=" << n);
    rt_word a = random_array(64, 6), b = random_array(64, 6);
    std::vector<uint8_t> want(bytes(a), bytes(a) + 64);
    memmove(want.data() + d0, want.data() + so, n);
    call("copyMutableByteArray#", {a, so, a, d0, n});
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes(a)));
    call("copyAddrToAddr#", {addr(bytes(b) + so), addr(bytes(b) + d0), n});
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes(b)));
  }
}

// The fill value reaches memset as its low 32 bits, of which memset keeps
// the low 8; the two fills take their arguments in different orders.
TEST(ByteArrayWrappers, FillsStoreTheLowByteOfTheValue) {
  struct Case {
    size_t off, n;
    rt_word value;
    uint8_t byte;
  } cases[] = {{0, 64, 263, 7},
               {3, 10, ~rt_word{0}, 0xff},
               {10, 0, 1, 1},
               {1, 62, 0xabcdef12345678cdu, 0xcd},
               {63, 1, 0x100, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "off=" << c.off << " n=" << c.n << " value=" << c.value);
    rt_word a = random_array(64, 7), b = random_array(64, 7);
    std::vector<uint8_t> want(bytes(a), bytes(a) + 64);
    memset(want.data() + c.off, c.byte, c.n);
    call("setByteArray#", {a, c.off, c.n, c.value});
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes(a)));
    pwt::apply("setAddrRange#", {addr(bytes(b) + c.off), c.n, c.value});
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes(b)));
  }
}

// A single request that no heap could ever serve (negative sizes, sizes
// past the heap's address space or overflowing when turned into bytes)
// raises the heap-overflow exception, which the program catches and goes
// on; a bad argument that is not a size is named in an error.  Each row:
// the wrapper, its arguments, and "" for heap overflow or the error's text.
TEST(ByteArrayWrappers, ImpossibleRequestsRaiseAndTheProgramGoesOn) {
  rt_regs *R = rt_self();
  const rt_word minus1 = ~rt_word{0}, minus5 = static_cast<rt_word>(-5), minus8 = static_cast<rt_word>(-8),
                minus4096 = static_cast<rt_word>(-4096), tib = rt_word{1} << 40;
  probe::Refs held(2);
  held[0] = call("newByteArray#", {100})[0];
  held[1] = call("newSmallArray#", {3, 0})[0];
  struct Case {
    const char *name;
    std::vector<rt_word> args;  // the first may stand for the array above: kBytes, kSmall
    std::string error;
  };
  constexpr rt_word kBytes = 0xb17e5, kSmall = 0x5a11;
  const Case cases[] = {
      {"newByteArray#", {tib}, ""},
      {"newByteArray#", {minus1}, ""},
      {"newByteArray#", {minus4096}, ""},
      {"newByteArray#", {minus5}, ""},
      {"newPinnedByteArray#", {minus8}, ""},
      {"newPinnedByteArray#", {tib}, ""},
      {"newAlignedPinnedByteArray#", {minus8, 16}, ""},
      {"newAlignedPinnedByteArray#", {100, rt_word{1} << 60}, ""},
      {"newAlignedPinnedByteArray#", {100, minus8}, "newAlignedPinnedByteArray#: alignment -8 cannot be honoured"},
      {"newArray#", {rt_word{1} << 62, 0}, ""},
      {"newArray#", {rt_word{1} << 34, 0}, ""},  // 2^37 bytes
      {"newArray#", {minus1, 0}, ""},
      {"newSmallArray#", {rt_word{1} << 61, 0}, ""},
      {"newSmallArray#", {minus5, 0}, ""},
      {"resizeMutableByteArray#", {kBytes, minus1}, ""},
      {"resizeMutableByteArray#", {kBytes, tib}, ""},
      {"resizeMutableByteArray#", {kBytes, minus4096}, ""},
      {"shrinkMutableByteArray#", {kBytes, 101}, "shrinkMutableByteArray#: size 101 is not within the array's 100 bytes"},
      {"shrinkMutableByteArray#", {kBytes, minus5}, "shrinkMutableByteArray#: size -5 is not within the array's 100 bytes"},
      {"shrinkSmallMutableArray#", {kSmall, 4}, "shrinkSmallMutableArray#: count 4 is not within the array's 3 elements"},
  };
  for (const Case &c : cases) {
    std::vector<rt_word> args = c.args;
    if (args[0] == kBytes) args[0] = held[0];
    if (args[0] == kSmall) args[0] = held[1];
    SCOPED_TRACE(testing::Message() << c.name << " " << static_cast<long>(c.args.back()));
    auto e = probe::escaped(R, [&] { call(c.name, {args[0], args.size() > 1 ? args[1] : 0}); });
    ASSERT_TRUE(e.has_value());
    if (c.error.empty())
      EXPECT_EQ(rt_exc_value(*e), RT_EXC(rt_exc_heap_overflow)) << rt_exception_text(*e);
    else
      EXPECT_EQ(std::string(rt_exception_text(*e)), c.error);
  }
  // Nothing was changed, and ordinary requests are served as before.
  EXPECT_EQ(rt_bytearray_size(held[0]), 100u);
  EXPECT_EQ(call("sizeofSmallMutableArray#", {held[1]})[0], 3u);
  EXPECT_EQ(rt_bytearray_size(call("newByteArray#", {1000})[0]), 1000u);
}

// A request larger than the heap's limit can never be served either; the
// same request within the limit is.
TEST(ByteArrayWrappers, RequestsBeyondTheHeapLimitRaise) {
  rt_regs *R = rt_self();
  rt_heap_set_limit(size_t{1} << 30);
  auto e = probe::escaped(R, [&] { call("newByteArray#", {(rt_word{1} << 30) + 1}); });
  rt_word fits = call("newByteArray#", {rt_word{1} << 20})[0];
  rt_heap_set_limit(0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(rt_exc_value(*e), RT_EXC(rt_exc_heap_overflow));
  EXPECT_EQ(rt_bytearray_size(fits), rt_word{1} << 20);
}
