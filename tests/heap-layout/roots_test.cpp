// The root table: registered slots come and go by count, and a constant
// joins the roots when it is claimed, not before.
#include "probes.h"
#include "quon/abi.h"
#include "roots.h"
#include "quon/rt/heap.h"

extern "C" rt_obj layout_answer;

namespace {

bool visited(const rt_word *slot) {
  bool found = false;
  rt::for_each_root_slot([&](rt_word *s) { found |= s == slot; });
  return found;
}

}  // namespace

TEST(Roots, RegisteredSlotsStayRootsUntilRemovedAsOftenAsAdded) {
  rt_self();
  auto *slot = new rt_word(quon_mk_int(5));  // memory of the embedding program
  EXPECT_FALSE(visited(slot));
  rt_add_root(slot);
  rt_add_root(slot);
  EXPECT_TRUE(visited(slot));
  rt_remove_root(slot);
  EXPECT_TRUE(visited(slot));
  rt_remove_root(slot);
  EXPECT_FALSE(visited(slot));
  rt_remove_root(slot);  // not registered: nothing happens
  EXPECT_FALSE(visited(slot));
  delete slot;
}

TEST(Roots, AConstantIsARootOnceClaimed) {
  rt_regs *R = rt_self();
  rt_word *state = &reinterpret_cast<rt_thunk_obj *>(&layout_answer)->state;
  EXPECT_FALSE(visited(state));
  rt_word v = rt_eval(R, rt_ref(&layout_answer, 0));
  EXPECT_EQ(quon_int(v), 42);
  EXPECT_TRUE(visited(state));
  EXPECT_EQ(*state, v);  // the indirection's value slot
}
