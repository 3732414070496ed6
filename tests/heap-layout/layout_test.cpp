// Object extents and reference slots, kind by kind: each row builds one
// object through the runtime's own entries and lists, by word offset from
// the object's start, exactly the slots that may hold references.  The
// collector's own record of each allocation's size is the second opinion
// on the extent.

#include <set>
#include <string>
#include <vector>

#include "blocking.h"
#include "internal.h"
#include "thread.h"
#include "quon/rt/core.h"
#include "layout.h"
#include "probes.h"
#include "quon/rt/bco.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/mvar.h"
#include "quon/rt/threads.h"
#include "quon/rt/stable.h"
#include "quon/rt/stm.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"

extern "C" const rt_info rt_compact_block_info;
extern "C" rt_obj layout_caf;

namespace {

RT_CON_INFO(pair_con, "quon-test:Layout.Pair", 0, 1, 2, 1);
const rt_info fun_info = {nullptr, "quon-test:Layout.fun", "pp", 1, 2, RT_FUN, 2, 2, 0, 0};
const rt_info thunk_info = {nullptr, "quon-test:Layout.thunk", nullptr, 2, 1, RT_THUNK, 0, 0, 0, 0};

std::vector<size_t> reported(rt_word v) {
  rt_obj *o = rt_obj_of(v);
  std::vector<size_t> at;
  rt::for_each_ref(o, [&](rt_word *slot) { at.push_back(static_cast<size_t>(slot - reinterpret_cast<rt_word *>(o))); });
  return at;
}

std::vector<size_t> range(size_t from, size_t to) {
  std::vector<size_t> r;
  for (size_t k = from; k < to; k++) r.push_back(k);
  return r;
}

struct Case {
  std::string what;
  rt_word v;
  size_t words;
  std::vector<size_t> refs;
  bool whole_allocation;  // the object is all of its allocation
};

}  // namespace

TEST(Layout, EveryKindReportsItsExtentAndExactlyItsReferenceSlots) {
  rt_regs *R = rt_self();
  rt_word x = rt_ref(&rt_exc_overflow, 1);
  rt_word pair_fields[3] = {x, x, 77};
  rt_word pair = rt_con(R, &pair_con, pair_fields, 3);

  rt_obj *fo = rt_alloc(R, RT_HDR_WORDS + 3);
  fo->info = RT_DESC(fun_info);
  fo->p[0] = pair;
  fo->p[1] = 5;
  fo->p[2] = 6;
  rt_word fun = rt_ref(fo, 2);

  // A partial application keeps only its 'p' arguments as references.
  rt_word mixed = probe::function(R, "pwdpv", [](rt_regs *, const rt_word *) -> rt_word { return 0; });
  rt_word held[3] = {pair, 12345, rt_double_w(2.5)};
  rt_word pap = rt_apply(R, mixed, 3, held);

  rt_word tfv[3] = {pair, x, 9};
  rt_word thunk = rt_thunk(R, &thunk_info, tfv, 3);
  rt_word ap_args[2] = {pair, x};
  rt_word ap = rt_ap_thunk(R, fun, ap_args, 2);
  // An evaluated function says which arguments are words: here the second
  // and third ('w' and 'd'), and a partial application counts what it holds.
  rt_word word_args[3] = {pair, 7, rt_double_w(1.5)};
  rt_word ap_words = rt_ap_thunk(R, mixed, word_args, 3);
  rt_word rest[2] = {pair, 0};
  rt_word ap_pap = rt_ap_thunk(R, pap, rest, 2);

  // Updated: the computation becomes a three-word indirection.
  rt_word one = pair;
  rt_word updated = rt_ap_thunk(R, probe::function(R, "p", [](rt_regs *, const rt_word *a) { return a[0]; }), &one, 1);
  rt_eval(R, updated);
  rt_word raising = probe::failing(R, 3);
  (void)probe::escaped(R, [&] { rt_eval(R, raising); });

  rt_word bytes13 = rt_newByteArray(R, 13, 0, 0, 0, 0);
  rt_word big = rt_newArray(R, 200, x, 0, 0, 0);
  rt_word small = rt_newSmallArray(R, 3, x, 0, 0, 0);
  rt_word mutvar = rt_newMutVar(R, x, 0, 0, 0, 0);
  rt_word tvar = rt_newTVar(R, x, 0, 0, 0, 0);
  rt_word mvar = rt_newMVar(R, 0, 0, 0, 0, 0);
  rt_word port = rt_newIOPort(R, 0, 0, 0, 0, 0);
  rt_word name = rt_makeStableName(R, pair, 0, 0, 0, 0);
  rt_word region = rt_compactNew(R, 4096, 0, 0, 0, 0);
  rt_word block = reinterpret_cast<rt_word>(rt_compact_of(region)->first);
  rt_word me = R->cur_thread;
  rt_word bco = rt_newBCO(R, bytes13, big, small, 2, bytes13);

  const size_t H = RT_HDR_WORDS;
  probe::Traced<Case> cases = {
      {"constructor", pair, 5, {2, 3}, true},
      {"function with free variables", fun, 5, {2}, true},
      {"partial application", pap, 4 + 3, {2, 4}, true},
      {"suspended computation", thunk, 3 + 3, {2, 3, 4}, true},
      {"suspended application", ap, 6 + 2, {2, 3, 6, 7}, true},
      {"suspended application of words", ap_words, 6 + 3, {2, 3, 6}, true},
      {"suspended application of a partial one", ap_pap, 6 + 2, {2, 3, 6}, true},
      {"constant computed on first use", rt_ref(&layout_caf, 0), 3, {2}, false},
      {"indirection", updated, 3, {2}, false},
      {"raising", raising, 3, {2}, false},
      {"byte array", bytes13, 3 + 2, {}, true},
      {"array", big, 4 + 200 + 1, range(4, 204), true},
      {"small array", small, 3 + 3, {3, 4, 5}, true},
      {"mutable variable", mutvar, 3, {2}, true},
      {"transactional variable", tvar, 8, {2}, true},
      {"mailbox", mvar, 6, {2}, true},
      {"I/O port", port, 6, {2}, true},
      {"stable name", name, 3, {}, true},
      {"compact region", region, 6, {2, 3}, true},
      {"byte-code object", bco, 7, {2, 3, 4, 5}, true},
      {"compact block", block, 4 + 4096 / 8, {1, 2}, true},
      {"thread", me, rt::kTsoWords, range(H, H + rt::kTsoRefs), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    rt_obj *o = rt_obj_of(c.v);
    EXPECT_EQ(rt::object_words(o), c.words);
    EXPECT_EQ(reported(c.v), c.refs);
    if (c.whole_allocation) {
      // The heap rounds a request up to 16 bytes.
      ASSERT_EQ(rt_heap_object_start(o), o);
      size_t bytes = c.words * sizeof(rt_word);
      EXPECT_GE(rt_heap_object_size(o), bytes);
      EXPECT_LE(rt_heap_object_size(o), bytes < 512 ? bytes + 16 : bytes + bytes / 4);
    }
  }

  // The thread object's reference slots are exactly its references.
  rt_tso *t = R->tso;
  auto *w = reinterpret_cast<rt_word *>(t);
  std::set<rt_word *> slots = {&t->label, &t->action, &t->forced, reinterpret_cast<rt_word *>(&t->prev),
                               reinterpret_cast<rt_word *>(&t->next), reinterpret_cast<rt_word *>(&t->awaits)};
  for (size_t k : reported(me)) EXPECT_TRUE(slots.count(w + k)) << k;
}

// A claimed computation's state word names the thread that claimed it,
// which must stay alive: the state word is a reference slot in every state.
TEST(Layout, StateWordOfAClaimedComputationIsReported) {
  rt_regs *R = rt_self();
  rt_word seen_state = 1;
  std::vector<size_t> seen_refs;
  rt_word *cell = new rt_word(0);
  rt_word f = probe::function(R, "v", [&](rt_regs *R, const rt_word *) {
    rt_yield(R, 0, 0, 0, 0, 0);  // claims what the thread evaluates
    seen_state = rt_thunk_of(*cell)->state;
    seen_refs = reported(*cell);
    return rt_ref(&rt_exc_overflow, 1);
  });
  rt_word token = 0;
  *cell = rt_ap_thunk(R, f, &token, 1);
  rt_eval(R, *cell);
  EXPECT_EQ(seen_state, R->cur_thread);
  EXPECT_EQ(seen_refs, (std::vector<size_t>{2, 3}));  // the token slot is not a reference
  delete cell;
}
