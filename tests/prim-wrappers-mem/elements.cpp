// Element access: all 180 wrappers, named from the kind table, against
// memcpy at the element's address in a byte array or a plain buffer; and
// address arithmetic against unsigned 64-bit arithmetic.
#include <algorithm>
#include <csignal>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "probes.h"
#include "wrappers.h"
#include "quon/rt/symbols.h"

namespace {

using pwt::call;

struct Kind {
  const char *name;
  unsigned width;
  bool offset_forms;  // has the Word8...As forms
  char type;          // 'w' word, 'f' Float#, 'd' Double#
  unsigned defined;   // result bits a read defines (above: unspecified)
};
const Kind kKinds[] = {
    {"Char", 1, true, 'w', 64},   {"WideChar", 4, true, 'w', 64},  {"Int", 8, true, 'w', 64},
    {"Word", 8, true, 'w', 64},   {"Addr", 8, true, 'w', 64},      {"Float", 4, true, 'f', 32},
    {"Double", 8, true, 'd', 64}, {"StablePtr", 8, true, 'w', 64}, {"Int8", 1, false, 'w', 8},
    {"Word8", 1, false, 'w', 8},  {"Int16", 2, true, 'w', 16},     {"Word16", 2, true, 'w', 16},
    {"Int32", 4, true, 'w', 64},  {"Word32", 4, true, 'w', 64},    {"Int64", 8, true, 'w', 64},
    {"Word64", 8, true, 'w', 64}};

// One access form: its name and where its element lies.
struct Form {
  std::string index, read, write;
  bool bytes;  // the Int# counts bytes, not elements
};
std::vector<Form> forms(const Kind &k, bool array) {
  const std::string c = array ? "Array#" : "OffAddr#";
  std::vector<Form> f = {{std::string("index") + k.name + c, std::string("read") + k.name + c,
                          std::string("write") + k.name + c, false}};
  if (k.offset_forms) {
    const std::string pre = array ? "Word8ArrayAs" : "Word8OffAddrAs";
    f.push_back({"index" + pre + k.name + "#", "read" + pre + k.name + "#",
                 "write" + pre + k.name + "#", true});
  }
  return f;
}

uint64_t low(uint64_t x, unsigned bits) { return bits == 64 ? x : x & ((uint64_t{1} << bits) - 1); }

constexpr size_t kBytes = 96;

}  // namespace

// The library exports exactly the element wrappers the kind table names:
// none missing, none the table does not know.  Arrays of references
// (Array#, SmallArray#) hold no elements of a kind and are not counted.
TEST(ElementWrappers, FamilyHasAllItsWrappers) {
  std::set<std::string> named;
  for (const Kind &k : kKinds)
    for (bool array : {true, false})
      for (const Form &f : forms(k, array)) named.insert({f.index, f.read, f.write});
  EXPECT_EQ(named.size(), 180u);

  static const std::regex element("(index|read|write)(Word8(ArrayAs|OffAddrAs)[A-Za-z0-9]+|[A-Za-z0-9]+(Array|OffAddr))#");
  std::set<std::string> exported;
  for (const probe::Export &e : probe::library_exports(rt_lookup("quon-prim", "Quon.PrimopWrappers", "readIntArray#", "val")))
    if (e.package == "quon-prim" && e.module == "Quon.PrimopWrappers" && e.kind == "val" &&
        std::regex_match(e.binding, element) &&
        e.binding.find("SmallArray#") == std::string::npos)
      exported.insert(e.binding);
  EXPECT_EQ(exported, named);
}

// Every read and index form gives the element's bytes as memcpy sees them
// (zero-extended, never sign-extended); every write changes exactly the
// element's bytes to the low bytes of its value.  Indices include
// unaligned byte offsets and, for addresses, negative ones.
TEST(ElementWrappers, ReadsAndWritesMoveExactlyTheElementsBytes) {
  std::mt19937_64 g(107);
  for (const Kind &k : kKinds)
    for (bool array : {true, false})
      for (const Form &f : forms(k, array)) {
        SCOPED_TRACE(f.write);
        const unsigned step = f.bytes ? 1 : k.width;
        std::vector<int64_t> indices;
        const int64_t room = int64_t{kBytes} - (array ? 0 : 32);
        for (int64_t i = 0; i * step + k.width <= room; i += f.bytes ? 3 : 1) indices.push_back(i);
        if (!array) indices.insert(indices.end(), {-1, -3});
        for (int64_t i : indices) {
          SCOPED_TRACE(testing::Message() << "index " << i);
          rt_word ba = call("newByteArray#", {kBytes})[0];
          uint8_t *payload = reinterpret_cast<uint8_t *>(&rt_obj_of(ba)->p[1]);
          for (size_t b = 0; b < kBytes; b++) payload[b] = static_cast<uint8_t>(g());
          // Addresses start 32 bytes into the payload, so negative indices
          // stay inside it.
          uint8_t *base = array ? payload : payload + 32;
          rt_word container = array ? ba : reinterpret_cast<rt_word>(base);
          uint8_t *at = base + i * static_cast<int64_t>(step);
          uint64_t want = 0;
          memcpy(&want, at, k.width);
          for (const std::string &name : {f.index, f.read}) {
            uint64_t got = pwt::both(name, {container, static_cast<rt_word>(i)}, 1)[0];
            EXPECT_EQ(low(got, k.defined), want) << name;
          }
          std::vector<uint8_t> expect(payload, payload + kBytes);
          uint64_t value = g();
          memcpy(expect.data() + (at - payload), &value, k.width);
          EXPECT_EQ(pwt::apply(f.write, {container, static_cast<rt_word>(i), value})[0], 0u);
          EXPECT_TRUE(std::equal(expect.begin(), expect.end(), payload)) << "bytes written";
        }
      }
}

// The cases the element table singles out, one row each.
TEST(ElementWrappers, SingledOutCases) {
  rt_word ba = call("newByteArray#", {32})[0];
  uint8_t *p = reinterpret_cast<uint8_t *>(&rt_obj_of(ba)->p[1]);
  auto reset = [&] {
    for (int i = 0; i < 32; i++) p[i] = static_cast<uint8_t>(i);
  };
  reset();
  p[0] = 0xe9;
  EXPECT_EQ(call("indexCharArray#", {ba, 0})[0], 233u);
  call("writeCharArray#", {ba, 1, 0x3a9});
  EXPECT_EQ(p[1], 0xa9);
  EXPECT_EQ(p[2], 2);
  EXPECT_EQ(call("readCharArray#", {ba, 1})[0], 169u);
  for (uint64_t c : {uint64_t{0}, uint64_t{0x10ffff}, uint64_t{0xd800}, uint64_t{0xffffffff}}) {
    call("writeWideCharArray#", {ba, 2, c | (uint64_t{0xab} << 40)});
    EXPECT_EQ(call("readWideCharArray#", {ba, 2})[0], c);
  }
  memset(p, 0xff, 8);
  EXPECT_EQ(call("indexInt8Array#", {ba, 0})[0] & 0xff, 0xffu);
  EXPECT_EQ(call("indexInt32Array#", {ba, 0})[0], 0xffffffffu);
  reset();
  EXPECT_EQ(call("indexWord8ArrayAsWord16#", {ba, 1})[0] & 0xffff, 513u);
  EXPECT_EQ(call("indexWord16Array#", {ba, 1})[0] & 0xffff, 0x0302u);
  const uint32_t snan = 0x7f800001;
  call("writeFloatArray#", {ba, 1, snan});
  EXPECT_EQ(pwt::fbits(pwt::Fof(call("readFloatArray#", {ba, 1})[0])), snan);
  const uint64_t dsnan = 0x7ff0000000000001u;
  call("writeWord8ArrayAsDouble#", {ba, 3, dsnan});
  EXPECT_EQ(pwt::dbits(pwt::Dof(call("indexWord8ArrayAsDouble#", {ba, 3})[0])), dsnan);
  EXPECT_EQ(p[2], 2);
  EXPECT_EQ(p[11], 11);
  call("writeInt16Array#", {ba, 0, 0x12345678abcdu});
  EXPECT_EQ(p[0], 0xcd);
  EXPECT_EQ(p[1], 0xab);
  EXPECT_EQ(p[2], 2);
  EXPECT_EQ(call("readIntArray#", {ba, 1})[0], call("indexIntArray#", {ba, 1})[0]);
  reset();
  EXPECT_EQ(
      call("indexInt8OffAddr#", {reinterpret_cast<rt_word>(p + 5), static_cast<rt_word>(-1)})[0] &
          0xff,
      4u);
}

TEST(AddressWrappers, ArithmeticAndComparisonsAreUnsigned64Bit) {
  const rt_word top = rt_word{1} << 63;
  for (uint64_t a : pwt::spread())
    for (uint64_t b : pwt::spread()) {
      SCOPED_TRACE(testing::Message() << a << " " << b);
      EXPECT_EQ(pwt::both("plusAddr#", {a, b}, 1)[0], a + b);
      EXPECT_EQ(pwt::both("minusAddr#", {a, b}, 1)[0], a - b);
      if (b) EXPECT_EQ(pwt::both("remAddr#", {a, b}, 1)[0], a % b);
      struct {
        const char *name;
        bool want;
      } cmps[] = {{"gtAddr#", a > b},  {"geAddr#", a >= b}, {"eqAddr#", a == b},
                  {"neAddr#", a != b}, {"ltAddr#", a < b},  {"leAddr#", a <= b}};
      for (auto &c : cmps) ASSERT_EQ(call(c.name, {a, b})[0], rt_word{c.want}) << c.name;
    }
  for (uint64_t a : pwt::spread()) {
    EXPECT_EQ(call("int2Addr#", {call("addr2Int#", {a})[0]})[0], a);
    EXPECT_EQ(call("remAddr#", {a, 8})[0], a & 7);
    EXPECT_EQ(call("remAddr#", {a, static_cast<rt_word>(-1)})[0], a == ~rt_word{0} ? 0 : a);
  }
  EXPECT_EQ(call("plusAddr#", {0x1000, static_cast<rt_word>(-8)})[0], 0xff8u);
  EXPECT_EQ(static_cast<int64_t>(call("minusAddr#", {0x1000, 0x1008})[0]), -8);
  EXPECT_EQ(call("ltAddr#", {0x1000, top})[0], 1u);
  EXPECT_EQ(static_cast<int64_t>(call("addr2Int#", {top | 5})[0]), static_cast<int64_t>(top | 5));
}

using AddressWrappersDeathTest = ::testing::Test;
TEST(AddressWrappersDeathTest, RemainderByZeroMeetsTheDivisionFault) {
#if __has_feature(address_sanitizer)
  // The sanitizer catches the signal and reports it.
  EXPECT_EXIT(call("remAddr#", {12345, 0}), ::testing::ExitedWithCode(1), "FPE");
#else
  EXPECT_EXIT(call("remAddr#", {12345, 0}), ::testing::KilledBySignal(SIGFPE), "");
#endif
}
