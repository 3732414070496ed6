// Export and import of regions in serialised form.
#include "compact.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/symbols.h"

namespace {

using namespace cq;

// Applies getCompact to a region and gives the root reference unevaluated; callers wrap it in
// rt_eval before reading fields.
rt_word root_(rt_regs *R, rt_word c) { return call(R, compact_fn("getCompact"), {c}); }

// A fill action copying block k of the image into the k-th new block, and
// recording the sizes it was given.
struct Filler {
  explicit Filler(const Image *i) : img(i) {}
  const Image *img;
  size_t next = 0;
  std::vector<uint64_t> sizes;
  // Each call receives an address (field 0 of the evaluated first argument) and a byte count, and
  // copies that many bytes of the next image block there. The blocks are therefore filled strictly
  // in call order, and blocks.at throws once there are more calls than blocks.
  rt_word action(rt_regs *R) {
    return probe::function(R, "ppv", [this](rt_regs *R, const rt_word *a) {
      rt_word addr = rt_field(rt_eval(R, a[0]), 0);
      uint64_t size = quon_word(rt_eval(R, a[1]));
      sizes.push_back(size);
      memcpy(reinterpret_cast<void *>(addr), img->blocks.at(next++).data(), size);
      return quon_nil();  // dropped unevaluated
    });
  }
};

// A region of several blocks: small blocks and a list that needs many.
rt_word several_blocks(rt_regs *R) {
  // A 2000-element list spread over blocks of 512 bytes forces the region past a single block.
  rt_word c = io(R, compact_fn("compactSized"), {int_(512), quon_bool(1), int_list(0, 2000)});
  rt_word x = int_list(0, 3);
  // The new root pairs the old root with (x, x), so one three-element list is referenced twice and
  // sharing can be checked after import.
  return io(R, compact_fn("compactAddWithSharing"), {c, pair(R, root_(R, c), pair(R, x, x))});
}

TEST(Serialized, ExportThenImportReproducesTheData) {
  rt_regs *R = rt_self();
  rt_word c = several_blocks(R);
  Image img = export_image(R, c);
  ASSERT_GT(img.blocks.size(), 2u);
  Filler fill(&img);
  // just_of unwraps the Just that a successful import yields; the fill action records each size it
  // is handed.
  rt_word imported = just_of(R, io(R, serialized_fn("importCompact"), {description(R, img, 12345 * 8), fill.action(R)}));
  std::vector<uint64_t> want;
  for (auto &b : img.blocks) want.push_back(b.size());
  // The fill action is called once per exported block, in order, with each block's exact size.
  EXPECT_EQ(fill.sizes, want);
  rt_word root = rt_eval(R, root_(R, imported));
  // The imported root is a separate object whose contents equal the original's.
  EXPECT_FALSE(probe::same_object(root, root_(R, c)));
  EXPECT_EQ(ints(R, rt_field(root, 0)), ints(R, rt_field(rt_eval(R, root_(R, c)), 0)));
  rt_word inner = rt_eval(R, rt_field(root, 1));
  // Sharing survives the import: both components of the inner pair are one object.
  EXPECT_TRUE(probe::same_object(rt_field(inner, 0), rt_field(inner, 1)));
  EXPECT_EQ(ints(R, rt_field(inner, 0)), (std::vector<long>{0, 1, 2}));
  // A new region with a full lock of its own, usable for adds.
  EXPECT_TRUE(is_true(R, io(R, compact_fn("inCompact"), {imported, rt_field(inner, 0)})));
  EXPECT_FALSE(is_true(R, io(R, compact_fn("inCompact"), {c, rt_field(inner, 0)})));
  EXPECT_TRUE(lock_full(R, imported));
  rt_word added = io(R, compact_fn("compactAdd"), {imported, int_list(4, 6)});
  EXPECT_EQ(ints(R, root_(R, added)), (std::vector<long>{4, 5}));
  // Adding to the imported region changes the size it reports, so both handles report the same
  // size.
  EXPECT_EQ(size_of(R, imported), size_of(R, added));
}

TEST(Serialized, ImportFromByteStrings) {
  rt_regs *R = rt_self();
  rt_word c = several_blocks(R);
  Image img = export_image(R, c);
  // The BS constructor is looked up so byte strings can be built directly from raw byte arrays.
  auto *bs_con = static_cast<const rt_info *>(rt_lookup("bytestring", "Data.ByteString.Internal", "BS", "con"));
  auto strings = [&](size_t n, size_t shorten) {
    rt_word l = quon_nil();
    // The list is built from the back so string i sits at position i; i modulo the block count
    // repeats blocks when n exceeds it.
    for (size_t i = n; i-- > 0;) {
      const std::string &b = img.blocks[i % img.blocks.size()];
      // Only the first string is shortened, by shorten bytes.
      size_t len = b.size() - (i == 0 ? shorten : 0);
      rt_word ba = rt_newByteArray(R, len, 0, 0, 0, 0);
      memcpy(rt_bytearray_data(ba), b.data(), len);
      // The byte string's fields are the array, a pointer to its data, and the length.
      rt_word f[3] = {ba, reinterpret_cast<rt_word>(rt_bytearray_data(ba)), len};
      l = quon_cons(rt_con(R, bs_con, f, 3), l);
    }
    return l;
  };
  size_t n = img.blocks.size();
  rt_word go = serialized_fn("importCompactByteStrings_go");
  rt_word desc = description(R, img);
  rt_word blocks = rt_field(rt_eval(R, desc), 0);
  struct Case {
    size_t count, shorten;
    bool fits;
  } cases[] = {{n, 0, true}, {n + 1, 0, false}, {n - 1, 0, false}, {n, 8, false}};
  for (auto k : cases) {
    rt_word s = strings(k.count, k.shorten);
    EXPECT_EQ(is_true(R, call(R, go, {blocks, s})), k.fits) << k.count << " " << k.shorten;
    // A description whose root raises: a mismatch never reaches it.
    rt_word failing_root = call(R, serialized_fn("SerializedCompact"), {blocks, probe::failing(R, 8)});
    // On a mismatch the import yields Nothing without forcing the root, which would raise probe 8.
    if (!k.fits) EXPECT_TRUE(is_nothing(R, io(R, serialized_fn("importCompactByteStrings"), {failing_root, s})));
  }
  rt_word imported = just_of(R, io(R, serialized_fn("importCompactByteStrings"), {desc, strings(n, 0)}));
  EXPECT_EQ(ints(R, rt_field(rt_eval(R, root_(R, imported)), 0)).size(), 2000u);
  // No blocks and no strings counts as fitting, yet importing that empty description still yields
  // Nothing without touching its raising root.
  EXPECT_TRUE(is_true(R, call(R, go, {quon_nil(), quon_nil()})));
  rt_word empty = call(R, serialized_fn("SerializedCompact"), {quon_nil(), probe::failing(R, 9)});
  EXPECT_TRUE(is_nothing(R, io(R, serialized_fn("importCompactByteStrings"), {empty, quon_nil()})));
}

TEST(Serialized, EmptyListGivesNothingWithoutFillOrRoot) {
  rt_regs *R = rt_self();
  rt_word sc = call(R, serialized_fn("SerializedCompact"), {quon_nil(), probe::failing(R, 1)});
  rt_word never = probe::function(R, "ppv", [](rt_regs *, const rt_word *) -> rt_word {
    ADD_FAILURE() << "fill called";
    return quon_nil();
  });
  // With no blocks, importCompact yields Nothing and neither calls fill nor forces the root.
  EXPECT_TRUE(is_nothing(R, io(R, serialized_fn("importCompact"), {sc, never})));
}

TEST(Serialized, FailedFixUpGivesNothing) {
  rt_regs *R = rt_self();
  rt_word c = several_blocks(R);
  Image good = export_image(R, c);
  // Where the root pair lies: block k, byte offset at.
  size_t k = 0, at = 0;
  for (; k < good.blocks.size(); ++k) {
    rt_word start;
    memcpy(&start, good.blocks[k].data(), 8);
    // The first word of each block holds its start address. The tag bits are masked off the root,
    // and unsigned subtraction wraps for addresses below the start, so one comparison checks both
    // bounds. For example, start 0x5000 and root 0x501b give an offset of 0x18.
    if ((good.root & ~7) - start < good.blocks[k].size()) {
      at = (good.root & ~7) - start;
      break;
    }
  }
  ASSERT_LT(k, good.blocks.size());
  auto corrupt = [&](auto change) {
    // Each case corrupts its own copy, so the good image stays intact for the next case.
    Image img = good;
    change(img);
    Filler fill(&img);
    return io(R, serialized_fn("importCompact"), {description(R, img), fill.action(R)});
  };
  auto set_word = [&](size_t offset, rt_word v) {
    // The offset and value are captured by copy, because the change runs later inside corrupt.
    return [=](Image &i) { memcpy(&i.blocks[k][offset], &v, 8); };
  };
  struct Case {
    const char *what;
    std::function<void(Image &)> change;
  } cases[] = {
      {"root outside every block", [](Image &i) { i.root = 0x1000; }},
      {"root inside an object", [](Image &i) { i.root += 8; }},
      {"root with the tag bits of another type", [](Image &i) { i.root ^= 3; }},
      {"field outside every block", set_word(at + 16, 0x1000)},
      {"field inside an object", set_word(at + 16, good.root + 8)},
      {"field with the wrong tag bits", set_word(at + 16, (good.root & ~rt_word{7}) | 2)},
      {"descriptor word that is no descriptor", set_word(at, 0x10)},
      {"descriptor word moved inside its object file", [&](Image &i) {
         rt_word d;
         // The word at the root's offset is the root object's descriptor word.
         memcpy(&d, &i.blocks[k][at], 8);
         d += 8;
         memcpy(&i.blocks[k][at], &d, 8);
       }},
      {"used size that disagrees", [](Image &i) {
         uint64_t used = i.blocks[0].size() + 8;
         // Bytes 8 to 15 of block 0 hold its used size, set here to one word more than the block
         // holds.
         memcpy(&i.blocks[0][8], &used, 8);
       }},
  };
  for (auto &cs : cases) EXPECT_TRUE(is_nothing(R, corrupt(cs.change))) << cs.what;
  // The unchanged image still imports, so each Nothing above comes from its own corruption.
  EXPECT_FALSE(is_nothing(R, corrupt([](Image &) {})));
}

TEST(Serialized, FillExceptionLeavesImport) {
  rt_regs *R = rt_self();
  Image img = export_image(R, several_blocks(R));
  int calls = 0;
  rt_word fill = probe::function(R, "ppv", [&](rt_regs *R, const rt_word *) -> rt_word {
    if (++calls == 2) rt_raise(R, probe::exception(R, 6));
    return quon_nil();
  });
  // The exception from the second fill call leaves importCompact unchanged, and no further fill
  // call follows.
  EXPECT_RAISES_PROBE(R, io(R, serialized_fn("importCompact"), {description(R, img), fill}), 6);
  EXPECT_EQ(calls, 2);
}

TEST(Serialized, CallbackResultAndLock) {
  rt_regs *R = rt_self();
  rt_word c = io(R, compact_fn("compact"), {int_list(0, 5)});
  rt_word cb = probe::function(R, "pv", [&](rt_regs *R, const rt_word *) {
    // The region's lock is not full while the callback runs.
    EXPECT_FALSE(lock_full(R, c));
    return int_(42);
  });
  EXPECT_EQ(quon_int(rt_eval(R, io(R, serialized_fn("withSerializedCompact"), {c, cb}))), 42);
  EXPECT_TRUE(lock_full(R, c));
  rt_word raising = probe::function(R, "pv", [](rt_regs *R, const rt_word *) -> rt_word {
    rt_raise(R, probe::exception(R, 7));
  });
  EXPECT_RAISES_PROBE(R, io(R, serialized_fn("withSerializedCompact"), {c, raising}), 7);
  // The lock is full again whether the callback returns normally or raises.
  EXPECT_TRUE(lock_full(R, c));
  // The root address is the root reference itself, tag bits included.
  Image img = export_image(R, c);
  EXPECT_EQ(img.root, rt_field(rt_eval(R, c), 1));
  // The root reference keeps nonzero tag bits in the exported root address.
  EXPECT_NE(img.root & 7, 0u);
}

}  // namespace
