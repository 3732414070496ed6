/* Static constants computed on first use, for the evaluation tests. */
#include "quon/rt/core.h"

int fixture_caf_runs;
extern rt_word fixture_make_value(rt_regs *R);

static RT_ENTRY(counted_caf_entry) {
  /* Bumped on every entry run, so tests can tell a cached result from a recomputation. */
  fixture_caf_runs++;
  return fixture_make_value(R);
}
RT_CAF_INFO(fixture_counted_caf_info, counted_caf_entry, "quon-test:Fixture.counted");
RT_STATIC_CAF(fixture_counted_caf, fixture_counted_caf_info);

static RT_ENTRY(raising_caf_entry) {
  fixture_caf_runs++;
  /* Raises instead of returning; the counter is bumped first, so a rerun would still be counted. */
  return rt_raiseDivZero(R, 0, 0, 0, 0, 0);
}
RT_CAF_INFO(fixture_raising_caf_info, raising_caf_entry, "quon-test:Fixture.raising");
RT_STATIC_CAF(fixture_raising_caf, fixture_raising_caf_info);
