// The runtime's own heap: retention with conservative stacks, marking of
// long chains in constant native stack, collections while threads
// allocate, wait and call out, finalizers, interior and look-alike words,
// the heap limit, and the stress setting with the heap check.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "apart.h"
#include "base.h"
#include "internal.h"
#include "quon/rt/core.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/export.h"
#include "quon/prim.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"
#include "quon/rt/array.h"
#include "quon/rt/mvar.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"
#include "verify.h"

namespace {

using probe::resident_bytes;
using probe::sanitized;

// What the cells of a lazily produced list hold at their heads: boxed
// Ints; suspended applications of the I# constructor to a word (what
// compiled code mapping over a list makes); or, cell after cell, each of
// those and an application of a function to a boxed Int.
enum class Heads : rt_word { ints, applications, mixed };

// A function of one reference: its argument back.
RT_ENTRY(same_entry) {
  return a0;
}
QN_FUN_VALUE(, same, same_entry, "quon-test:Heap.same", "p", 1, 0);

rt_word head_for(rt_regs *R, Heads heads, rt_word n) {
  switch (heads == Heads::mixed ? n % 3 : static_cast<rt_word>(heads)) {
    case 0:
      return quon_mk_int(static_cast<int64_t>(n));
    case 1:
      return rt_ap_thunk(R, QN_REF(qp_I), &n, 1);
    default: {
      rt_word box = quon_mk_int(static_cast<int64_t>(n));
      return rt_ap_thunk(R, QN_REF(same), &box, 1);
    }
  }
}

// A suspended computation producing the list n, n-1, ..., 1, one cell at a
// time, with heads of the given kind.
extern const rt_info chain_info;
RT_ENTRY(chain_entry) {
  rt_word n = rt_obj_of(self)->p[1];
  auto heads = static_cast<Heads>(rt_obj_of(self)->p[2]);
  if (n == 0) return quon_nil();
  rt_word fv[2] = {n - 1, static_cast<rt_word>(heads)};
  rt_word head = head_for(R, heads, n);
  return quon_cons(head, rt_thunk(R, &chain_info, fv, 2));
}
const rt_info chain_info = {chain_entry, "quon-test:Heap.chain", nullptr, 0, 2, RT_THUNK, 0, 0, 0, 0};

rt_word lazy_list(rt_regs *R, rt_word n, Heads heads = Heads::ints) {
  rt_word fv[2] = {n, static_cast<rt_word>(heads)};
  return rt_thunk(R, &chain_info, fv, 2);
}

// An evaluated list n, ..., 1 built from its end.
rt_word built_list(long n) {
  rt_word l = quon_nil();
  for (long k = 1; k <= n; k++) l = quon_cons(quon_mk_int(k), l);
  return l;
}

// A blocking read by foreign code that uses its stack as it goes: the
// frames below its caller's hold none of the caller's words meanwhile
// (the read itself runs below the scratch, which stays in use).
__attribute__((noinline)) ssize_t foreign_read(int fd, char *c, std::atomic<int> &reading) {
  volatile char scratch[8192];
  for (size_t k = 0; k < sizeof scratch; k++) scratch[k] = 0;
  reading++;
  ssize_t n = read(fd, c, 1);
  return n + scratch[0];
}

int64_t sum_of(rt_word l) {
  int64_t s = 0;
  for (; quon_is_cons(l); l = quon_tail(l)) s += quon_int(quon_head(l));
  return s;
}

// The most any collection found live, and resident memory, while lists
// are walked.
struct Peaks {
  std::atomic<uint64_t> seen_collections{0}, live{0};
  std::atomic<size_t> resident{0};
  static void raise(std::atomic<uint64_t> &peak, uint64_t v) {
    for (uint64_t p = peak.load(); v > p && !peak.compare_exchange_weak(p, v);) {
    }
  }
  // Reads the live bytes of the latest collection, once per collection.
  void look() {
    rt_heap_stats_t s;
    rt_heap_stats(&s);
    uint64_t seen = seen_collections.load();
    if (s.collections != seen && seen_collections.compare_exchange_strong(seen, s.collections))
      raise(live, s.live_bytes);
  }
};

// Threads each walk their own lazily produced list holding only the
// current cell: what they have passed is garbage, whatever their stacks,
// registers and the runtime's own frames held a moment ago.  Every
// collection during the walk finds next to nothing live, whether the heads
// are evaluated or not, boxes or suspended applications.
//
// A million cells a walk, over a hundred megabytes if they were kept, are
// six times what the bound allows and take several collections, in a few
// seconds on a loaded machine.
TEST(Heap, WalkedListsAreNotRetained) {
  const long n = probe::stressed() ? 20000 : 1000000;
  struct Case {
    const char *name;
    int threads;
    Heads heads;
    int evaluate_every;  // evaluate the head of every k-th cell (0: none)
  };
  const Case cases[] = {
      {"Int heads, four threads", 4, Heads::ints, 1},
      {"applications evaluated, one thread", 1, Heads::applications, 1},
      {"applications never evaluated, one thread", 1, Heads::applications, 0},
      {"mixed heads, every other evaluated, four threads", 4, Heads::mixed, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    rt_collect();  // the walk starts from a heap holding only what earlier cases kept
    Peaks peaks;
    rt_heap_stats_t before;
    rt_heap_stats(&before);
    peaks.seen_collections = before.collections;
    std::atomic<int> wrong{0};
    std::vector<std::thread> ts;
    for (int k = 0; k < c.threads; k++)
      ts.emplace_back([&] {
        rt_regs *R = rt_self();
        rt_word l = lazy_list(R, static_cast<rt_word>(n), c.heads);
        long seen = 0;
        int64_t sum = 0;
        while (quon_is_cons(l)) {
          ++seen;
          if (c.evaluate_every && seen % c.evaluate_every == 0) sum += quon_int(quon_head(l));
          l = quon_tail(l);
          if (seen % 1024 == 0) peaks.look();
          if (seen % (n / 8) == 0) Peaks::raise(peaks.resident, resident_bytes());
        }
        int64_t want = 0;
        if (c.evaluate_every)
          for (long m = c.evaluate_every; m <= n; m += c.evaluate_every) want += n + 1 - m;
        if (seen != n || sum != want) wrong++;
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
    EXPECT_EQ(wrong.load(), 0);
    rt_heap_stats_t after;
    rt_heap_stats(&after);
    EXPECT_GT(after.collections, before.collections);
    // The whole list of one thread takes over a hundred bytes a cell.
    // Under the sanitizers every frame carries words it never writes (the
    // redzones around its locals), so stale references in live frames are
    // the rule there, and only ordinary builds are held to the bounds.
    if (!sanitized()) {
      EXPECT_LT(peaks.live.load(), uint64_t{16} << 20);
      EXPECT_LT(peaks.resident.load(), size_t{500} << 20);
    }
    RecordProperty("peak_live_bytes_" + std::to_string(&c - cases), std::to_string(peaks.live.load()));
  }
}

// A major collection in the middle of a walk finds the current cell and
// the suspended rest the walk is about to demand, as every collection
// does.  The walk then updates that rest with young cells: were it old, the
// update would record it, and the next minor collection would keep every
// cell walked since from it (and the collection after that, from the last
// of those), until the next major one.
TEST(Heap, AWalkPastAMajorCollectionKeepsNothingAtTheNextMinor) {
  const long cells = probe::stressed() ? 2000 : 100000;
  rt_regs *R = rt_self();
  rt_collect();
  rt_word l = lazy_list(R, static_cast<rt_word>(3 * cells));
  for (long k = 0; k < cells; k++) l = quon_tail(l);
  rt_collect();  // finds the walk's current cell and rest
  for (long k = 0; k < cells; k++) l = quon_tail(l);
  rt_heap_stats_t s;
  for (int minor = 1; minor <= 2; minor++) {
    rt::collect_minor();
    rt_heap_stats(&s);
    // A cell of the walk takes some tens of bytes: what was walked since
    // the major collection would take megabytes.
    EXPECT_LT(s.live_bytes, size_t{1} << 20) << "after minor collection " << minor;
    for (long k = 0; k < cells / 4; k++) l = quon_tail(l);
  }
  EXPECT_TRUE(quon_is_cons(l));
}

// A thread parked at one collection that gets no processor before the
// next (a loaded machine) holds the same cell and rest at both.  Held by
// it alone, they must not age: once the thread runs on, the rest, were it
// old, would be an old computation updated with young cells, and keep the
// walk from there on until the next major collection.  The stop signal's
// stand-in here: a signal whose handler holds the parked thread until
// after the second collection.
std::atomic<int> held_in_handler{0};
std::atomic<pthread_t> walker;
std::atomic<bool> hold_walker{false};
TEST(Heap, AThreadParkedThroughTwoCollectionsAgesNothingItHolds) {
  // The stress setting's collections, asked for by any allocation, would
  // come between the two that the walker must stand through; the thread
  // sanitizer holds a signal back from a thread in a raw futex wait.
  if (probe::stressed() || sanitized()) GTEST_SKIP() << "needs collections at the test's own points only";
  const long cells = 100000;
  struct sigaction sa = {};
  sa.sa_handler = [](int) {
    held_in_handler = 1;
    while (held_in_handler.load() == 1) {
      timespec ts = {0, 1000000};
      nanosleep(&ts, nullptr);
    }
  };
  ASSERT_EQ(sigaction(SIGUSR2, &sa, nullptr), 0);
  static bool once = [] {
    // Called with the world stopped: the walker is parked, and stays so
    // through the restart, in the handler.
    rt::add_root_scanner({[](void *, rt::Visit, void *) {
                            if (hold_walker.exchange(false)) pthread_kill(walker.load(), SIGUSR2);
                          },
                          nullptr});
    return true;
  }();
  (void)once;
  rt_collect();
  std::atomic<int> step{0};
  uint64_t live[3] = {0, 0, 0};
  std::thread a([&] {
    rt_regs *R = rt_self();
    rt_word l = lazy_list(R, static_cast<rt_word>(3 * cells));
    for (long k = 0; k < cells; k++) l = quon_tail(l);
    walker = pthread_self();
    step = 1;
    while (step.load() == 1) rt_heap_safepoint(R);  // parks at the next collection
    for (long k = 0; k < cells; k++) l = quon_tail(l);
    for (int minor = 0; minor < 3; minor++) {
      rt::collect_minor();
      rt_heap_stats_t s;
      rt_heap_stats(&s);
      live[minor] = s.live_bytes;
      for (long k = 0; k < cells / 4; k++) l = quon_tail(l);
    }
  });
  while (step.load() != 1) std::this_thread::yield();
  hold_walker = true;
  rt::collect_minor();  // parks the walker, which stays parked: its cell and rest survive
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (held_in_handler.load() != 1 && std::chrono::steady_clock::now() < deadline)
    probe::outside([] { std::this_thread::yield(); });
  EXPECT_EQ(held_in_handler.load(), 1) << "the walker was not held";
  rt::collect_minor();  // finds it parked still: they survive again
  step = 2;
  held_in_handler = 2;
  probe::outside([&] { a.join(); });
  for (int minor = 0; minor < 3; minor++)
    EXPECT_LT(live[minor], size_t{1} << 20) << "after minor collection " << minor + 1 << " of the walk on";
}

// The collector never reads the frames of its own entries (the allocation
// slow path, rt_collect, the safe point): an object whose address is left
// only in dead stack memory, where those frames come to lie, dies at the
// collection the thread stops for there.  Read conservatively, such stale
// words (an earlier call's hole start, a slot seldom written) kept walked
// lists alive from the cell they happened to name, and the key of a weak
// pointer made right after a collection.
std::atomic<uintptr_t> stale_died{0};
__attribute__((noinline)) void leave_in_dead_frames(size_t words, uintptr_t mark) {
  rt_word o = quon_cons(quon_mk_int(1), quon_nil());
  rt_heap_finalizer(rt_obj_of(o), [](void *, void *data) { stale_died = reinterpret_cast<uintptr_t>(data); },
                    reinterpret_cast<void *>(mark));
  volatile rt_word *frames = static_cast<volatile rt_word *>(__builtin_alloca(words * sizeof(rt_word)));
  for (size_t k = 0; k < words; k++) frames[k] = o;
}

constexpr uint32_t kWords = 300;
const rt_info words_info = {nullptr, "quon-test:Heap.Words", nullptr, 0, kWords, RT_CON, 1, 0, 0, 0};

TEST(Heap, DeadStackUnderTheCollectorsEntriesKeepsNothing) {
  rt_regs *R = rt_self();
  enum Entry { allocation, collection, safe_point };
  for (Entry entry : {allocation, collection, safe_point})
    for (size_t words : {1024, 4096}) {
      stale_died = 0;
      // No marking open (the stress setting leaves it open now and then):
      // an object allocated meanwhile would live until the next major
      // collection after the finish, whatever holds it.
      rt_collect();
      // The safe point stops for a collection another thread asks for
      // once this one has left the object behind.
      std::atomic<int> step{0};
      std::thread other;
      if (entry == safe_point)
        other = std::thread([&] {
          rt_self();
          while (step.load() == 0) rt_heap_safepoint(rt_self());
          rt_collect();
          step = 2;
        });
      leave_in_dead_frames(words, words);
      // Straight from this frame into the entry: a call in between would
      // lay its own frames, and their stale words, over the dead ones.
      switch (entry) {
        case allocation: {
          // An object too large for the inline path always takes the slow
          // one, which collects first in this setting.  Twice: one of the
          // setting's collections may only open marking, which frees
          // nothing until the next finishes it.
          rt_heap_set_stress(1, 0);
          for (int k = 0; k < 2; k++) {
            rt_obj *o = rt_alloc(R, RT_HDR_WORDS + kWords);
            o->info = RT_DESC(words_info);
            o->ccs = RT_CCS_DONT_CARE;
            EXPECT_EQ(rt_heap_object_size(o), (RT_HDR_WORDS + kWords) * sizeof(rt_word));
          }
          rt_heap_set_stress(probe::stress_every(), probe::stressed());
          break;
        }
        case collection:
          rt_collect();
          break;
        case safe_point:
          step = 1;
          while (step.load() != 2) rt_heap_safepoint(R);
          break;
      }
      if (other.joinable()) probe::outside([&] { other.join(); });
      EXPECT_EQ(stale_died.load(), words) << "entry " << entry << ", " << words << " words of dead stack";
    }
}

// Marking follows a chain of any length from a small native stack, with
// one marker and with all of them.
TEST(Heap, LongChainIsMarkedInConstantStack) {
  // Far deeper than the small stack either way; the stress setting marks
  // the chain at each of its collections while it is built.
  const long n = probe::stressed() ? 100000 : sanitized() ? 1000000 : 10000000;
  rt_regs *R = rt_self();
  rt_word l = built_list(n);
  for (unsigned markers : {1u, 0u}) {
    rt_heap_set_markers(markers);
    probe::on_small_stack(128 << 10, [] { rt_collect(); });
  }
  rt_heap_set_markers(0);
  EXPECT_EQ(sum_of(l), static_cast<int64_t>(n) * (n + 1) / 2);
  (void)R;
}

// A balanced tree of pairs, depth levels deep, its leaves the boxed Ints
// first, first + 1, ...
rt_word pair_tree(rt_regs *R, int depth, int64_t first) {
  if (depth == 0) return quon_mk_int(first);
  rt_word fields[2] = {pair_tree(R, depth - 1, first), 0};
  probe::Refs left(1);
  left[0] = fields[0];
  fields[1] = pair_tree(R, depth - 1, first + (int64_t{1} << (depth - 1)));
  fields[0] = left[0];
  return rt_con(R, &qp_Tuple2_con, fields, 2);
}

// Markers take work from each other's shared parts: a wide tree is marked
// whole whatever their number, with the world stopped and beside the
// program.  Each collection is followed by allocation over what died, so
// a piece of work lost between markers (a subtree left unmarked) shows as
// a reference to a freed object, and as a wrong sum of the leaves.
TEST(Heap, WideTreeIsMarkedWholeByManyMarkers) {
  const int depth = probe::stressed() ? 12 : sanitized() ? 15 : 18;
  probe::Refs tree(1);
  barriers::apart([&](rt_regs *R) { tree[0] = pair_tree(R, depth, 0); });
  const int64_t leaves = int64_t{1} << depth;
  uint64_t before[rt::kMarkCounts], after[rt::kMarkCounts];
  rt::marking_counts(before);
  for (unsigned markers : {2u, 8u}) {
    rt_heap_set_markers(markers);
    for (int round = 0; round < 6; round++) {
      SCOPED_TRACE(std::to_string(markers) + " markers, round " + std::to_string(round));
      if (round % 2) {
        rt::open_marking();
        rt::collect_minor();  // its finish
      } else {
        rt_collect();
      }
      barriers::apart([](rt_regs *R) {
        for (int k = 0; k < 100000; k++) rt_newSmallArray(R, 3, quon_nil(), 0, 0, 0);
      });
      ASSERT_EQ(rt::verify_reachable(tree[0], barriers::starts_object), "");
    }
  }
  rt_heap_set_markers(0);
  rt::marking_counts(after);
  int64_t sum = 0;
  std::vector<rt_word> todo = {tree[0]};
  while (!todo.empty()) {
    rt_word t = todo.back();
    todo.pop_back();
    if (rt_info_ref(t) == &qp_Tuple2_con) todo.push_back(rt_field(t, 0)), todo.push_back(rt_field(t, 1));
    else sum += quon_int(t);
  }
  EXPECT_EQ(sum, leaves * (leaves - 1) / 2);
  EXPECT_GT(after[rt::kMarkStolen], before[rt::kMarkStolen]) << "no marker ever took another's work";
}

std::atomic<int> finalized{0}, kept_finalized{0};
void count_finalized(void *, void *) { finalized++; }
void count_kept(void *, void *) { kept_finalized++; }

// Objects reached only through words that merely look like references
// (interior, tagged, a payload address) stay alive; the same objects,
// forgotten, are finalized.
__attribute__((noinline)) void make_watched(rt_regs *R, rt_word *out, int n,
                                           void (*fin)(void *, void *)) {
  for (int k = 0; k < n; k++) {
    // Cells, small byte arrays and large ones (the large-object space).
    rt_word o = k % 2 ? quon_cons(quon_mk_int(k), quon_nil())
                      : rt_newByteArray(R, 100 + (k % 8) * 3000, 0, 0, 0, 0);
    rt_heap_finalizer(rt_obj_of(o), fin, nullptr);
    out[k] = o;
  }
}

TEST(Heap, AmbiguousWordsKeepObjectsAliveAndForgottenOnesAreFinalized) {
  rt_regs *R = rt_self();
  constexpr int kKept = 4, kDropped = 1000;
  finalized = 0;
  kept_finalized = 0;
  auto *kept = static_cast<rt_word *>(rt_root_alloc(kKept * sizeof(rt_word)));
  make_watched(R, kept, kKept, count_kept);
  // Keep them through ambiguous words only: a byte array's payload, a
  // pointer into the middle of a cell with stray low bits.
  volatile rt_word words[kKept];
  for (int k = 0; k < kKept; k++)
    words[k] = k % 2 ? kept[k] + 13 : reinterpret_cast<rt_word>(rt_bytearray_data(kept[k]) + 50);
  for (int k = 0; k < kKept; k++) kept[k] = 0;
  {
    std::vector<rt_word> scratch(kDropped);
    make_watched(R, scratch.data(), kDropped, count_finalized);  // held by nothing the collector scans
  }
  for (int k = 0; k < 3; k++) rt_collect();
  EXPECT_GE(finalized.load(), kDropped * 9 / 10);
  EXPECT_EQ(kept_finalized.load(), 0);
  for (int k = 0; k < kKept; k++) (void)words[k];
  for (int k = 0; k < kKept; k++) words[k] = 0;
  for (int k = 0; k < 3; k++) rt_collect();
  EXPECT_GE(kept_finalized.load(), 1);  // forgotten now: found dead
  rt_root_free(kept);
}

// A list whose first cell counts in held_died[holder] when a collection
// finds it dead (its lines may stay as they were, so reading it would not
// tell), if it was built in the current run of the test (held_run): a
// repeated run does not count the lists of the run before, nor one holder
// those of another that has finished.
constexpr int kHolders = 3;
std::atomic<int> held_died[kHolders];
std::atomic<intptr_t> held_run{0};
rt_word watched_list(long n, int holder) {
  rt_word l = built_list(n);
  rt_heap_finalizer(
      rt_obj_of(l),
      [](void *, void *tag) {
        intptr_t t = reinterpret_cast<intptr_t>(tag);
        if (t / kHolders == held_run.load()) held_died[t % kHolders]++;
      },
      reinterpret_cast<void *>(held_run.load() * kHolders + holder));
  return l;
}

// The read of foreign_read as the function of a safe call in one.
struct ReadCall {
  int fd;
  char *c;
  std::atomic<int> *reading;
};
int read_call(void *p) {
  auto *rc = static_cast<ReadCall *>(p);
  return static_cast<int>(foreign_read(rc->fd, rc->c, *rc->reading));
}

// A collection while nine threads allocate, wait in mailboxes, run
// transactions and sit in foreign calls (a safe one and an interruptible
// one in the bracket, and a safe one in one call, each holding lists where
// its compiled code keeps them: its frame and callee-saved registers):
// each finds its data intact.
TEST(Heap, CollectionWhileThreadsAllocateWaitAndCallOut) {
  rt_regs *R = rt_self();
  rt_heap_set_stress(0, 1);  // check the heap after every collection
  held_run++;
  for (auto &d : held_died) d = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, running{0}, reading{0};
  rt_word box = rt_newMVar(R, 0, 0, 0, 0, 0);
  rt_word tv = rt_newTVar(R, quon_mk_int(0), 0, 0, 0, 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<std::thread> ts;
  for (int k = 0; k < 2; k++)
    ts.emplace_back([&] {  // allocate
      rt_regs *T = rt_self();
      running++;
      while (!stop.load()) {
        rt_word l = built_list(5000);
        if (sum_of(l) != 5000 * 5001 / 2) bad++;
      }
      (void)T;
    });
  for (int k = 0; k < 2; k++)
    ts.emplace_back([&] {  // wait in a mailbox, then hand the value on
      rt_regs *T = rt_self();
      running++;
      rt_word v = rt_takeMVar(T, box, 0, 0, 0, 0);
      if (quon_int(quon_head(v)) != 42) bad++;
      rt_putMVar(T, box, v, 0, 0, 0);
    });
  for (int k = 0; k < 2; k++)
    ts.emplace_back([&] {  // transactions
      rt_regs *T = rt_self();
      running++;
      rt_word add = probe::function(T, "v", [&](rt_regs *T2, const rt_word *) {
        rt_word old = rt_readTVar(T2, tv, 0, 0, 0, 0);
        rt_writeTVar(T2, tv, quon_mk_int(quon_int(old) + 1), 0, 0, 0);
        return rt_word{0};
      });
      for (int i = 0; i < 2000 && !stop.load(); i++) rt_atomically(T, add, 0, 0, 0, 0);
    });
  for (int me = 0; me < kHolders; me++)
    ts.emplace_back([&, me] {  // a foreign call holding references
      rt_regs *T = rt_self();
      // As many lists as there are callee-saved registers to keep them in.
      rt_word a = watched_list(100, me), b = watched_list(200, me), c = watched_list(300, me),
              d = watched_list(400, me), e = watched_list(500, me);
      running++;
      char byte;
      ssize_t got;
      if (me == 2) {
        ReadCall rc{fds[0], &byte, &reading};
        got = rt_safeCall(T, read_call, &rc);
      } else {
        const int how = me == 0 ? RT_CALL_SAFE : RT_CALL_INTERRUPTIBLE;
        rt_suspendThread(T, how);
        got = foreign_read(fds[0], &byte, reading);
        rt_resumeThread(T, how);
      }
      if (got != 1 || held_died[me].load() || sum_of(a) + sum_of(b) + sum_of(c) + sum_of(d) + sum_of(e) !=
                                               (100 * 101 + 200 * 201 + 300 * 301 + 400 * 401 + 500 * 501) / 2) {
        bad++;
        fprintf(stderr, "the lists of foreign call %d were lost\n", me);
      }
    });
  while (running.load() < 6 + kHolders || reading.load() < kHolders) rt_heap_safepoint(R), sched_yield();
  for (int k = 0; k < 5; k++) {
    built_list(10000);
    rt_collect();
  }
  rt_putMVar(R, box, quon_cons(quon_mk_int(42), quon_nil()), 0, 0, 0);
  char three[kHolders] = {'x', 'y', 'z'};
  ASSERT_EQ(write(fds[1], three, kHolders), kHolders);
  for (int k = 0; k < 3; k++) rt_collect();
  stop = true;
  probe::outside([&] { for (auto &t : ts) t.join(); });
  rt_heap_set_stress(probe::stress_every(), probe::stressed());  // the run's own setting
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(quon_int(quon_head(rt_takeMVar(R, box, 0, 0, 0, 0))), 42);
  EXPECT_GT(quon_int(rt_readTVarIO(R, tv, 0, 0, 0, 0)), 0);
}

// Large arrays are filled in pieces with safe points between them, in
// memory that comes uncleared: a collection during a fill (another thread
// asks for one all along) must read only the elements written.  The heap
// check is on, and with it memory is handed out filled with junk that the
// check refuses as a reference.
TEST(Heap, ArraysFilledInPiecesAreReadOnlyWhereWritten) {
  rt_regs *R = rt_self();
  rt_heap_set_stress(0, 1);
  std::atomic<bool> stop{false};
  std::thread collector([&] {
    rt_self();
    while (!stop.load()) rt_collect();
  });
  rt_heap_stats_t before, after;
  rt_heap_stats(&before);
  rt_word x = quon_mk_int(7);
  const rt_word n = rt_word{1} << 18;  // 8 pieces
  for (int k = 0; k < 6; k++) {
    rt_word a = rt_newArray(R, n, x, 0, 0, 0);
    rt_word b = rt_cloneArray(R, a, 1, n - 1, 0, 0);
    bool same = rt_array_count(a) == n && rt_array_count(b) == n - 1;
    for (rt_word i = 0; i + 1 < n && same; i++) same = rt_array_elems(a)[i] == x && rt_array_elems(b)[i] == x;
    EXPECT_TRUE(same);
  }
  stop = true;
  probe::outside([&] { collector.join(); });
  rt_heap_stats(&after);
  rt_heap_set_stress(probe::stress_every(), probe::stressed());  // the run's own setting
  EXPECT_GT(after.collections, before.collections);
}

// Large objects are carved one after the other out of a thread's page
// buffer: an address in any page of one finds it; an address past its
// bytes, in the buffer's unused rest, or in the pages of an object that
// has died finds nothing.  The objects' addresses are kept scrambled, so
// that no stack word keeps the one meant to die.
constexpr uintptr_t kScramble = ~uintptr_t{0};  // outside the heap
auto start_at(uintptr_t scrambled, size_t off) {
  return reinterpret_cast<uintptr_t>(rt_heap_object_start(reinterpret_cast<char *>(scrambled ^ kScramble) + off));
}
// Makes the two objects and checks them while both live, in a frame that
// is dead by the time the caller collects.
__attribute__((noinline)) void two_large_objects(rt_regs *R, uintptr_t *a, uintptr_t *b) {
  rt_collect();  // every buffer retired: the next large object starts a fresh one
  *a = rt_newByteArray(R, 3 * 4096, 0, 0, 0, 0) ^ kScramble;  // 4 pages with its header
  *b = rt_newByteArray(R, 5000, 0, 0, 0, 0) ^ kScramble;      // 2 pages, right after it
  ASSERT_EQ(*b ^ kScramble, (*a ^ kScramble) + 4 * 4096);
  EXPECT_TRUE(start_at(*a, 2 * 4096 + 8) == (*a ^ kScramble));
  EXPECT_TRUE(start_at(*b, 4096 + 100) == (*b ^ kScramble));
  EXPECT_EQ(start_at(*b, 2 * sizeof(rt_word) + 5000 + 8), 0u);  // past its bytes, in its last page
  EXPECT_EQ(start_at(*b, 2 * 4096 + 8), 0u);                    // the buffer's unused rest
}
TEST(Heap, LargeObjectsAreFoundFromTheirOwnPagesOnly) {
  rt_regs *R = rt_self();
  uintptr_t a, b;
  two_large_objects(R, &a, &b);
  rt_word keep = b ^ kScramble;  // b lives, a dies
  rt_collect();
  EXPECT_EQ(start_at(a, 2 * 4096 + 8), 0u);
  EXPECT_EQ(start_at(b, 4096 + 100), keep);
}

// Pages that a collection frees stay with the process for the coming
// cycles, and go back to the OS over a few collections once the program
// needs less: not all at the first collection, nearly all after a dozen.
TEST(Heap, FreedLargePagesGoBackOverTime) {
  constexpr size_t kMiB = size_t{1} << 20, kArrays = 6;  // less than a cycle takes
  probe::Refs arrays(kArrays);
  rt_collect();  // so that no collection comes while they are made
  std::thread maker([&] {
    rt_regs *T = rt_self();
    for (size_t k = 0; k < kArrays; k++) arrays[k] = rt_newByteArray(T, kMiB, 0, 0, 0, 0);
  });
  probe::outside([&] { maker.join(); });
  rt_heap_stats_t live, first, later;
  rt_collect();
  rt_heap_stats(&live);
  std::fill(arrays.begin(), arrays.end(), 0);
  rt_collect();
  rt_heap_stats(&first);
  for (int k = 0; k < 11; k++) rt_collect();
  rt_heap_stats(&later);
  EXPECT_GT(first.committed_bytes + 3 * kMiB, live.committed_bytes) << "kept for the coming cycles";
  EXPECT_LT(later.committed_bytes + 9 * kMiB / 2, live.committed_bytes) << "given back over time";
}

// A program that keeps a small live set keeps a small footprint: after a
// burst on eight threads that builds 128 MiB and lets it all die at once,
// one thread allocating a little at a time (short-lived lists beside a
// list it keeps) brings the memory the heap holds from the OS back down
// to a few nurseries, as the nursery follows its allocation rate, a major
// collection finds what the burst left in the old generation, and the
// blocks go back over a few collections.  The heap's own count, and the
// kernel's count of resident pages.
TEST(Heap, SmallLiveSetKeepsASmallFootprintAfterABurstDies) {
  if (probe::stressed()) GTEST_SKIP() << "the stress setting collects by the count of allocations, not by the nursery";
  constexpr size_t kMiB = size_t{1} << 20;
  std::vector<std::thread> burst;
  for (int k = 0; k < 8; k++)
    burst.emplace_back([] {
      rt_self();
      probe::Refs held(10);
      for (auto &l : held) l = built_list(40000);  // about 1.5 MiB each
      for (int n = 0; n < 20; n++) built_list(40000);
    });
  probe::outside([&] { for (auto &t : burst) t.join(); });
  rt_heap_stats_t peak;
  rt_heap_stats(&peak);
  const size_t resident_peak = resident_bytes();
  std::atomic<size_t> committed{peak.committed_bytes};
  std::thread quiet([&] {
    rt_self();
    probe::Refs kept(1);
    kept[0] = built_list(10000);
    // Under the checkers the burst allocates only a few times faster than
    // this thread would at a step every 10 ms: it steps more slowly there,
    // so that its rate is still far below the burst's.
    const auto step = std::chrono::milliseconds(sanitized() ? 40 : 10);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(sanitized() ? 60 : 30);
    rt_heap_stats_t s;
    do {
      built_list(1000);  // about 48 KiB
      probe::outside([step] { std::this_thread::sleep_for(step); });
      rt_heap_stats(&s);
    } while (s.committed_bytes > 24 * kMiB && std::chrono::steady_clock::now() < deadline);
    committed = s.committed_bytes;
  });
  probe::outside([&] { quiet.join(); });
  EXPECT_GT(peak.committed_bytes, 120 * kMiB) << "what the burst built";
  EXPECT_LE(committed.load(), 24 * kMiB) << "held from the OS once the program is small again";
  if (!sanitized() && !probe::stressed())
    EXPECT_LT(resident_bytes() + 64 * kMiB, resident_peak) << "resident pages given back";
}

// Data that survives one minor collection and then dies (a large structure
// built, used and dropped) is no growth of the old generation: the next
// collection that allocation brings is minor, and it frees that data.
// Two threads build 60 MiB within one cycle, a minor collection finds it
// all (every byte a survivor), the threads drop it and end; then one
// thread allocates until a collection comes.  A fresh process, so that no
// earlier test's rates size its cycles.
TEST(Heap, SurvivorsThatDieBringNoMajorCollection) {
  if (probe::stressed()) GTEST_SKIP() << "the stress setting chooses the kinds of its collections";
  if (sanitized()) GTEST_SKIP() << "under the checkers building the data outlasts a cycle, which then ends by time";
  auto run = [] {
    constexpr size_t kMiB = size_t{1} << 20;
    rt_self();
    auto on_two = [](auto fn) {
      std::vector<std::thread> ts;
      for (int k = 0; k < 2; k++) ts.emplace_back([&fn] { rt_self(), fn(); });
      probe::outside([&] { for (auto &t : ts) t.join(); });
    };
    // A cycle in which three threads took blocks: the next one is three
    // nurseries, room for what the two build.
    on_two([] { built_list(1000); });
    built_list(1000);
    rt::collect_minor();
    std::atomic<int> built{0}, dropped{0};
    std::vector<std::thread> ts;
    for (int k = 0; k < 2; k++)
      ts.emplace_back([&] {
        rt_self();
        probe::Refs held(1);
        held[0] = built_list(500000);  // about 30 MiB
        built++;
        probe::outside([&] { while (!dropped.load()) std::this_thread::yield(); });
      });
    probe::outside([&] { while (built.load() < 2) std::this_thread::yield(); });
    rt::collect_minor();
    rt_heap_stats_t before, after;
    rt_heap_stats(&before);
    dropped = 1;
    probe::outside([&] { for (auto &t : ts) t.join(); });
    if (before.live_bytes < 32 * kMiB) {
      fprintf(stderr, "the survivors: %zu bytes\n", static_cast<size_t>(before.live_bytes));
      _exit(2);
    }
    do {
      built_list(10000);
      rt_heap_stats(&after);
    } while (after.collections == before.collections);
    if (after.major_collections != before.major_collections) {
      fprintf(stderr, "a major collection came after %zu live bytes, all survivors\n",
              static_cast<size_t>(before.live_bytes));
      _exit(1);
    }
    // The next one frees them.
    do {
      built_list(10000);
      rt_heap_stats(&after);
    } while (after.collections < before.collections + 2);
    if (after.live_bytes > 16 * kMiB) {
      fprintf(stderr, "still live: %zu bytes\n", static_cast<size_t>(after.live_bytes));
      _exit(3);
    }
    _exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// The first collection of threads building the data they keep marks what
// survives beside the program: with no survival measured yet, all that was
// allocated is taken to survive, and marking it with the world stopped
// would be the longest pause of the program.  A fresh process, so that
// its first collection is the one the threads bring.
TEST(Heap, TheFirstCollectionOfThreadsBuildingDataMarksBesideThem) {
  if (probe::stressed()) GTEST_SKIP() << "the stress setting chooses the kinds of its collections";
  auto run = [] {
    rt_self();
    constexpr size_t kMost = 256;
    std::vector<uint64_t> steps(kMost * rt::kPauseWords);
    const size_t earlier = rt::pause_steps(steps.data(), kMost);
    rt_heap_stats_t first;
    rt_heap_stats(&first);
    std::vector<std::thread> ts;
    std::atomic<bool> collected{false};
    for (int k = 0; k < 2; k++)
      ts.emplace_back([&] {
        rt_self();
        probe::Refs kept;
        rt_heap_stats_t s;
        do {
          kept.push_back(built_list(20000));
          rt_heap_stats(&s);
        } while (s.collections == first.collections && !collected.load());
        collected = true;
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
    const size_t now = rt::pause_steps(steps.data(), kMost);
    const uint64_t kind = now > earlier ? steps[earlier * rt::kPauseWords + rt::kPauseKind] : ~uint64_t{0};
    if (kind != rt::kPauseYoungSnapshot) {
      fprintf(stderr, "the threads' first pause was of kind %llu\n", static_cast<unsigned long long>(kind));
      _exit(1);
    }
    _exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// A program that makes short-lived large objects at a steady rate (a big
// number at each step) runs, once warm, on the pages it already has: each
// collection keeps what the next cycle will take, so no page is given back
// and faulted in again cycle after cycle.  The kernel's count of this
// thread's page faults is the oracle.
TEST(Heap, SteadyLargeAllocationRunsOnPagesItHas) {
  if (sanitized() || probe::stressed()) GTEST_SKIP() << "the checkers' own memory faults in as it goes";
  rt_regs *R = rt_self();
  constexpr size_t kBytes = 12 << 10;
  auto run_cycles = [&](uint64_t n) {
    rt_heap_stats_t s;
    rt_heap_stats(&s);
    for (uint64_t until = s.collections + n; s.collections < until; rt_heap_stats(&s))
      for (int k = 0; k < 64; k++) memset(rt_bytearray_data(rt_newByteArray(R, kBytes, 0, 0, 0, 0)), 1, kBytes);
  };
  run_cycles(5);
  rusage before, after;
  getrusage(RUSAGE_THREAD, &before);
  run_cycles(20);
  getrusage(RUSAGE_THREAD, &after);
  EXPECT_LT(after.ru_minflt - before.ru_minflt, 200) << "pages faulted in over 20 steady cycles";
}

// Likewise when a large object of each cycle outlives it (held across the
// collection, like a region's blocks or the result a thread still holds):
// old from then on, it comes back only at a major collection, and the
// cycles between two major ones take its pages again on top of what the
// minor ones recycle.  Kept for a cycle's need alone, those pages were
// given back and faulted in again at every cycle.
// Objects of a few pages are carved from a thread's page buffer, and
// those that outlive their cycle leave the free pages between them in
// short runs: a buffer is then made of such a run rather than of pages
// faulted in afresh.
TEST(Heap, LargeObjectsThatOutliveACycleComeBackAsPagesItKeeps) {
  if (sanitized() || probe::stressed()) GTEST_SKIP() << "the checkers' own memory faults in as it goes";
  rt_regs *R = rt_self();
  constexpr size_t kCyclesPerMajor = 8;
  struct Case {
    size_t bytes, per_cycle;
  } cases[] = {{256 << 10, 8}, {12 << 10, 64}};  // runs of their own; carved from buffers
  for (const Case &c : cases) {
    probe::Refs held(1);
    auto run_cycles = [&](size_t majors) {
      for (size_t m = 0; m < majors; m++) {
        for (size_t cycle = 0; cycle < kCyclesPerMajor; cycle++) {
          for (size_t k = 0; k < c.per_cycle; k++) {
            rt_word a = rt_newByteArray(R, c.bytes, 0, 0, 0, 0);
            memset(rt_bytearray_data(a), 1, c.bytes);
            held[0] = a;  // the last of the cycle survives its collection
          }
          rt::collect_minor();
        }
        rt_collect();
      }
    };
    run_cycles(3);
    rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    run_cycles(4);
    getrusage(RUSAGE_THREAD, &after);
    EXPECT_LT(after.ru_minflt - before.ru_minflt, 200)
        << "pages faulted in over 32 cycles and 4 major collections, objects of " << c.bytes << " bytes";
  }
}

// Collecting every few allocations, with the heap checked after each
// collection, leaves lazily and eagerly built data intact.
TEST(Heap, StressSettingKeepsDataIntact) {
  rt_regs *R = rt_self();
  rt_heap_set_stress(sanitized() ? 997 : 211, 1);
  rt_word kept = built_list(2000);
  for (int round = 0; round < 20; round++) {
    rt_word l = lazy_list(R, 3000);
    EXPECT_EQ(sum_of(l), 3000 * 3001 / 2);
    rt_word a = rt_newArray(R, 300, kept, 0, 0, 0);
    rt_collect();
    EXPECT_EQ(sum_of(rt_array_elems(a)[299]), 2000 * 2001 / 2);
  }
  rt_heap_set_stress(probe::stress_every(), probe::stressed());  // the run's own setting
}

// After each collection with the heap check on, every reference slot of the
// heap goes through the verifier's one check (verify.h): a reference into
// the middle of an object, or one whose tag bits do not fit its object,
// ends the program there, naming what is wrong.
TEST(HeapDeathTest, TheCheckStopsABadReference) {
  struct Case {
    const char *what;
    rt_word (*bad)(rt_word pair);
    const char *says;
  } cases[] = {
      {"inside an object", [](rt_word p) { return (p & ~RT_TAG_MASK) + 2 * sizeof(rt_word); },
       "points at no object start"},
      {"tag bits of another kind", [](rt_word p) { return (p & ~RT_TAG_MASK) | 3; }, "whose tag bits are 1"},
  };
  for (const Case &c : cases) {
    auto store = [&] {
      rt_heap_set_stress(0, 1);
      rt_regs *R = rt_self();
      probe::Refs s(2);
      rt_word fields[2] = {quon_nil(), quon_nil()};
      s[0] = rt_con(R, &qp_Tuple2_con, fields, 2);
      fields[0] = c.bad(s[0]);
      s[1] = rt_con(R, &qp_Tuple2_con, fields, 2);
      rt_collect();
    };
    EXPECT_EXIT(store(), testing::ExitedWithCode(251), c.says) << c.what;
  }
}

// Beyond the heap limit the program ends with "heap exhausted".
TEST(HeapDeathTest, LimitEndsTheProgramWithHeapExhausted) {
  EXPECT_EXIT(
      {
        // The stress setting marks all that is built at each of its
        // collections: it reaches a smaller limit.
        rt_heap_set_limit(size_t{probe::stressed() ? 4u : 64u} << 20);
        rt_word l = built_list(100000000);  // far beyond the limit, all live
        std::printf("%lu\n", static_cast<unsigned long>(l));
      },
      testing::ExitedWithCode(251), "heap exhausted");
}

// Threads that exhaust the heap at the same moment end the process once,
// with one whole "quon: fatal:" line: another process runs them, and its
// standard error is read here, whole.  Each run gets several threads to
// the exhaustion within microseconds of each other (they wait for the
// same collections), where a second line written piecewise would be cut
// off by the first one's exit, or the two interleaved.
TEST(Heap, ThreadsExhaustingTogetherEndTheProgramWithOneWholeLine) {
  constexpr const char *kChild = "QUON_TEST_EXHAUST_TOGETHER";
  if (getenv(kChild)) {
    // Half the limit live, then every thread asks at once for half of it:
    // none fits, and all wait for the same two collections before they
    // give up.
    const size_t limit = size_t{probe::stressed() ? 8u : 64u} << 20;
    rt_heap_set_limit(limit);
    rt_word kept = built_list(static_cast<long>(limit / 2 / 64));
    std::atomic<int> ready{0};
    std::vector<std::thread> ts;
    for (int k = 0; k < 16; k++)
      ts.emplace_back([&ready, limit] {
        rt_regs *R = rt_self();
        ready++;
        // Nothing allocated yet, but a collection may come meanwhile (the
        // finish of a marking the list left open), and it holds back the
        // threads still attaching: a safe point at each turn.
        while (ready.load() < 16) {
          rt_heap_safepoint(R);
          std::this_thread::yield();
        }
        rt_newByteArray(R, limit / 2, 0, 0, 0, 0);
      });
    probe::outside([&] { for (auto &t : ts) t.join(); });
    std::printf("%lu\n", static_cast<unsigned long>(kept));
    _exit(0);  // not reached
  }
  const std::regex one_line("quon: fatal: heap exhausted \\(allocating [0-9]+ bytes\\)\n");
  for (long run = 0, runs = probe::scaled(24, 3); run < runs; run++) {
    std::string err;
    int status = probe::run_self_reading_stderr(std::string(kChild) + "=1", {probe::this_test_only()}, &err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 251) << "wait status " << status;
    EXPECT_TRUE(std::regex_match(err, one_line)) << "standard error of run " << run << ":\n" << err;
  }
}

}  // namespace

