// Damaged region images give no region, or a region whose every object
// can be read: a fixed set of damages, the fuzz target's steps.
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
