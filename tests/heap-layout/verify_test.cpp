// The heap verifier against the collector's own idea of where objects
// start: sound graphs pass whole, and each kind of broken reference is
// reported at the slot that holds it.

#include <string>

#include "layout.h"
#include "probes.h"
#include "quon/abi.h"
#include "verify.h"
#include "quon/rt/array.h"
#include "quon/rt/compact.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/mvar.h"
#include "quon/rt/stable.h"
#include "quon/rt/stm.h"

namespace {

bool starts_object(const void *p) { return rt_heap_object_start(p) == p; }

RT_CON_INFO(pair_con, "quon-test:Verify.Pair", 0, 1, 2, 0);
const rt_info thunk_info = {nullptr, "quon-test:Verify.thunk", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

rt_word pair(rt_regs *R, rt_word a, rt_word b) {
  rt_word f[2] = {a, b};
  return rt_con(R, &pair_con, f, 2);
}

}  // namespace

TEST(Verify, SoundGraphsOfEveryKindPass) {
  rt_regs *R = rt_self();
  rt_word list = quon_nil();
  for (int i = 0; i < 1000; i++) list = quon_cons(quon_mk_int(i), list);
  rt_word x = pair(R, list, rt_ref(&rt_exc_loop, 1));
  rt_word arr = rt_newArray(R, 300, x, 0, 0, 0);
  rt_word small = rt_newSmallArray(R, 2, arr, 0, 0, 0);
  rt_word mv = rt_newMutVar(R, small, 0, 0, 0, 0);
  rt_word tv = rt_newTVar(R, mv, 0, 0, 0, 0);
  rt_word box = rt_newMVar(R, 0, 0, 0, 0, 0);
  rt_putMVar(R, box, tv, 0, 0, 0);
  rt_word name = rt_makeStableName(R, box, 0, 0, 0, 0);
  rt_word region = rt_compactNew(R, 256, 0, 0, 0, 0);
  rt_word copied = rt_compactAdd(R, region, list, 0, 0, 0);  // spans many blocks
  rt_word fun = probe::function(R, "pwp", [](rt_regs *, const rt_word *) -> rt_word { return 0; });
  rt_word held[2] = {name, 42};
  rt_word pap = rt_apply(R, fun, 2, held);
  rt_word thunk = rt_thunk(R, &thunk_info, &pap, 1);
  rt_word ap = rt_ap_thunk(R, fun, &region, 1);
  rt_word top = pair(R, pair(R, thunk, ap), pair(R, copied, R->cur_thread));

  size_t n = 0;
  EXPECT_EQ(rt::verify_reachable(top, starts_object, &n), "");
  EXPECT_GT(n, 2000u);  // the list, its copy in the region, and the rest
}

TEST(Verify, ReportsTheFirstBadSlotOfEachKind) {
  rt_regs *R = rt_self();
  // The broken objects below live between allocations: a collection of
  // the stress setting would find them and end the program, as it should.
  // The stress setting is off while they exist.
  rt_heap_set_stress(0, 0);
  rt_word nil = quon_nil();
  rt_word cell = quon_cons(quon_mk_int(1), nil);
  rt_word thunk = rt_thunk(R, &thunk_info, &cell, 1);
  rt_word arr = rt_newArray(R, 1, 0, 0, 0, 0);
  struct Case {
    const char *what;
    rt_word bad;
    const char *says;
  } cases[] = {
      {"inside an object", (cell & ~RT_TAG_MASK) + 8, "points at no object start"},
      {"constructor with another constructor's tag", (cell & ~RT_TAG_MASK) + 1, "tag 1 on"},
      {"tag on a suspended computation", thunk + 1, "tag 1 on"},
      {"tag on an array", arr + 2, "tag 2 on"},
      {"untagged plain word", 0x1000, "points at no object start"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rt_word p = pair(R, nil, c.bad);
    std::string why = rt::verify_object(rt_obj_of(p), starts_object);
    EXPECT_NE(why.find("word 3"), std::string::npos) << why;  // the second field
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
    EXPECT_NE(rt::verify_reachable(pair(R, p, nil), starts_object), "");
    rt_con_of(p)->field[1] = 0;  // nothing broken outlives the case
  }
  EXPECT_EQ(rt::verify_object(rt_obj_of(pair(R, nil, cell)), starts_object), "");
  EXPECT_EQ(rt::verify_object(rt_obj_of(pair(R, nil, cell & ~RT_TAG_MASK)), starts_object), "");
  rt_heap_set_stress(probe::stress_every(), probe::stressed());
}
