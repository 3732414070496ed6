// Quon.Profiling.Eras: the actions against the runtime's own era, an
// argument that raises before the runtime is called, wrapping, and the era
// advanced from several threads at once.
#include <thread>

#include "experimental.h"
#include "quon/abi.h"
#include "quon/rt/services.h"

namespace {

using ex::kEras;

uint64_t word_of(rt_regs *R, rt_word w) {
  rt_word b = rt_eval(R, w);
  EXPECT_STREQ(rt_info_ref(b)->name, "quon-prim:Quon.Types.W#");
  return rt_field(b, 0);
}

rt_word set(rt_regs *R, rt_word w) { return ex::call(R, kEras, "setUserEra", {w, 0}); }
uint64_t get(rt_regs *R) { return word_of(R, ex::call(R, kEras, "getUserEra", {0})); }
uint64_t increment(rt_regs *R, uint64_t by) {
  return word_of(R, ex::call(R, kEras, "incrementUserEra", {quon_mk_word(by), 0}));
}

TEST(Eras, ActionsActOnTheRuntimesEra) {
  rt_regs *R = rt_self();
  rt_word unit = set(R, quon_mk_word(41));
  EXPECT_STREQ(rt_info_ref(unit)->name, "quon-prim:Quon.Tuple.()");
  EXPECT_EQ(getUserEra(), 41u);
  EXPECT_EQ(get(R), 41u);
  // Advancing returns the new era; by 0 it reads it.
  const std::vector<std::pair<uint64_t, uint64_t>> steps = {
      {1, 42}, {0, 42}, {100, 142}, {UINT64_MAX, 141}, {UINT64_MAX - 140, 0}};
  for (auto [by, era] : steps) {
    EXPECT_EQ(increment(R, by), era) << "by " << by;
    EXPECT_EQ(getUserEra(), era);
  }
  setUserEra(7);  // the runtime's own setter, seen by the action
  EXPECT_EQ(get(R), 7u);
  set(R, quon_mk_word(UINT64_MAX));
  EXPECT_EQ(get(R), UINT64_MAX);
}

TEST(Eras, ArgumentsAreEvaluatedBeforeTheRuntimeIsCalled) {
  rt_regs *R = rt_self();
  setUserEra(17);
  EXPECT_RAISES_PROBE(R, set(R, probe::failing(R, 1)), 1);
  EXPECT_RAISES_PROBE(R, ex::call(R, kEras, "incrementUserEra", {probe::failing(R, 2), 0}), 2);
  EXPECT_EQ(getUserEra(), 17u);
  // A suspended Word is evaluated once and its word passed.
  probe::Counter runs;
  set(R, probe::counting(R, quon_mk_word(99), runs));
  EXPECT_EQ(runs.runs, 1);
  EXPECT_EQ(getUserEra(), 99u);
}

TEST(Eras, AdvancedFromSeveralThreadsNoStepIsLost) {
  constexpr int kThreads = 4, kSteps = 20000;
  setUserEra(1000);
  // Each thread records the eras its advances returned: together they must
  // be exactly 1001 .. 1000 + kThreads * kSteps, each once.
  std::vector<std::vector<uint64_t>> seen(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++)
    ts.emplace_back([&, t] {
      rt_regs *R = rt_self();
      uint64_t last = 0;
      for (int k = 0; k < kSteps; k++) {
        uint64_t era = increment(R, 1);
        if (era <= last) ADD_FAILURE() << "era went back: " << era << " after " << last;
        last = era;
        seen[t].push_back(era);
      }
    });
  probe::outside([&] { for (auto &t : ts) t.join(); });
  std::vector<uint64_t> all;
  for (auto &s : seen) all.insert(all.end(), s.begin(), s.end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), size_t{kThreads} * kSteps);
  for (size_t k = 0; k < all.size(); k++) ASSERT_EQ(all[k], 1001 + k);
  EXPECT_EQ(getUserEra(), 1000u + kThreads * kSteps);
}

}  // namespace
