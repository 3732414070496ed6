// Regions moved between processes: another run of this program, with its
// libraries loaded at addresses of its own, exports a region to a file and
// this one imports it; an image naming a build of a library that is not
// the one loaded here is refused.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "compact.h"
#include "quon/bytestring.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"
#include "quon/rt/symbols.h"

namespace {

using namespace cq;

constexpr const char *kExportVar = "QUON_COMPACT_EXPORT_TO";

// The value both runs build: a list shared twice, characters, a word.
rt_word sample(rt_regs *R) {
  rt_word xs = int_list(0, 300);
  rt_word text = quon_nil();
  for (char32_t ch : {U'\x1F600', U'\xE9', U'l', U'o'}) text = quon_cons(quon_mk_char(ch), text);
  return pair(R, xs, pair(R, xs, pair(R, text, word_(~uint64_t{0} - 5))));
}
rt_word sample_region(rt_regs *R) {
  return io(R, compact_fn("compactSized"), {int_(700), quon_bool(1), sample(R)});
}

rt_word descriptor_here() { return reinterpret_cast<rt_word>(rt_lookup("quon-prim", "Quon.Tuple", "(,)", "con")); }

// The file: the address of a descriptor in the exporting run, the root,
// the number of blocks, then each block's size and bytes.
void write_image(const char *path, const Image &img) {
  std::ofstream out(path, std::ios::binary);
  rt_word head[3] = {descriptor_here(), img.root, img.blocks.size()};
  out.write(reinterpret_cast<const char *>(head), sizeof head);
  for (const std::string &b : img.blocks) {
    uint64_t n = b.size();
    out.write(reinterpret_cast<const char *>(&n), 8);
    out.write(b.data(), b.size());
  }
}
Image read_image(const char *path, rt_word *their_descriptor) {
  std::ifstream in(path, std::ios::binary);
  rt_word head[3] = {};
  in.read(reinterpret_cast<char *>(head), sizeof head);
  *their_descriptor = head[0];
  Image img;
  img.root = head[1];
  for (rt_word i = 0; i < head[2] && in; ++i) {
    uint64_t n = 0;
    in.read(reinterpret_cast<char *>(&n), 8);
    std::string b(n, '\0');
    in.read(b.data(), n);
    img.blocks.push_back(std::move(b));
  }
  return img;
}

// Bytes to move between runs, held by byte strings (the storage byte
// array, the start address, the length) or by plain byte arrays.
const char *const kTexts[] = {"the first", "", "a second, longer piece of text", "3"};
constexpr const char *kByteStringsVar = "QUON_COMPACT_BYTE_STRINGS_TO";

rt_word text_bytes(rt_regs *R, const char *text) {
  rt_word ba = rt_newPinnedByteArray(R, strlen(text), 0, 0, 0, 0);
  memcpy(rt_bytearray_data(ba), text, strlen(text));
  return ba;
}

// What a program does to keep byte strings for another run: it puts them
// in a region and writes the region out (path.bs), or, refused, writes the
// refusal (path.refused); and the same bytes as byte arrays (path).
void write_byte_strings(rt_regs *R, const std::string &path) {
  auto *bs_con = static_cast<const rt_info *>(rt_lookup("bytestring", "Data.ByteString.Internal", "BS", "con"));
  rt_word strings = quon_nil(), arrays = quon_nil();
  for (size_t k = std::size(kTexts); k-- > 0;) {
    rt_word ba = text_bytes(R, kTexts[k]);
    rt_word f[3] = {ba, reinterpret_cast<rt_word>(rt_bytearray_data(ba)), strlen(kTexts[k])};
    strings = quon_cons(rt_con(R, bs_con, f, 3), strings);
    arrays = quon_cons(text_bytes(R, kTexts[k]), arrays);
  }
  Image img;
  auto refused = probe::escaped(R, [&] { img = export_image(R, io(R, compact_fn("compact"), {strings})); });
  if (refused) std::ofstream(path + ".refused") << rt_exception_text(*refused);
  else write_image((path + ".bs").c_str(), img);
  write_image(path.c_str(), export_image(R, io(R, compact_fn("compact"), {arrays})));
}

// Run as the exporter, this program writes the image before any test runs
// and ends.
struct Exporter : testing::Environment {
  void SetUp() override {
    const char *path = getenv(kExportVar), *strings = getenv(kByteStringsVar);
    if (!path && !strings) return;
    rt_regs *R = rt_self();
    if (path) write_image(path, export_image(R, sample_region(R)));
    else write_byte_strings(R, strings);
    fflush(nullptr);
    _exit(0);
  }
};
testing::Environment *const exporter = testing::AddGlobalTestEnvironment(new Exporter);

rt_word import_image(rt_regs *R, const Image &img) {
  rt_word strings = quon_nil();
  auto *bs_con = static_cast<const rt_info *>(rt_lookup("bytestring", "Data.ByteString.Internal", "BS", "con"));
  for (size_t i = img.blocks.size(); i-- > 0;) {
    rt_word ba = rt_newByteArray(R, img.blocks[i].size(), 0, 0, 0, 0);
    memcpy(rt_bytearray_data(ba), img.blocks[i].data(), img.blocks[i].size());
    rt_word f[3] = {ba, reinterpret_cast<rt_word>(rt_bytearray_data(ba)), img.blocks[i].size()};
    strings = quon_cons(rt_con(R, bs_con, f, 3), strings);
  }
  return io(R, serialized_fn("importCompactByteStrings"), {description(R, img), strings});
}

// A fresh file, written by another run of this program that finds its
// name in `var`; empty when that run failed.
std::string written_by_another_run(const char *var) {
  char path[] = "/tmp/quon-compact-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  close(fd);
  int status = probe::run_self(std::string(var) + "=" + path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other run's wait status: " << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? path : "";
}

TEST(CompactProcesses, AnotherRunImportsTheExport) {
  rt_regs *R = rt_self();
  const std::string path = written_by_another_run(kExportVar);
  ASSERT_FALSE(path.empty());
  rt_word theirs;
  Image img = read_image(path.c_str(), &theirs);
  unlink(path.c_str());
  ASSERT_GT(img.blocks.size(), 1u);
  // With address randomisation on, the other run had its libraries elsewhere.
  std::ifstream aslr("/proc/sys/kernel/randomize_va_space");
  int level = 0;
  if (aslr >> level && level > 0) EXPECT_NE(theirs, descriptor_here());

  rt_word root = rt_eval(R, call(R, compact_fn("getCompact"), {just_of(R, import_image(R, img))}));
  rt_word want = rt_eval(R, sample(R));
  EXPECT_EQ(rt_info_ref(root), rt_info_ref(want));
  rt_word rest = rt_eval(R, rt_field(root, 1));
  EXPECT_TRUE(probe::same_object(rt_field(root, 0), rt_field(rest, 0)));
  EXPECT_EQ(ints(R, rt_field(root, 0)), ints(R, rt_field(want, 0)));
  rt_word last = rt_eval(R, rt_field(rest, 1));
  std::u32string text;
  for (rt_word l = rt_eval(R, rt_field(last, 0)); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
    text.push_back(char32_t(quon_char(rt_eval(R, rt_field(l, 0)))));
  EXPECT_EQ(text, U"ol\xE9\x1F600");
  EXPECT_EQ(quon_word(rt_eval(R, rt_field(last, 1))), ~uint64_t{0} - 5);
}

// The region's header names its library record; each entry of the record
// starts with the identity of one object file.
TEST(CompactProcesses, ImageOfAnotherBuildGivesNothing) {
  rt_regs *R = rt_self();
  Image good = export_image(R, sample_region(R));
  auto old_start = [&](const Image &i, size_t k) {
    rt_word a;
    memcpy(&a, i.blocks[k].data(), 8);
    return a;
  };
  rt_word record;
  memcpy(&record, &good.blocks[0][16 + 16], 8);
  size_t k = 0;
  while (k < good.blocks.size() && record - old_start(good, k) >= good.blocks[k].size()) ++k;
  ASSERT_LT(k, good.blocks.size());
  size_t at = record - old_start(good, k);
  uint64_t entries;
  memcpy(&entries, &good.blocks[k][at + 8], 8);
  ASSERT_GE(entries, 2u);  // the runtime's and quon-prim's
  for (uint64_t e = 0; e < entries; ++e)
    for (size_t word : {0, 1}) {
      Image img = good;
      img.blocks[k][at + 16 + e * 40 + word * 8] ^= 1;
      EXPECT_TRUE(is_nothing(R, import_image(R, img))) << e << " " << word;
    }
  EXPECT_FALSE(is_nothing(R, import_image(R, good)));
}

// Byte strings cannot be kept in a region: a byte string's start address
// is a plain word pointing into its storage byte array, which no copy can
// keep valid, in this run or another.  Another run trying gets the
// compaction exception instead of a region whose strings point into its
// own memory (read in this run, they would point at nothing); the same
// bytes in byte arrays travel whole.
TEST(CompactProcesses, ByteStringsAreRefusedAndByteArraysTravel) {
  rt_regs *R = rt_self();
  const std::string file = written_by_another_run(kByteStringsVar);
  ASSERT_FALSE(file.empty());
  std::ifstream refusal(file + ".refused");
  std::string text((std::istreambuf_iterator<char>(refusal)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("compaction failed: cannot compact a word holding an address inside a heap object"),
            std::string::npos) << "the other run's refusal: " << text;
  rt_word theirs;
  if (std::ifstream(file + ".bs")) {
    // Written anyway: each string's address must lie in its own region.
    rt_word bs = just_of(R, import_image(R, read_image((file + ".bs").c_str(), &theirs)));
    rt_word l = rt_eval(R, call(R, compact_fn("getCompact"), {bs}));
    for (; rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
      EXPECT_TRUE(rt_compactContains(R, region_of(R, bs), qb_addr(rt_eval(R, rt_field(l, 0))), 0, 0, 0))
          << "a byte string's address names the other run's memory";
  }
  rt_word arrays = just_of(R, import_image(R, read_image(file.c_str(), &theirs)));
  std::vector<std::string> got;
  rt_word l = rt_eval(R, call(R, compact_fn("getCompact"), {arrays}));
  for (; rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1))) {
    rt_word ba = rt_eval(R, rt_field(l, 0));
    got.emplace_back(reinterpret_cast<const char *>(rt_bytearray_data(ba)), rt_bytearray_size(ba));
  }
  EXPECT_EQ(got, std::vector<std::string>(std::begin(kTexts), std::end(kTexts)));
  for (const std::string &f : {file, file + ".bs", file + ".refused"}) unlink(f.c_str());
}

}  // namespace
