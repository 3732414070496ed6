// Generations: every kind of store that can make an old object point at a
// young one keeps the young object alive through a minor collection, and
// the collector's own records (the stack rule, the promotion log, the list
// of old arrays) do the same; only a major collection decides that a
// thread waits for nothing; the check of the barriers' invariant stops a
// program whose store went unrecorded.
//
// Each store runs on a thread of its own that has ended before the minor
// collection, into an object made old by two major collections while no
// stack pointed at it: what keeps the young object then is the barrier
// alone (the collector logs the objects a stack points at directly).  A
// lost object shows in the heap verifier (its reference no longer names an
// object start) or in the value read back.

#include <pthread.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "apart.h"
#include "internal.h"
#include "quon/rt/core.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/prim.h"
#include "quon/rt/array.h"
#include "quon/rt/compact.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/mvar.h"
#include "quon/rt/stable.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"
#include "quon/rt/weak.h"
#include "verify.h"

namespace {

using barriers::apart;
using barriers::call;
using barriers::starts_object;

// A suspended computation whose value is a fresh box of its word.
RT_ENTRY(box_later_entry) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return quon_mk_int(static_cast<int64_t>(rt_thunk_of(self)->fv[0]));
}
const rt_info box_later_info = {box_later_entry, "quon-test:Generations.boxLater", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};

// The empty call stack (constructor 0 of three).
RT_CON_INFO(empty_stack_con, "quon-test:Generations.EmptyCallStack", 0, 3, 0, 0);
rt_obj empty_stack = {RT_DESC(empty_stack_con), RT_CCS_DONT_CARE};

// The reference names a live object (a lost one may still hold its old
// contents), a box of `want` once evaluated.
std::string expect_int(rt_regs *R, rt_word v, int64_t want) {
  std::string fault = rt::verify_reference(v, starts_object);
  if (!fault.empty()) return fault;
  int64_t got = static_cast<int64_t>(rt_field(rt_eval(R, v), 0));
  return got == want ? "" : "read back " + std::to_string(got) + ", not " + std::to_string(want);
}

// One kind of store: `make` builds the object stored into (slot 0; slot 1
// is the case's own), `store` stores a young box of `mark` into it through
// the barrier of its kind, `check` reads it back after a minor collection.
struct Store {
  const char *name;
  std::function<rt_word(rt_regs *)> make;
  std::function<void(rt_regs *, probe::Refs &, int64_t mark)> store;
  std::function<std::string(rt_regs *, probe::Refs &, int64_t mark)> check;
};

const Store kStores[] = {
    {"array element in a card past the first (writeArray#)",
     [](rt_regs *R) { return rt_newArray(R, 1000, quon_nil(), 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { call(R, "writeArray#", s[0], 700, quon_mk_int(m)); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_array_elems(s[0])[700], m); }},
    {"small array element (writeSmallArray#)",
     [](rt_regs *R) { return rt_newSmallArray(R, 8, quon_nil(), 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { call(R, "writeSmallArray#", s[0], 5, quon_mk_int(m)); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_smallarray_elems(s[0])[5], m); }},
    {"frozen array thawed, then written (unsafeThawArray#)",
     [](rt_regs *R) {
       rt_word a = rt_newArray(R, 300, quon_nil(), 0, 0, 0);
       return rt_freezeArray(R, a, 0, 300, 0, 0);  // frozen clean: never mutable
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       rt_word a = rt_unsafeThawArray(R, s[0], 0, 0, 0, 0);
       call(R, "writeArray#", a, 200, quon_mk_int(m));
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_array_elems(s[0])[200], m); }},
    {"copy into an array (copyArray#)",
     [](rt_regs *R) { return rt_newArray(R, 400, quon_nil(), 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       rt_word src = rt_newArray(R, 10, quon_mk_int(m), 0, 0, 0);
       rt_copyArray(R, src, 0, s[0], 290, 10);
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_array_elems(s[0])[295], m); }},
    {"compare-and-swap of an array element (casArray#)",
     [](rt_regs *R) { return rt_newArray(R, 400, quon_nil(), 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       rt_casArray(R, s[0], 390, rt_array_elems(s[0])[390], quon_mk_int(m), 0);
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_array_elems(s[0])[390], m); }},
    {"mutable variable (writeMutVar#)",
     [](rt_regs *R) { return rt_newMutVar(R, quon_nil(), 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { call(R, "writeMutVar#", s[0], quon_mk_int(m)); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_mutvar_of(s[0])->value, m); }},
    {"mutable variable (atomicModifyMutVar_#)",
     [](rt_regs *R) { return rt_newMutVar(R, quon_nil(), 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       rt_word f = probe::function(R, "p", [m](rt_regs *, const rt_word *) { return quon_mk_int(m); });
       rt_atomicModifyMutVar_(R, s[0], f, 0, 0, 0);  // the contents: a suspended application
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_mutvar_of(s[0])->value, m); }},
    {"mutable variable (casMutVar#)",
     [](rt_regs *R) { return rt_newMutVar(R, quon_nil(), 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { rt_casMutVar(R, s[0], quon_nil(), quon_mk_int(m), 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_mutvar_of(s[0])->value, m); }},
    {"update of a suspended computation",
     [](rt_regs *R) {
       rt_word m = static_cast<rt_word>(1);  // set by store: the thunk boxes it
       return rt_thunk(R, &box_later_info, &m, 1);
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       rt_thunk_of(s[0])->fv[0] = static_cast<rt_word>(m);  // a word free variable
       rt_eval(R, s[0]);
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       if (rt_info_ref(s[0]) != &rt_ind_info) return std::string("not updated");
       return expect_int(R, rt_ind_of(s[0])->value, m);
     }},
    {"update of a repeatable computation (a literal's rest)",
     [](rt_regs *R) {
       rt_word list = rt_eval(R, rt_apply(R, probe::exported("quon-prim", "Quon.CString", "unpackCString#"), 1,
                                          std::array<rt_word, 1>{reinterpret_cast<rt_word>("xyz")}.data()));
       return rt_field(list, 1);  // the rest, unevaluated
     },
     [](rt_regs *R, probe::Refs &s, int64_t) { rt_eval(R, s[0]); },
     [](rt_regs *R, probe::Refs &s, int64_t) {
       std::string got = probe::chars(R, s[0]);
       return got == "yz" ? "" : "read back \"" + got + "\"";
     }},
    {"transactional variable (atomically#, writeTVar#)",
     [](rt_regs *R) { return rt_newTVar(R, quon_nil(), 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       rt_word tv = s[0];
       rt_word act = probe::function(R, "v", [tv, m](rt_regs *R, const rt_word *) {
         return rt_writeTVar(R, tv, quon_mk_int(m), 0, 0, 0);
       });
       rt_atomically(R, act, 0, 0, 0, 0);
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_readTVarIO(R, s[0], 0, 0, 0, 0), m); }},
    {"mailbox (putMVar#)",
     [](rt_regs *R) { return rt_newMVar(R, 0, 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { rt_putMVar(R, s[0], quon_mk_int(m), 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       if (!rt_tryReadMVar(R, s[0], 0, 0, 0, 0)) return std::string("empty");
       return expect_int(R, R->ret[1], m);
     }},
    {"weak pointer with an old key (mkWeak#)",
     [](rt_regs *R) { return rt_newMutVar(R, quon_nil(), 0, 0, 0, 0); },  // the key
     [](rt_regs *R, probe::Refs &s, int64_t m) { s[1] = rt_mkWeakNoFinalizer(R, s[0], quon_mk_int(m), 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       if (!rt_deRefWeak(R, s[1], 0, 0, 0, 0)) return std::string("dead");
       return expect_int(R, R->ret[1], m);
     }},
    {"stable pointer (makeStablePtr#)",
     [](rt_regs *) { return quon_nil(); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { s[1] = rt_makeStablePtr(R, quon_mk_int(m), 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       std::string r = expect_int(R, rt_deRefStablePtr(R, s[1], 0, 0, 0, 0), m);
       rt_freeStablePtr(s[1]);
       return r;
     }},
    {"label of a thread that has ended (labelThread#)",
     [](rt_regs *R) {
       rt_word body = probe::function(R, "v", [](rt_regs *, const rt_word *) { return rt_word{0}; });
       rt_word t = rt_fork(R, body, 0, 0, 0, 0);
       while (rt_threadStatus(R, t, 0, 0, 0, 0) != RT_THREAD_FINISHED) probe::outside([] { std::this_thread::yield(); });
       return t;  // no register table or stack points at it now
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) { rt_labelThread(R, s[0], quon_mk_int(m), 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       return rt_threadLabel(R, s[0], 0, 0, 0, 0) ? expect_int(R, R->ret[1], m) : "no label";
     }},
    {"array frozen in place, then written through a reference kept from before",
     [](rt_regs *R) {
       rt_word a = rt_newArray(R, 300, quon_nil(), 0, 0, 0);
       return call(R, "unsafeFreezeArray#", a);  // frozen dirty; frozen clean after a collection
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) { call(R, "writeArray#", s[0], 20, quon_mk_int(m)); },
     [](rt_regs *R, probe::Refs &s, int64_t m) { return expect_int(R, rt_array_elems(s[0])[20], m); }},
    {"exception's text, made on demand",
     [](rt_regs *R) { return rt_exc_with_stack(R, rt_error_exc(R, "made later"), rt_ref(&empty_stack, 1)); },
     [](rt_regs *, probe::Refs &s, int64_t) { (void)rt_exception_text(s[0]); },
     [](rt_regs *, probe::Refs &s, int64_t) {
       std::string t = rt_exception_text(s[0]);
       return t.find("made later") != std::string::npos ? "" : "text \"" + t + "\"";
     }},
    {"compact region's new block",
     [](rt_regs *R) {
       rt_word c = rt_compactNew(R, 512, 0, 0, 0, 0);
       rt_compactAdd(R, c, quon_mk_int(1), 0, 0, 0);
       return c;
     },
     [](rt_regs *R, probe::Refs &s, int64_t m) {
       rt_word l = quon_nil();
       for (int k = 0; k < 200; k++) l = quon_cons(quon_mk_int(m), l);  // more than the first block holds
       rt_compactAdd(R, s[0], l, 0, 0, 0);
     },
     [](rt_regs *R, probe::Refs &s, int64_t) {
       int blocks = 0;
       for (rt_word b = rt_compactGetFirstBlock(R, s[0], 0, 0, 0, 0); b; b = rt_compactGetNextBlock(R, s[0], b, 0, 0, 0))
         blocks++;
       return blocks > 1 ? "" : "one block";
     }},
};

}  // namespace

// Each kind of store into an old object keeps the young object it stores
// through minor collections: the first finds it young and leaves it a
// survivor, which the old object must keep recorded until the second
// promotes it.
TEST(Generations, EveryStoreIntoAnOldObjectKeepsItsYoungValue) {
  for (size_t k = 0; k < std::size(kStores); k++) {
    const Store &c = kStores[k];
    SCOPED_TRACE(c.name);
    const int64_t mark = 0x5eed000 + static_cast<int64_t>(k);
    probe::Refs s(2);
    apart([&](rt_regs *R) { s[0] = c.make(R); });
    rt_collect();  // a survivor, and no stack points at it
    rt_collect();  // old
    apart([&](rt_regs *R) { c.store(R, s, mark); });
    for (int minor = 1; minor <= 2; minor++) {
      SCOPED_TRACE("after minor collection " + std::to_string(minor));
      rt::collect_minor();
      EXPECT_EQ(rt::verify_reachable(s[0], starts_object), "");
    }
    EXPECT_EQ(c.check(rt_self(), s, mark), "");
  }
}

// A large old array written all over: the markers read its dirty cards
// in pieces, side by side (with the world stopped, or as the program runs
// when the first minor collection marks beside it), and the cards that
// still hold survivors after the first minor collection (and the array's
// descriptor, which all the pieces settle together) must stay dirty until
// the second promotes them.
TEST(Generations, ALargeOldArrayWrittenAllOverKeepsItsYoungElements) {
  constexpr rt_word kElements = 300000, kEvery = 97;  // 2,344 cards
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "first minor collection marking beside the program" : "minor collections stopped");
    probe::Refs s(1);
    apart([&](rt_regs *R) { s[0] = rt_newArray(R, kElements, quon_nil(), 0, 0, 0); });
    rt_collect();
    rt_collect();  // old
    rt_heap_set_markers(8);
    apart([&](rt_regs *R) {
      for (rt_word i = 0; i < kElements; i += kEvery) rt_array_store(R, s[0], i, quon_mk_int(static_cast<int64_t>(i)));
    });
    for (int minor = 1; minor <= 2; minor++) {
      SCOPED_TRACE("after minor collection " + std::to_string(minor));
      if (beside && minor == 1) rt::open_minor_marking();
      rt::collect_minor();  // (the finish of one left open)
      apart([](rt_regs *R) {
        for (int k = 0; k < 200000; k++) rt_newSmallArray(R, 2, quon_nil(), 0, 0, 0);  // over what died
      });
      EXPECT_EQ(rt::verify_reachable(s[0], starts_object), "");
    }
    rt_heap_set_markers(0);
    std::string fault;
    for (rt_word i = 0; i < kElements && fault.empty(); i += kEvery)
      fault = expect_int(rt_self(), rt_array_elems(s[0])[i], static_cast<int64_t>(i));
    EXPECT_EQ(fault, "");
  }
}

// A large array marked whole is read in pieces that every marker takes:
// each element, young when the major collection finds it, must be marked
// by whichever marker took its piece, and the array, old from then on,
// must be listed with the cards that hold those survivors left dirty, so
// that the minor collection after it keeps them (with the world stopped,
// and with the major collection marking beside the program).
TEST(Generations, ALargeArrayMarkedInPiecesKeepsEveryElement) {
  constexpr rt_word kElements = 300000;  // 2,344 cards, 37 pieces
  for (bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "major collection marking beside the program" : "major collection stopped");
    probe::Refs s(1);
    apart([&](rt_regs *R) {
      s[0] = rt_newArray(R, kElements, quon_nil(), 0, 0, 0);
      for (rt_word i = 0; i < kElements; i++) rt_array_store(R, s[0], i, quon_mk_int(static_cast<int64_t>(i)));
    });
    rt_heap_set_markers(8);
    if (beside) {
      rt::open_marking();
      rt::collect_minor();  // its finish
    } else {
      rt_collect();
    }
    for (int minor = 0; minor <= 1; minor++) {
      SCOPED_TRACE(minor ? "after the minor collection" : "after the major collection");
      if (minor) rt::collect_minor();
      apart([](rt_regs *R) {
        for (int k = 0; k < 200000; k++) rt_newSmallArray(R, 2, quon_nil(), 0, 0, 0);  // over what died
      });
      EXPECT_EQ(rt::verify_reachable(s[0], starts_object), "");
    }
    rt_heap_set_markers(0);
    std::string fault;
    for (rt_word i = 0; i < kElements && fault.empty(); i++)
      fault = expect_int(rt_self(), rt_array_elems(s[0])[i], static_cast<int64_t>(i));
    EXPECT_EQ(fault, "");
  }
}

// An object that a collection promotes while it points at a young object
// (a survivor updated since the last collection) is recorded by the
// collection itself: the young object is a survivor then, and only that
// record keeps it through the next minor collection.
TEST(Generations, AnObjectPromotedWhilePointingAtAYoungOneStaysRecorded) {
  probe::Refs s(1);
  apart([&](rt_regs *R) {
    rt_word m = 77;
    s[0] = rt_thunk(R, &box_later_info, &m, 1);
  });
  rt::collect_minor();                          // the computation: a survivor
  apart([](rt_regs *) {});                      // (nothing of this thread's stack)
  apart([&](rt_regs *R) { rt_eval(R, s[0]); });  // updated, pointing at a young box
  for (int minor = 1; minor <= 2; minor++) {    // promoted; then the box is
    SCOPED_TRACE("after minor collection " + std::to_string(minor));
    rt::collect_minor();
    EXPECT_EQ(rt::verify_reachable(s[0], starts_object), "");
  }
  EXPECT_EQ(expect_int(rt_self(), s[0], 77), "");
}

// Code that fills an object in between allocations stores without a
// barrier, into an object that collections meanwhile may have made old:
// every object a thread's stack or registers point at directly is read
// again at the next minor collection.
TEST(Generations, AnObjectFilledInBetweenCollectionsKeepsWhatItIsGiven) {
  apart([](rt_regs *R) {
    rt_word fields[2] = {quon_nil(), quon_nil()};
    rt_word pair = rt_con(R, &qp_Tuple2_con, fields, 2);
    rt::collect_minor();  // a survivor
    rt::collect_minor();  // old
    rt_obj_of(pair)->p[0] = quon_mk_int(0x5eed);  // a plain store
    rt::collect_minor();
    EXPECT_EQ(rt::verify_reachable(pair, starts_object), "");
    EXPECT_EQ(expect_int(R, rt_field(pair, 0), 0x5eed), "");
  });
}

// A young key that dies is found dead by a minor collection: its weak
// pointer dies and its young finalizer runs, once, with no major
// collection in between (a minor collection that skipped finalization
// would free the key and the finalizer under the weak pointer).
TEST(Generations, AYoungKeyThatDiesIsFinalizedByAMinorCollection) {
  std::atomic<int> runs{0};
  probe::Refs s(1);
  rt_collect();  // what follows is young
  apart([&](rt_regs *R) {
    rt_word key = quon_mk_int(0x6b6579);
    rt_word fin = probe::function(R, "v", [&runs](rt_regs *, const rt_word *) {
      runs++;
      return rt_word{0};
    });
    s[0] = rt_mkWeak(R, key, quon_mk_int(1), fin, 0, 0);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (runs.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    rt::collect_minor();
    probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }
  ASSERT_EQ(runs.load(), 1) << "the finalizer did not run after minor collections only";
  EXPECT_EQ(rt_deRefWeak(rt_self(), s[0], 0, 0, 0, 0), 0u);
  for (int k = 0; k < 3; k++) rt::collect_minor();
  rt_collect();
  probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  EXPECT_EQ(runs.load(), 1);
}

// A minor collection keeps every old object, so it cannot tell that a
// thread waits for nothing: only a major one decides it.
TEST(Generations, OnlyAMajorCollectionFindsAThreadStuck) {
  rt_regs *R = rt_self();
  std::atomic<int> told{0};
  rt_word t = barriers::fork_stuck(R, told);
  while (rt_threadStatus(R, t, 0, 0, 0, 0) != RT_THREAD_BLOCKED_MVAR) probe::outside([] { std::this_thread::yield(); });
  rt::collect_minor();
  probe::outside([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
  EXPECT_EQ(told.load(), 0);
  EXPECT_EQ(rt_threadStatus(R, t, 0, 0, 0, 0), RT_THREAD_BLOCKED_MVAR);
  rt_collect();
  while (rt_threadStatus(R, t, 0, 0, 0, 0) != RT_THREAD_FINISHED) probe::outside([] { std::this_thread::yield(); });
  EXPECT_EQ(told.load(), 1);
}

// Before every collection of the stress setting the heap is checked for
// references from old objects to young ones that no barrier recorded: a
// store that skipped its barrier ends the program there.
TEST(GenerationsDeathTest, TheCheckStopsAStoreThatSkippedItsBarrier) {
  EXPECT_EXIT(
      {
        rt_heap_set_stress(0, 1);
        probe::Refs s(1);
        apart([&](rt_regs *R) {
          rt_word fields[2] = {quon_nil(), quon_nil()};
          s[0] = rt_con(R, &qp_Tuple2_con, fields, 2);
        });
        rt_collect();  // a survivor
        rt_collect();  // old
        apart([&](rt_regs *) { rt_obj_of(s[0])->p[0] = quon_mk_int(1); });  // no rt_remember
        rt::collect_minor();
      },
      testing::ExitedWithCode(251), "unrecorded references to young objects");
}
