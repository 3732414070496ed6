// Damaged region images give no region, or a region whose every object
// can be read: a fixed set of damages, the fuzz target's steps.
#include <algorithm>
#include <random>

#include "compact.h"
#include "damage.h"

namespace {

TEST(DamagedImages, RefusedOrReadable) {
  rt_regs *R = rt_self();
  std::vector<damage::Image> originals = damage::originals(R);
  // Undamaged, every image comes back.
  for (uint8_t k = 0; k < originals.size(); ++k) EXPECT_TRUE(damage::run_one(R, originals, &k, 1)) << int(k);
  // Roots moved onto neighbouring objects, with their tag bits or others.
  for (uint8_t k = 0; k < originals.size(); ++k)
    for (uint8_t move : {4, 5, 6, 7, 12, 9, 10, 11})  // -32, -24, -16, -8, +32, +8, +16, +24 bytes
      for (uint8_t tag = 0; tag < 8; ++tag) {
        uint8_t in[] = {k, 0, 7, move, tag};
        damage::run_one(R, originals, in, sizeof in);
      }
  std::mt19937_64 rng(20261212);
  size_t accepted = 0, n = th::scaled(20000);
  for (size_t i = 0; i < n; ++i) {
    std::vector<uint8_t> in(1 + rng() % 24);
    for (auto &b : in) b = uint8_t(rng());
    accepted += damage::run_one(R, originals, in.data(), in.size());
  }
  // Some damages leave a region (a flipped bit in a number); most do not.
  EXPECT_GT(accepted, 0u);
  EXPECT_LT(accepted, n);
}

}  // namespace

namespace {

// A reference to exactly the end of a block names nothing: no object of
// that block starts there, and the next block, wherever it lies, is found
// by its own start.  Each block in turn comes last (after the header's
// block), where the table of object starts of the last block ends.
TEST(DamagedImages, ReferencesToTheEndOfABlockGiveNoRegion) {
  rt_regs *R = rt_self();
  for (const damage::Image &img : damage::originals(R))
    for (size_t b = 0; b < img.blocks.size(); ++b) {
      damage::Image moved = img;
      if (b > 0) std::rotate(moved.blocks.begin() + b, moved.blocks.begin() + b + 1, moved.blocks.end());
      const std::string &last = moved.blocks[b > 0 ? moved.blocks.size() - 1 : 0];
      rt_word start, region;
      memcpy(&start, last.data(), sizeof start);
      EXPECT_NE(damage::import(R, moved, &region), 0u) << "block " << b << " last, the root where it was";
      for (rt_word tag = 0; tag < 8; ++tag) {
        moved.root = start + last.size() + tag;
        EXPECT_EQ(damage::import(R, moved, &region), 0u) << "block " << b << ", tag bits " << tag;
      }
    }
}

}  // namespace
