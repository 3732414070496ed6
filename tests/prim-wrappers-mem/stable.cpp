// Stable pointers and stable names through their wrappers.
#include "probes.h"
#include "wrappers.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"
#include "quon/rt/stable.h"

namespace {

using pwt::call;

TEST(Stable, PointersResolveToTheirValueAndKeepItAlive) {
  rt_regs *R = rt_self();
  rt_word sp;
  {
    rt_word x = quon_cons(quon_mk_int(5), quon_nil());
    sp = call("makeStablePtr#", {x})[0];
  }
  for (int k = 0; k < 3; k++) rt_collect();  // only the stable pointer holds x
  rt_word back = call("deRefStablePtr#", {sp})[0];
  EXPECT_EQ(quon_int(quon_head(back)), 5);
  rt_word sp2 = call("makeStablePtr#", {back})[0];
  EXPECT_NE(sp, sp2);  // each request issues its own pointer
  EXPECT_EQ(call("eqStablePtr#", {sp, sp})[0], 1u);
  EXPECT_EQ(call("eqStablePtr#", {sp, sp2})[0], 0u);
  rt_freeStablePtr(sp);
  rt_freeStablePtr(sp2);
  (void)R;
}

TEST(Stable, NamesAreSharedPerReference) {
  rt_word a = quon_mk_int(1), b = quon_mk_int(1);
  rt_word na = call("makeStableName#", {a})[0];
  EXPECT_EQ(rt_info_ref(na)->kind, RT_STABLENAME);
  EXPECT_EQ(call("makeStableName#", {a})[0], na);  // the same object
  rt_word nb = call("makeStableName#", {b})[0];
  EXPECT_NE(nb, na);  // equal contents, other object
  EXPECT_NE(call("stableNameToInt#", {na})[0], call("stableNameToInt#", {nb})[0]);
  EXPECT_EQ(call("stableNameToInt#", {na})[0], rt_field(na, 0));
  // A suspended computation and its value are different references.
  probe::Counter c;
  rt_word t = probe::counting(rt_self(), a, c);
  rt_word nt = call("makeStableName#", {t})[0];
  EXPECT_NE(nt, na);
  EXPECT_EQ(c.runs, 0);  // nothing is evaluated
}

}  // namespace
