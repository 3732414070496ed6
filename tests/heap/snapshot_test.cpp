// Marking while the program runs: a major collection takes its snapshot
// and the markers go on with the program, held back (rt::hold_marking)
// until a thread has moved a value out of an object the marking has not
// read yet into a new object (which counts as marked and is never read)
// and overwritten the original; then they mark, and the finish comes.
// Only the snapshot barrier of that kind of overwrite keeps the value: the
// finish frees it otherwise, and the heap verifier then finds the new
// object naming no object.
//
// Each step runs on a thread of its own (apart) that has ended before the
// next collection, so no stack or register keeps the value.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "apart.h"
#include "internal.h"
#include "quon/rt/core.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/prim.h"
#include "quon/rt/array.h"
#include "quon/rt/heap.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/mvar.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"
#include "quon/rt/weak.h"
#include "verify.h"

namespace {

using barriers::apart;
using barriers::call;
using barriers::starts_object;

// A suspended computation of one reference free variable whose value is
// the empty list: its update drops the free variable.
RT_ENTRY(drop_entry) {
  (void)self, (void)a0, (void)a1, (void)a2, (void)a3;
  return quon_nil();
}
const rt_info drop_info = {drop_entry, "quon-test:Snapshot.drop", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

// One kind of overwrite: `make` builds the object (s[0]) holding v, `read`
// takes v back out, `overwrite` drops it through the barrier of its kind.
// `dirty`, when given, writes a fresh v into the object after it is old.
struct Overwrite {
  const char *name;
  std::function<rt_word(rt_regs *, probe::Refs &, rt_word v)> make;
  std::function<rt_word(rt_regs *, probe::Refs &)> read;
  std::function<void(rt_regs *, probe::Refs &)> overwrite;
  std::function<void(rt_regs *, probe::Refs &, rt_word v)> dirty = nullptr;
};

const Overwrite kOverwrites[] = {
    {"array element (writeArray#)", [](rt_regs *R, probe::Refs &, rt_word v) { return rt_newArray(R, 10, v, 0, 0, 0); },
     [](rt_regs *, probe::Refs &s) { return rt_array_elems(s[0])[3]; },
     [](rt_regs *R, probe::Refs &s) {
       for (rt_word i = 0; i < 10; i++) call(R, "writeArray#", s[0], i, quon_nil());
     }},
    {"small array element (writeSmallArray#)",
     [](rt_regs *R, probe::Refs &, rt_word v) { return rt_newSmallArray(R, 4, v, 0, 0, 0); },
     [](rt_regs *, probe::Refs &s) { return rt_smallarray_elems(s[0])[2]; },
     [](rt_regs *R, probe::Refs &s) {
       for (rt_word i = 0; i < 4; i++) call(R, "writeSmallArray#", s[0], i, quon_nil());
     }},
    {"copy over array elements (copyArray#)",
     [](rt_regs *R, probe::Refs &, rt_word v) { return rt_newArray(R, 10, v, 0, 0, 0); },
     [](rt_regs *, probe::Refs &s) { return rt_array_elems(s[0])[3]; },
     [](rt_regs *R, probe::Refs &s) { rt_copyArray(R, rt_newArray(R, 10, quon_nil(), 0, 0, 0), 0, s[0], 0, 10); }},
    {"mutable variable clean at the snapshot (writeMutVar#)",
     [](rt_regs *R, probe::Refs &, rt_word v) { return rt_newMutVar(R, v, 0, 0, 0, 0); },
     [](rt_regs *, probe::Refs &s) { return rt_mutvar_of(s[0])->value; },
     [](rt_regs *R, probe::Refs &s) { call(R, "writeMutVar#", s[0], quon_nil()); }},
    {"mutable variable dirty at the snapshot (writeMutVar#)",
     [](rt_regs *R, probe::Refs &, rt_word) { return rt_newMutVar(R, quon_nil(), 0, 0, 0, 0); },
     [](rt_regs *, probe::Refs &s) { return rt_mutvar_of(s[0])->value; },
     [](rt_regs *R, probe::Refs &s) { call(R, "writeMutVar#", s[0], quon_nil()); },
     [](rt_regs *R, probe::Refs &s, rt_word v) { call(R, "writeMutVar#", s[0], v); }},
    {"mutable variable (casMutVar#)", [](rt_regs *R, probe::Refs &, rt_word v) { return rt_newMutVar(R, v, 0, 0, 0, 0); },
     [](rt_regs *, probe::Refs &s) { return rt_mutvar_of(s[0])->value; },
     [](rt_regs *R, probe::Refs &s) { rt_casMutVar(R, s[0], rt_mutvar_of(s[0])->value, quon_nil(), 0, 0); }},
    {"update of a suspended computation", [](rt_regs *R, probe::Refs &, rt_word v) { return rt_thunk(R, &drop_info, &v, 1); },
     [](rt_regs *, probe::Refs &s) { return rt_thunk_of(s[0])->fv[0]; },
     [](rt_regs *R, probe::Refs &s) { rt_eval(R, s[0]); }},
    {"update of a repeatable computation (a literal's rest before its tail)",
     [](rt_regs *R, probe::Refs &, rt_word v) {
       static const char chars[] = "xy";
       std::array<rt_word, 2> args{reinterpret_cast<rt_word>(chars), v};
       rt_word f = probe::exported("quon-prim", "Quon.CString", "unpackAppendCString#");
       return rt_field(rt_eval(R, rt_apply(R, f, 2, args.data())), 1);  // the rest, unevaluated
     },
     [](rt_regs *, probe::Refs &s) { return rt_thunk_of(s[0])->fv[0]; },  // its tail
     [](rt_regs *R, probe::Refs &s) { rt_eval(R, s[0]); }},
    {"transactional variable (writeTVar#)", [](rt_regs *R, probe::Refs &, rt_word v) { return rt_newTVar(R, v, 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s) { return rt_readTVarIO(R, s[0], 0, 0, 0, 0); },
     [](rt_regs *R, probe::Refs &s) {
       rt_word tv = s[0];
       rt_word act = probe::function(R, "v", [tv](rt_regs *R, const rt_word *) {
         return rt_writeTVar(R, tv, quon_nil(), 0, 0, 0);
       });
       rt_atomically(R, act, 0, 0, 0, 0);
     }},
    {"mailbox emptied (tryTakeMVar#)",
     [](rt_regs *R, probe::Refs &, rt_word v) {
       rt_word m = rt_newMVar(R, 0, 0, 0, 0, 0);
       rt_putMVar(R, m, v, 0, 0, 0);
       return m;
     },
     [](rt_regs *R, probe::Refs &s) { return rt_tryReadMVar(R, s[0], 0, 0, 0, 0) ? R->ret[1] : 0; },
     [](rt_regs *R, probe::Refs &s) { rt_tryTakeMVar(R, s[0], 0, 0, 0, 0); }},
    {"weak pointer read, then finalized (deRefWeak#, finalizeWeak#)",
     [](rt_regs *R, probe::Refs &s, rt_word v) {
       s[2] = rt_newMutVar(R, quon_nil(), 0, 0, 0, 0);  // the key, alive throughout
       return rt_mkWeakNoFinalizer(R, s[2], v, 0, 0, 0);
     },
     [](rt_regs *R, probe::Refs &s) { return rt_deRefWeak(R, s[0], 0, 0, 0, 0) ? R->ret[1] : 0; },
     [](rt_regs *R, probe::Refs &s) { rt_finalizeWeak(R, s[0], 0, 0, 0, 0); }},
    {"label of a thread (labelThread#)",
     [](rt_regs *R, probe::Refs &, rt_word v) {
       rt_word body = probe::function(R, "v", [](rt_regs *, const rt_word *) { return rt_word{0}; });
       rt_word t = rt_fork(R, body, 0, 0, 0, 0);
       while (rt_threadStatus(R, t, 0, 0, 0, 0) != RT_THREAD_FINISHED) probe::outside([] { std::this_thread::yield(); });
       rt_labelThread(R, t, v, 0, 0, 0);
       return t;
     },
     [](rt_regs *R, probe::Refs &s) { return rt_threadLabel(R, s[0], 0, 0, 0, 0) ? R->ret[1] : 0; },
     [](rt_regs *R, probe::Refs &s) { rt_labelThread(R, s[0], quon_nil(), 0, 0, 0); }},
};

// While a test holds the markers, a collection asked for waits for them:
// the stress setting's collections are off meanwhile, or the thread that
// allocates would wait for the hold that waits for it.
struct NoStressCollections {
  NoStressCollections() { rt_heap_set_stress(0, probe::stressed()); }
  ~NoStressCollections() { rt_heap_set_stress(probe::stress_every(), probe::stressed()); }
};

// With s[0] made: the markers held, marking opened (`open`), the value
// moved into a new object and overwritten, then the finish; the value must
// have survived.
void overwrite_while_marking(const Overwrite &c, int64_t mark, probe::Refs &s, void (*open)()) {
  rt::hold_marking(true);
  open();
  apart([&](rt_regs *R) {
    rt_word v = c.read(R, s);
    ASSERT_NE(v, rt_word{0});
    s[1] = rt_newSmallArray(R, 1, v, 0, 0, 0);  // allocated while marking: never read by it
    c.overwrite(R, s);
  });
  rt::hold_marking(false);
  rt::collect_minor();  // waits for the markers, then finishes
  std::string fault = rt::verify_reachable(s[1], starts_object);
  EXPECT_EQ(fault, "");
  if (!fault.empty()) return;
  rt_word v = rt_smallarray_elems(s[1])[0];
  EXPECT_EQ(static_cast<int64_t>(rt_field(rt_eval(rt_self(), v), 0)), mark);
}

}  // namespace

TEST(SnapshotBarrier, EveryOverwriteWhileMarkingKeepsWhatItOverwrote) {
  for (size_t k = 0; k < std::size(kOverwrites); k++) {
    const Overwrite &c = kOverwrites[k];
    SCOPED_TRACE(c.name);
    const int64_t mark = 0x5a7b000 + static_cast<int64_t>(k);
    probe::Refs s(3);
    apart([&](rt_regs *R) { s[0] = c.make(R, s, quon_mk_int(mark)); });
    rt_collect();  // a survivor, and no stack holds the value
    rt_collect();  // old
    if (c.dirty) apart([&](rt_regs *R) { c.dirty(R, s, quon_mk_int(mark)); });
    overwrite_while_marking(c, mark, s, rt::open_marking);
  }
}

// The same overwrites while a minor collection marks beside the program:
// object and value are young (the marking reads them, and stops at old
// objects), and a variable written before the snapshot is dirty then.  The
// marking reads the object only once the value has moved into a new
// object and been overwritten there: only the snapshot barrier keeps it.
TEST(SnapshotBarrier, EveryOverwriteWhileAMinorCollectionMarksKeepsWhatItOverwrote) {
  for (size_t k = 0; k < std::size(kOverwrites); k++) {
    const Overwrite &c = kOverwrites[k];
    SCOPED_TRACE(c.name);
    const int64_t mark = 0x5a7c000 + static_cast<int64_t>(k);
    probe::Refs s(3);
    rt_collect();  // nothing young but what follows
    apart([&](rt_regs *R) {
      NoStressCollections quiet;
      s[0] = c.make(R, s, quon_mk_int(mark));
      if (c.dirty) c.dirty(R, s, quon_mk_int(mark));
    });
    overwrite_while_marking(c, mark, s, rt::open_minor_marking);
  }
}

// A thread that waits when the snapshot is taken is left out of it (only
// the finish can tell whether it waits for ever).  Woken while the markers
// are held, it moves a value that only its own stack holds into a new
// object: what it held must be recorded as it wakes, or the finish frees
// the value.
TEST(SnapshotBarrier, AThreadWokenWhileMarkingRecordsWhatItHeld) {
  rt_regs *R = rt_self();
  const int64_t mark = 0x5a7c001;
  probe::Refs s(2);
  s[0] = rt_newMVar(R, 0, 0, 0, 0, 0);
  std::atomic<int> stage{0};
  rt_word body = probe::function(R, "v", [&](rt_regs *R, const rt_word *) {
    rt_word v = quon_mk_int(mark);  // on this thread's stack only
    stage = 1;
    rt_takeMVar(R, s[0], 0, 0, 0, 0);
    s[1] = rt_newSmallArray(R, 1, v, 0, 0, 0);  // allocated while marking: never read by it
    stage = 2;
    return rt_word{0};
  });
  rt_word t = rt_fork(R, body, 0, 0, 0, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto wait = [&](auto done) {
    while (!done() && std::chrono::steady_clock::now() < deadline) probe::outside([] { std::this_thread::yield(); });
    return done();
  };
  ASSERT_TRUE(wait([&] { return rt_threadStatus(R, t, 0, 0, 0, 0) == RT_THREAD_BLOCKED_MVAR; }));
  rt_collect();  // the value is old, held by the waiting thread alone
  rt::hold_marking(true);
  rt::open_marking();
  rt_putMVar(R, s[0], quon_nil(), 0, 0, 0);
  bool moved = wait([&] { return stage.load() == 2; });
  rt::hold_marking(false);
  ASSERT_TRUE(moved);
  ASSERT_TRUE(wait([&] { return rt_threadStatus(R, t, 0, 0, 0, 0) == RT_THREAD_FINISHED; }));
  rt::collect_minor();  // waits for the markers, then finishes
  std::string fault = rt::verify_reachable(s[1], starts_object);
  ASSERT_EQ(fault, "");
  EXPECT_EQ(static_cast<int64_t>(rt_field(rt_eval(R, rt_smallarray_elems(s[1])[0]), 0)), mark);
}

// A collection asked for as a major one while marking is open finishes the
// marking and then runs whole: it still finds a thread that waits for
// nothing, a weak pointer whose key died, an object to finalize.
TEST(SnapshotBarrier, ACollectionWithMarkingOpenStillDecidesWhatOnlyAFullTraceCan) {
  rt_regs *R = rt_self();
  std::atomic<int> told{0};
  probe::Refs s(2);
  s[0] = barriers::fork_stuck(R, told);
  static std::atomic<int> finalized{0};
  finalized = 0;
  apart([&](rt_regs *R) {
    rt_word key = rt_newMutVar(R, quon_nil(), 0, 0, 0, 0);
    s[1] = rt_mkWeakNoFinalizer(R, key, quon_mk_int(7), 0, 0, 0);
    rt_heap_finalizer(rt_obj_of(rt_newMutVar(R, quon_nil(), 0, 0, 0, 0)), [](void *, void *) { finalized = 1; },
                      nullptr);
  });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rt_threadStatus(R, s[0], 0, 0, 0, 0) != RT_THREAD_BLOCKED_MVAR && std::chrono::steady_clock::now() < deadline)
    probe::outside([] { std::this_thread::yield(); });
  ASSERT_EQ(rt_threadStatus(R, s[0], 0, 0, 0, 0), RT_THREAD_BLOCKED_MVAR);
  rt::open_marking();
  rt_collect();
  while (rt_threadStatus(R, s[0], 0, 0, 0, 0) != RT_THREAD_FINISHED && std::chrono::steady_clock::now() < deadline)
    probe::outside([] { std::this_thread::yield(); });
  EXPECT_EQ(told.load(), 1);
  EXPECT_EQ(rt_deRefWeak(R, s[1], 0, 0, 0, 0), rt_word{0});
  EXPECT_EQ(finalized.load(), 1);
}

// Many threads make the first write to the same clean variables at once,
// while marking is open and the markers are held.  The snapshot value of
// each variable must be recorded by whichever write replaced it, even when
// another writer's report dirties the variable between that write's store
// and its look at the descriptor: a writer preempted there is enough.
// Each variable's snapshot value was moved into a new object first, so a
// value nobody recorded is freed by the finish.
TEST(SnapshotBarrier, RacingFirstWritesOfCleanVariablesKeepTheirSnapshotValues) {
  struct Race {
    const char *name;
    void (*write)(rt_regs *R, rt_word var);
  };
  static const Race kRaces[] = {
      {"writeMutVar#",
       [](rt_regs *R, rt_word var) {
         static const rt_word f = probe::exported("quon-prim", "Quon.PrimopWrappers", "writeMutVar#");
         rt_info_ref(f)->entry(R, f, var, quon_nil(), 0, 0);
       }},
      {"atomicSwapMutVar#",
       [](rt_regs *R, rt_word var) {
         static const rt_word f = probe::exported("quon-prim", "Quon.PrimopWrappers", "atomicSwapMutVar#");
         rt_info_ref(f)->entry(R, f, var, quon_nil(), 0, 0);
       }},
      {"casMutVar#",
       [](rt_regs *R, rt_word var) {
         rt_word seen = __atomic_load_n(&rt_mutvar_of(var)->value, __ATOMIC_RELAXED);
         rt_casMutVar(R, var, seen, quon_nil(), 0, 0);
       }},
  };
  // Fewer in the stress setting, where every allocation of the setup
  // takes the slow path and every few a collection checks the heap.
  const rt_word kVars = probe::stressed() ? rt_word{1} << 12 : rt_word{1} << 16;
  const unsigned writers = std::max(8u, 2 * std::thread::hardware_concurrency());
  for (const Race &race : kRaces) {
    SCOPED_TRACE(race.name);
    for (int round = 0; round < 3; round++) {
      probe::Refs s(2);
      apart([&](rt_regs *R) {
        s[0] = rt_newArray(R, kVars, quon_nil(), 0, 0, 0);
        for (rt_word i = 0; i < kVars; i++)
          rt_array_store(R, s[0], i, rt_newMutVar(R, quon_mk_int(0x5a7d0000 + static_cast<int64_t>(i)), 0, 0, 0, 0));
      });
      rt_collect();  // survivors, and no stack holds a value
      rt_collect();  // old, and every variable clean
      rt::hold_marking(true);
      rt::open_marking();
      apart([&](rt_regs *R) {
        s[1] = rt_newArray(R, kVars, quon_nil(), 0, 0, 0);  // allocated while marking: never read by it
        for (rt_word i = 0; i < kVars; i++)
          rt_array_store(R, s[1], i, rt_mutvar_of(rt_array_elems(s[0])[i])->value);
      });
      // The markers are held only while the writers write, with a deadline:
      // a writer may meanwhile ask for a collection (the stress setting),
      // which waits for the markers.
      std::atomic<unsigned> ready{0}, done{0};
      std::vector<std::thread> ts;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (unsigned k = 0; k < writers; k++)
        ts.emplace_back([&] {
          rt_regs *R = rt_self();
          ready++;
          while (ready.load() < writers && std::chrono::steady_clock::now() < deadline) rt_heap_safepoint(R);
          const rt_word *vars = rt_array_elems(s[0]);
          for (rt_word i = 0; i < kVars; i++) race.write(R, vars[i]);
          done++;
        });
      probe::outside([&] {
        while (done.load() < writers && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      });
      rt::hold_marking(false);
      probe::outside([&] { for (auto &t : ts) t.join(); });
      rt::collect_minor();  // waits for the markers, then finishes
      std::string fault = rt::verify_reachable(s[1], starts_object);
      EXPECT_EQ(fault, "") << "round " << round;
      if (!fault.empty()) break;
    }
  }
}

// The snapshot's pause leaves the marks of the last collection (which say
// "old") in place, to be cleared as the world runs: the roots' blocks in
// the pause, the others before the markers mark.  A mark read before its
// block is cleared would pass for this marking's: an old array named by a
// root would be neither read nor kept, and an old array that a root does
// not name directly would keep its stale mark unread, losing the young
// element written into it just before the snapshot.
TEST(SnapshotBarrier, MarksOfTheLastCollectionAreClearedBeforeTheMarkingReadsThem) {
  constexpr int64_t kMark = 0x5a7d000;
  probe::Refs s(1);
  apart([&](rt_regs *R) {
    rt_word inner = rt_newArray(R, 200, quon_nil(), 0, 0, 0);  // of the small space
    // Two blocks apart: the root's block is cleared in the pause.
    for (int i = 0; i < 64; i++) rt_newSmallArray(R, 125, quon_nil(), 0, 0, 0);
    s[0] = rt_newArray(R, 2, inner, 0, 0, 0);
  });
  rt_collect();
  rt_collect();  // both old, and marked
  apart([&](rt_regs *R) {
    rt_word inner = rt_array_elems(s[0])[0];
    for (rt_word i = 0; i < 200; i++) rt_array_store(R, inner, i, quon_cons(quon_mk_int(kMark + i), quon_nil()));
  });
  rt::open_marking();
  rt::collect_minor();  // waits for the markers, then finishes
  // The sweep frees what the finish left unmarked, and the next objects
  // come to lie there.
  apart([](rt_regs *R) {
    for (int i = 0; i < 100000; i++) rt_newSmallArray(R, 2, quon_nil(), 0, 0, 0);
  });
  std::string fault = rt::verify_reachable(s[0], starts_object);
  ASSERT_EQ(fault, "");
  rt_word inner = rt_array_elems(s[0])[0];
  for (rt_word i = 0; i < 200; i++)
    ASSERT_EQ(static_cast<int64_t>(rt_field(rt_eval(rt_self(), rt_field(rt_array_elems(inner)[i], 0)), 0)), kMark + i)
        << "element " << i;
}

// Objects allocated while marking runs count as marked: the markers never
// read them, and the finish marks every object of the holes handed out
// meanwhile.  Here they are stored into an old array after the markers'
// snapshot and before they read it (no barrier records a store of a new
// object), and nothing else names them at the finish: objects of every
// length a small object may have, side by side, so that a map word left
// unmarked, or an object start missed in one, loses one.
TEST(SnapshotBarrier, ObjectsAllocatedWhileMarkingAreMarkedAtTheFinish) {
  constexpr rt_word kObjects = 1000;
  probe::Refs s(1);
  apart([&](rt_regs *R) { s[0] = rt_newArray(R, kObjects, quon_nil(), 0, 0, 0); });
  rt_collect();
  rt_collect();  // old
  rt::hold_marking(true);
  rt::open_marking();
  apart([&](rt_regs *R) {
    NoStressCollections quiet;
    for (rt_word i = 0; i < kObjects; i++) {
      // 1 to 125 elements: 3 to 127 granules with the header and count.
      rt_word a = rt_newSmallArray(R, i % 125 + 1, quon_nil(), 0, 0, 0);
      rt_smallarray_store(R, a, 0, quon_mk_int(static_cast<int64_t>(i)));
      rt_array_store(R, s[0], i, a);
    }
  });
  rt::hold_marking(false);
  rt::collect_minor();  // waits for the markers, then finishes
  apart([](rt_regs *R) {
    for (int i = 0; i < 100000; i++) rt_newSmallArray(R, 2, quon_nil(), 0, 0, 0);
  });
  std::string fault = rt::verify_reachable(s[0], starts_object);
  ASSERT_EQ(fault, "");
  for (rt_word i = 0; i < kObjects; i++)
    ASSERT_EQ(static_cast<int64_t>(rt_field(rt_eval(rt_self(), rt_smallarray_elems(rt_array_elems(s[0])[i])[0]), 0)),
              static_cast<int64_t>(i))
        << "object " << i;
}

// A thread that overwrites many references while marking is open hands
// its record to the markers as it goes, and they mark what it names with
// the program running: every value moved out of the old array into a new
// one (which the marking never reads) must survive, whether its record
// was handed over or left to the finish.
TEST(SnapshotBarrier, ManyOverwritesHandedToTheMarkersKeepWhatTheyOverwrote) {
  constexpr rt_word kValues = 1000;
  constexpr int64_t kMark = 0x5a7e000;
  probe::Refs s(2);
  apart([&](rt_regs *R) {
    s[0] = rt_newArray(R, kValues, quon_nil(), 0, 0, 0);
    for (rt_word i = 0; i < kValues; i++) rt_array_store(R, s[0], i, quon_mk_int(kMark + static_cast<int64_t>(i)));
  });
  rt_collect();
  rt_collect();  // the array and its values old
  rt::hold_marking(true);
  rt::open_marking();
  apart([&](rt_regs *R) {
    NoStressCollections quiet;
    s[1] = rt_newArray(R, kValues, quon_nil(), 0, 0, 0);
    for (rt_word i = 0; i < kValues; i++) {
      rt_array_store(R, s[1], i, rt_array_elems(s[0])[i]);
      call(R, "writeArray#", s[0], i, quon_nil());
    }
  });
  rt::hold_marking(false);
  rt::collect_minor();  // waits for the markers, then finishes
  std::string fault = rt::verify_reachable(s[1], starts_object);
  ASSERT_EQ(fault, "");
  for (rt_word i = 0; i < kValues; i++)
    ASSERT_EQ(static_cast<int64_t>(rt_field(rt_eval(rt_self(), rt_array_elems(s[1])[i]), 0)), kMark + static_cast<int64_t>(i))
        << "value " << i;
}

namespace {

// Markers that run beside the program leave an array's cards as the
// program wrote them: a card they read clean and then wrote clean would
// drop the mark of a store landing between their read of its elements
// and their write, and no later minor collection would read that card,
// whose young object would die.  A thread stores a young object at the
// start of every card of an old array, spins a moment without a safe
// point (so no pause can come), checks that every card is still marked,
// and puts the old value back, over and over, while markings run; the
// array is scanned card by card, so whenever the stores land while the
// markers read it, one card is between its read and its write.  A writer
// that finds a card clean stops with its young objects in place; the
// minor collections after each marking must then still find them.
TEST(SnapshotBarrier, MarkersBesideTheProgramLeaveTheCardsItMarks) {
  constexpr rt_word kCards = 16, kElements = kCards << MUT_ARR_PTRS_CARD_BITS;
  probe::Refs s(2);
  apart([&](rt_regs *R) {
    s[1] = quon_cons(quon_mk_int(1), quon_nil());
    s[0] = rt_newArray(R, kElements, s[1], 0, 0, 0);
  });
  rt_collect();
  rt_collect();  // the array and its elements old
  NoStressCollections quiet;
  std::atomic<bool> stop{false}, lost{false};
  std::atomic<int> stores{0};
  std::thread writer([&] {
    rt_regs *R = rt_self();
    const rt_word a = s[0], old = s[1];
    uint8_t *cards = rt_array_cards(a);
    probe::Refs young(kCards);
    while (!stop.load(std::memory_order_relaxed)) {
      rt_heap_safepoint(R);
      for (rt_word c = 0; c < kCards; c++) young[c] = quon_mk_int(100000 + static_cast<int64_t>(c));
      // From the stores to the look no safe point passes: no pause, whose
      // markers rewrite cards, can come in between.
      for (rt_word c = 0; c < kCards; c++) rt_array_store(R, a, c << MUT_ARR_PTRS_CARD_BITS, young[c]);
      for (volatile int spin = 0; spin < 400; spin = spin + 1) {
      }
      bool clean = false;
      for (rt_word c = 0; c < kCards; c++) clean |= __atomic_load_n(&cards[c], __ATOMIC_RELAXED) == 0;
      if (clean) {
        lost = true;  // the young objects stay where they are, their card clean
        return;
      }
      for (rt_word c = 0; c < kCards; c++) rt_array_store(R, a, c << MUT_ARR_PTRS_CARD_BITS, old);
      stores++;
    }
  });
  probe::Rounds round(2000, probe::sanitized() || probe::stressed() ? 20 : 5);
  while (round.next() && !lost) {
    rt::open_marking();
    rt::collect_minor();  // waits for the markers, then finishes
    rt::collect_minor();  // reads the dirty cards
  }
  stop = true;
  probe::outside([&] { writer.join(); });
  EXPECT_FALSE(lost) << "a card the program marked was found clean with no collection since, in round "
                     << round.done();
  EXPECT_GT(stores.load(), 0);
  rt::collect_minor();
  EXPECT_EQ(rt::verify_reachable(s[0], starts_object), "");
}

}  // namespace
