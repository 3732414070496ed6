// Byte images: imports and exports through addresses and byte arrays, both
// byte orders, against GMP's mpz_import and mpz_export.
#include "ombrel.h"
#include "quon/rt/bytearray.h"

namespace {

using om::Random;
using mpz = mpz_class;

// Flags: 0 least significant byte first; any other value most significant.
const uint64_t kFlags[] = {0, 1, 2, uint64_t(-1)};

// Matches GMP's order argument: -1 puts the least significant byte first, 1 the most significant.
int order(uint64_t flag) { return flag == 0 ? -1 : 1; }

// With one-byte words the endian argument has no effect, and zero nails leave every bit as value.
mpz gmp_import(const std::vector<uint8_t> &bytes, uint64_t flag) {
  mpz v;
  mpz_import(v.get_mpz_t(), bytes.size(), order(flag), 1, 0, 0, bytes.data());
  return v;
}

std::vector<uint8_t> gmp_export(const mpz &v, uint64_t flag) {
  // One spare byte over the length in base 256; the vector is then cut to the count mpz_export
  // writes, which is 0 for zero, so zero's image is empty.
  std::vector<uint8_t> out(mpz_sizeinbase(v.get_mpz_t(), 256) + 1);
  size_t n = 0;
  mpz_export(out.data(), &n, order(flag), 1, 0, 0, v.get_mpz_t());
  out.resize(n);
  return out;
}

// Random bytes, now and then with zero bytes at the most significant end.
std::vector<uint8_t> random_bytes(Random &rnd, uint64_t flag) {
  // Lengths from 0 to 127 bytes.
  std::vector<uint8_t> b(rnd.bits(7));
  for (auto &x : b) x = static_cast<uint8_t>(rnd.bits(8));
  // One in four non-empty draws zeroes up to min(15, length) bytes at the most significant end,
  // which is the back of the vector when flag is 0.
  if (!b.empty() && rnd.bits(2) == 0) {
    size_t zeros = rnd.bits(4) % (b.size() + 1);
    for (size_t k = 0; k < zeros; k++) b[flag == 0 ? b.size() - 1 - k : k] = 0;
  }
  return b;
}

TEST(Bytes, ImportsAgreeWithGmp) {
  rt_regs *R = rt_self();
  Random rnd(37);
  for (int k = 0; k < 300; k++) {
    uint64_t flag = kFlags[k % 4];
    std::vector<uint8_t> b = random_bytes(rnd, flag);
    mpz want = gmp_import(b, flag);
    SCOPED_TRACE(want.get_str(16) + " flag " + std::to_string(flag));
    // The vector's own address is passed as a word, with the length as n.
    rt_word addr = reinterpret_cast<rt_word>(b.data()), n = b.size();
    EXPECT_EQ(om::read_bignat(R, om::call(R, "importBigNatFromAddr", {addr, n, flag, 0})), want);
    EXPECT_EQ(om::read_integer(R, om::call(R, "importIntegerFromAddr", {addr, n, flag, 0})), want);

    // From a byte array, at an offset.
    uint64_t off = rnd.bits(4);
    // off fill bytes before the image and three after it, all 0xa5, so reading outside [off, off +
    // n) would change the imported value.
    rt_word arr = rt_newByteArray(R, off + b.size() + 3, 0, 0, 0, 0);
    memset(rt_bytearray_data(arr), 0xa5, off + b.size() + 3);
    if (!b.empty()) memcpy(rt_bytearray_data(arr) + off, b.data(), b.size());
    EXPECT_EQ(om::read_bignat(R, om::call(R, "importBigNatFromByteArray", {arr, off, n, flag})), want);
    EXPECT_EQ(om::read_integer(R, om::call(R, "importIntegerFromByteArray", {arr, off, n, flag})), want);
  }
}

// The export writes the image and nothing else, and returns its length.
void check_export(rt_regs *R, const std::vector<uint8_t> &want, const uint8_t *dst, rt_word count,
                  size_t room) {
  ASSERT_EQ(om::read_word(R, count), want.size());
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + want.size()), want);
  // Every byte after the image, up to room, must still hold the fill.
  for (size_t k = want.size(); k < room; k++) ASSERT_EQ(dst[k], 0xa5) << "written past the image at " << k;
}

TEST(Bytes, ExportsAgreeWithGmp) {
  rt_regs *R = rt_self();
  Random rnd(41);
  for (int k = 0; k < 300; k++) {
    uint64_t flag = kFlags[k % 4];
    mpz v = rnd.integer(k % 10 ? 4 : 40);
    // Every 25th draw is zero, whose image is empty.
    if (k % 25 == 0) v = 0;
    std::vector<uint8_t> want = gmp_export(abs(v), flag);  // the magnitude's image
    SCOPED_TRACE(v.get_str(16) + " flag " + std::to_string(flag));
    // Sixteen watched bytes beyond the image catch overlong writes.
    size_t room = want.size() + 16;
    std::vector<uint8_t> buf(room, 0xa5);
    rt_word addr = reinterpret_cast<rt_word>(buf.data());

    // The BigNat export is run only for values that are not negative.
    if (v >= 0) {
      check_export(R, want, buf.data(), om::call(R, "exportBigNatToAddr", {om::bignat(R, v), addr, flag, 0}), room);
      // Refilled so the Integer export is checked against the untouched fill.
      std::fill(buf.begin(), buf.end(), 0xa5);
    }
    check_export(R, want, buf.data(), om::call(R, "exportIntegerToAddr", {om::integer(R, v), addr, flag, 0}), room);

    uint64_t off = rnd.bits(4);
    rt_word arr = rt_newByteArray(R, off + room, 0, 0, 0, 0);
    uint8_t *data = rt_bytearray_data(arr);
    if (v >= 0) {
      memset(data, 0xa5, off + room);
      rt_word n = om::call(R, "exportBigNatToMutableByteArray", {om::bignat(R, v), arr, off, flag, 0});
      check_export(R, want, data + off, n, room);
      // The bytes before the offset must also keep the fill.
      for (size_t j = 0; j < off; j++) ASSERT_EQ(data[j], 0xa5);
    }
    memset(data, 0xa5, off + room);
    rt_word n = om::call(R, "exportIntegerToMutableByteArray", {om::integer(R, v), arr, off, flag, 0});
    check_export(R, want, data + off, n, room);
    for (size_t j = 0; j < off; j++) ASSERT_EQ(data[j], 0xa5);
  }
}

// (array, offset, n, flag) reaches the layer as (n, array, offset).
TEST(Bytes, ByteArrayImportArgumentOrder) {
  rt_regs *R = rt_self();
  rt_word arr = rt_newByteArray(R, 16, 0, 0, 0, 0);
  for (int k = 0; k < 16; k++) rt_bytearray_data(arr)[k] = static_cast<uint8_t>(0x10 + k);
  // Bytes 0x14 to 0x1b start at offset 4; with flag 0 the first byte, 0x14, is the least
  // significant.
  EXPECT_EQ(om::read_bignat(R, om::call(R, "importBigNatFromByteArray", {arr, 4, 8, 0})),
            mpz("1b1a191817161514", 16));
  EXPECT_EQ(om::read_bignat(R, om::call(R, "importBigNatFromByteArray", {arr, 4, 8, 1})),
            mpz("1415161718191a1b", 16));
  // Offset 8 and length 2 take 0x18 and 0x19, least significant first, giving 0x1918.
  EXPECT_EQ(om::read_integer(R, om::call(R, "importIntegerFromByteArray", {arr, 8, 2, 0})), 0x1918);
}

TEST(Bytes, ExportEvaluatesTheBigNat) {
  rt_regs *R = rt_self();
  uint8_t buf[8];
  // The BigNat argument is evaluated, so its failure, probe 4, escapes the export.
  EXPECT_RAISES_PROBE(R, om::call(R, "exportBigNatToAddr", {probe::failing(R, 4), reinterpret_cast<rt_word>(buf), 0, 0}), 4);
}

}  // namespace
