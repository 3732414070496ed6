// Marking (marking.h says what each step is for): the parallel markers and
// the work they share, the object walker, the roots (threads' stacks and
// records, root ranges, the logs and dirty cards of a minor collection),
// ephemerons, blocked threads and finalizers.  The markers' shared state,
// the marker threads, the lists one collection hands to the next and the
// registered finalizers are this file's alone.

#include "marking.h"

#include "mutators.h"
#include "roots.h"

using namespace gc;

namespace gc {

// Marking's own steps (defined below, in the order a collection runs them).
void scan_range(Marker &mk, uintptr_t lo, uintptr_t hi);
void scan_mutator(Marker &mk, Mutator *m);
void settle();
void resurrect_stuck();
void mark_finalizable();
void *worker_main(void *arg);
unsigned marker_count();

}  // namespace gc

namespace {

// ---------------------------------------------------------- the state

// What the markers share besides their own shared parts (Marker::shared).
// `active`: markers not idle; `published`: the entries in all shared
// parts.  Marking is over once both are 0: work lies only on the stack of
// an active marker or in a shared part, and a marker that takes shared
// work counts itself active before it takes it (the two counters are
// moved in that order on both sides: see drain).
struct Pool {
  std::atomic<int> active{0};
  std::atomic<size_t> published{0};
  // Idle markers sleep on `epoch` after a short spin, instead of yielding
  // the processor in a loop until marking ends (on a busy machine that
  // loop is a system call after another, paid by the whole process).  It
  // moves when work is shared and when the last marker goes idle.
  std::atomic<uint32_t> epoch{0};
  std::atomic<int> sleepers{0};
};
Pool &pool = *new Pool;
// The markers' account (rt::marking_counts), added to as each marker ends
// a job.
std::atomic<uint64_t> marking_account[rt::kMarkCounts];

// Marker threads, started at the first collection; they sleep between
// collections.
struct Workers {
  std::mutex m;
  std::condition_variable cv, done_cv;
  uint64_t round = 0;
  unsigned running = 0;
  unsigned count = 0;   // helper threads (markers besides the collector)
  unsigned taking = 0;   // helpers 1..taking-1 run the current round's job
  std::vector<Marker> markers;
  void (*job)(unsigned) = nullptr;
};
Workers &workers = *new Workers;
unsigned wanted_markers = 0;  // 0: as many as the work can use, one per processor at most

unsigned job_markers;  // markers taking part in the current job
// Helpers pay for themselves only on enough work: waking one, and waiting
// for it to end, costs about as much as marking a few MiB.  So a small heap
// is marked and swept by the collector alone, a large one by all markers.
constexpr size_t kBytesPerMarker = size_t{4} << 20;
// Large root ranges (a program's own tables of references, which may
// hold millions of words) are cut into pieces that every marker takes
// from, instead of being read by the collector alone before marking
// starts.  Filled while roots_lock is held, and read under it.
constexpr size_t kRootPiece = 64 << 10;  // bytes
std::vector<std::pair<uintptr_t, uintptr_t>> &root_pieces = *new std::vector<std::pair<uintptr_t, uintptr_t>>;
std::atomic<size_t> next_root_piece{0};
// The objects the threads' stacks, saved registers and register tables
// point at directly (see "Generations": those that end the collection old
// are logged).  Filled by the collecting thread alone.
std::vector<rt_obj *> &direct = *new std::vector<rt_obj *>;

// Blocked indefinitely (internal.h): the threads whose stacks wait for
// what they wait on to be found reachable, in this collection.
struct Deferred {
  Mutator *m;
  rt_tso *t;
  rt::DeferredWait wait;
  bool counted;  // released (something it waits on is marked) or found stuck
};
std::vector<Deferred> &deferred = *new std::vector<Deferred>;
struct Stuck {
  rt_tso *t;
  uint64_t seq;
  rt_word exc;
};
std::vector<Stuck> &stuck = *new std::vector<Stuck>;  // to be told after the world restarts
std::vector<Mutator *> &idle = *new std::vector<Mutator *>;  // stood idle: marked last (holding)

// Old arrays that were ever mutable, sorted and without repetitions (see
// "Generations"): the minor collections read their dirty cards.
std::vector<rt_obj *> &old_arrays = *new std::vector<rt_obj *>;

struct Finalizer {
  rt_obj *obj;
  void (*fn)(void *obj, void *data);
  void *data;
};
std::mutex finalizers_lock;
std::vector<Finalizer> &finalizers = *new std::vector<Finalizer>;  // registered, object not yet found dead
std::vector<Finalizer> &ready = *new std::vector<Finalizer>;  // object found dead: run after the collection

// ------------------------------------------------------------- marking

// Wakes the idle markers, if any sleeps: work was shared, or marking is
// over.  A marker about to sleep counts itself a sleeper before it looks
// for work (sleep_idle), and the sharing side publishes its work before
// it looks for sleepers: one of the two sees the other.
void wake_idle_markers() {
  if (pool.sleepers.load(std::memory_order_seq_cst) == 0) return;
  pool.epoch.fetch_add(1, std::memory_order_seq_cst);
  futex_wake_all(&pool.epoch);
}

// Leaves the active count; the last marker to leave with no work left
// ends marking for the sleepers too.
void leave_active() {
  if (pool.active.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
      pool.published.load(std::memory_order_seq_cst) == 0)
    wake_idle_markers();
}

// A marker's shared part is locked for a copy of at most kChunk entries.
// The holder may lose its processor meanwhile: a thief only tries the
// lock and moves on to another marker; the owner waits.
bool try_lock_shared(Marker &mk) {
  return !__atomic_load_n(&mk.lock, __ATOMIC_RELAXED) && !__atomic_exchange_n(&mk.lock, 1, __ATOMIC_ACQUIRE);
}
void lock_shared(Marker &mk) {
  for (unsigned spins = 0; !try_lock_shared(mk); spins++) backoff(spins);
}
void unlock_shared(Marker &mk) { __atomic_store_n(&mk.lock, 0, __ATOMIC_RELEASE); }

// Moves up to n of the oldest entries of `from`'s shared part onto mk's
// stack (from == mk: the newest, which the owner takes back); the caller
// holds from's lock and counts itself active.
size_t take_shared(Marker &mk, Marker &from, size_t n) {
  size_t have = from.shared.size() - from.head;
  n = std::min(n, have);
  if (&from == &mk) {
    mk.stack.insert(mk.stack.end(), from.shared.end() - static_cast<ptrdiff_t>(n), from.shared.end());
    from.shared.resize(from.shared.size() - n);
  } else {
    auto first = from.shared.begin() + static_cast<ptrdiff_t>(from.head);
    mk.stack.insert(mk.stack.end(), first, first + static_cast<ptrdiff_t>(n));
    from.head += n;
  }
  if (from.head == from.shared.size()) from.shared.clear(), from.head = 0;
  __atomic_store_n(&from.nshared, have - n, __ATOMIC_RELAXED);
  pool.published.fetch_sub(n, std::memory_order_seq_cst);
  return n;
}

// Work for an idle marker (counted active by the caller): back from its
// own shared part, else half of another's, the oldest entries (a thief's
// share, at most kChunk); false when every shared part was found empty.
bool take_work(Marker &mk, unsigned index) {
  if (__atomic_load_n(&mk.nshared, __ATOMIC_RELAXED)) {
    lock_shared(mk);
    size_t got = take_shared(mk, mk, kChunk);
    unlock_shared(mk);
    if (got) return true;
  }
  const unsigned n = job_markers;
  for (unsigned round = 0; round < 2; round++) {
    bool locked_out = false;
    for (unsigned k = 1; k < n; k++) {
      Marker &v = workers.markers[(index + k) % n];
      size_t have = __atomic_load_n(&v.nshared, __ATOMIC_RELAXED);
      if (!have) continue;
      if (!try_lock_shared(v)) {
        locked_out = true;
        continue;
      }
      size_t got = take_shared(mk, v, std::min(kChunk, (have + 1) / 2));
      unlock_shared(v);
      mk.stolen += got;
      if (got) return true;
    }
    if (!locked_out) return false;
  }
  return false;
}

// Sleeps until the pool's epoch moves, or a moment has passed (the
// timeout only bounds the cost of a wake-up that raced with the sleep).
void sleep_idle() {
  pool.sleepers.fetch_add(1, std::memory_order_seq_cst);
  uint32_t e = pool.epoch.load(std::memory_order_seq_cst);
  if (pool.published.load(std::memory_order_seq_cst) == 0 && pool.active.load(std::memory_order_seq_cst) != 0) {
    timespec moment = {0, 200000};
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&pool.epoch), FUTEX_WAIT_PRIVATE, e, &moment, nullptr, 0);
  }
  pool.sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// Marks the object a reference slot (or an ambiguous word) names, and
// returns it (null when the word names none).
inline rt_obj *visit(Marker &mk, rt_word w, bool interior) {
  rt_obj *o = object_at(interior ? w : (w & ~RT_TAG_MASK), interior);
  if (!o && !interior) o = object_at(w & ~RT_TAG_MASK, true);  // a payload address
  if (RT_UNLIKELY(concurrent || fresh_pending) && o && in_small(reinterpret_cast<uintptr_t>(o))) {
    if (fresh_object(o)) return o;
    if (concurrent) clear_block(reinterpret_cast<uintptr_t>(o));
  }
  if (o && set_mark(o)) push(mk, o);
  return o;
}

// Reads the references of o through the one layout walker (layout.h):
// reference runs precisely, ambiguous runs (a suspended computation's word
// free variables, a partial application's unlisted arguments) as possible
// references.  Words that the runtime's helper threads (not stopped for a
// collection) may change meanwhile are never read as references, and every
// slot is read atomically.  The collector's own conservative case: an
// allocation whose first word is not a descriptor yet (an object being
// built) is read word by word over the extent the map records.
//
// `check`: the object ends this minor collection old, so a reference to a
// young object (which ends it a survivor) must be recorded: young_ref says
// whether it read one.
struct Scan : rt::Walk {
  Marker &mk;
  const bool check;
  bool young_ref = false;
  Scan(Marker &m, bool c) : mk(m), check(c) {}
  static rt_word load(const rt_word *slot) { return __atomic_load_n(slot, __ATOMIC_RELAXED); }
  void note(rt_obj *o) {
    if (!o) return;
    auto a = reinterpret_cast<uintptr_t>(o);
    if (young(a) || (holding && survivor(a))) young_ref = true;
  }
  void refs(rt_word *slot, size_t n) {
    if (!check)
      for (size_t k = 0; k < n; k++) visit(mk, load(slot + k), false);
    else
      for (size_t k = 0; k < n; k++) note(visit(mk, load(slot + k), false));
  }
  void ambiguous(rt_word *slot, size_t n) {
    if (!check)
      for (size_t k = 0; k < n; k++) visit(mk, load(slot + k), true);
    else
      for (size_t k = 0; k < n; k++) note(visit(mk, load(slot + k), true));
  }
};

// The elements of an array of references (layout.h's one run of them).
struct Elements : rt::Walk {
  rt_word *first = nullptr;
  size_t n = 0;
  void refs(rt_word *slot, size_t k) { first = slot, n = k; }
};

// Reads the cards [from, to) of an array of references (all of them when
// `whole`, else the dirty ones), and, when the array ends the collection
// old and the markers do not run with the program, leaves dirty exactly
// those that still hold young objects; true if any does.
bool scan_cards(Marker &mk, rt_obj *o, const Elements &e, size_t from, size_t to, bool whole, bool old) {
  uint8_t *cards = rt_array_cards(rt_ref(o, 0));
  Scan s(mk, old);
  bool dirty = false;
  for (size_t c = from; c < to; c++) {
    if (!whole && !__atomic_load_n(&cards[c], __ATOMIC_RELAXED)) continue;
    size_t first = c << MUT_ARR_PTRS_CARD_BITS;
    s.young_ref = false;
    s.refs(e.first + first, std::min<size_t>(e.n - first, RT_CARD_ELEMS));
    if (!old || concurrent) continue;
    // Atomic: two markers that raced on the array both read it.
    if (__atomic_load_n(&cards[c], __ATOMIC_RELAXED) != s.young_ref)
      __atomic_store_n(&cards[c], static_cast<uint8_t>(s.young_ref), __ATOMIC_RELAXED);
    dirty |= s.young_ref;
  }
  return dirty;
}

// The descriptor an old array's cards leave it with: clean, unless some
// card still holds a young object.
void settle_array(rt_obj *o, const rt_info *i, bool dirty) {
  const rt_info *now = settled_array_state(i, dirty);
  if (now != i) rt::atom(o->info).store(RT_DESC(*now), std::memory_order_relaxed);
}

// The pieces of arrays that every marker takes (8,192 elements): of the
// dirty cards of large old arrays (card_pieces) and of large arrays marked
// whole (split_array).
constexpr size_t kCardPiece = 64;  // cards

void split_array(Marker &mk, rt_obj *o, const rt_info *i, const Elements &e);
bool ever_mutable(const rt_info *i) {
  return i != &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info && i != &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info;
}

// The elements of an array of references: all of them (`whole`: an array
// being marked), or those of its dirty cards (an old array of old_arrays
// whose descriptor says it was written).  A card scan is a slice of the
// one run of references the layout gives for the elements.  An array that
// ends the collection old keeps dirty exactly the cards that still hold
// young objects (a small array, its dirty descriptor), and is listed in
// old_arrays if it was ever mutable: anything but frozen clean, which only
// the runtime's copies start as.  A survivor is left as it is: it is read
// whole again at its next collection.  An array of more than kCardPiece
// cards marked whole is read in pieces (split_array).
void scan_array(Marker &mk, rt_obj *o, const rt_info *i, bool whole) {
  Elements e;
  rt::walk(o, i, e);
  if (whole && i->kind == RT_ARRAY && rt_array_card_count(e.n) > kCardPiece) return split_array(mk, o, i, e);
  const bool old = ends_old(o);
  bool dirty;
  if (i->kind == RT_ARRAY) {
    dirty = scan_cards(mk, o, e, 0, rt_array_card_count(e.n), whole, old);
  } else {
    Scan s(mk, old);
    s.refs(e.first, e.n);
    dirty = s.young_ref;
  }
  if (!old) return;
  if (concurrent) {
    // Left as the program wrote it, dirty cards and all: listed, they are
    // read by the next minor collection.  (One thawed after this read is
    // listed from the log at the finish.)
    if (whole && ever_mutable(i)) mk.arrays.push_back(o);
    return;
  }
  settle_array(o, i, dirty);
  if (whole && (ever_mutable(i) || dirty))
    mk.arrays.push_back(o);
}

// The dirty cards of large old arrays are read by every marker (mark_job)
// in pieces of kCardPiece cards, not by the collecting thread alone before
// marking starts: an array of millions of elements written all over holds
// thousands of dirty cards.  Each piece records whether its cards still
// hold young objects; once marking is done, each array's descriptor is
// settled by all its pieces (settle_card_arrays).  Filled with the world
// stopped.  At the snapshot of a minor collection that marks beside the
// program the markers read the pieces as the program runs (the snapshot
// barrier records every element overwritten meanwhile), leaving cards and
// descriptors as the program wrote them (scan_cards, `concurrent`); its
// finish reads the remembered set again and settles them.
struct CardArray {
  rt_obj *o;
  const rt_info *i;
  Elements e;
  bool old;
  uint8_t young;  // some piece found a young object (atomic)
};
std::vector<CardArray> &card_arrays = *new std::vector<CardArray>;
struct CardPiece {
  size_t array, from, to;
};
std::vector<CardPiece> &card_pieces = *new std::vector<CardPiece>;
std::atomic<size_t> next_card_piece{0};

void scan_card_pieces(Marker &mk) {
  for (size_t k; (k = next_card_piece.fetch_add(1, std::memory_order_relaxed)) < card_pieces.size();) {
    const CardPiece &p = card_pieces[k];
    CardArray &a = card_arrays[p.array];
    if (scan_cards(mk, a.o, a.e, p.from, p.to, false, a.old)) __atomic_store_n(&a.young, 1, __ATOMIC_RELAXED);
  }
}

// The dirty cards of an old array of old_arrays: in pieces, or at once.
void scan_dirty_cards(Marker &mk, rt_obj *o, const rt_info *i) {
  Elements e;
  if (i->kind == RT_ARRAY) rt::walk(o, i, e);
  size_t count = e.first ? rt_array_card_count(e.n) : 0;
  if (count <= kCardPiece) return scan_array(mk, o, i, false);
  size_t index = card_arrays.size();
  card_arrays.push_back({o, i, e, ends_old(o), 0});
  for (size_t c = 0; c < count; c += kCardPiece) card_pieces.push_back({index, c, std::min(c + kCardPiece, count)});
}

// An array of more than kCardPiece cards marked whole is cut into pieces
// of kCardPiece cards, each an entry of the marker's stack that any marker
// may take: the address of the piece's first element, tagged (objects lie
// on granules, so an object's entry never has its low bit set).  Without
// them one marker would read an array of millions of elements alone while
// the others idle.  Each piece leaves dirty exactly the cards that still
// hold young objects (scan_cards); once marking is done, the array's
// descriptor is settled by its cards, and it is listed as scan_array lists
// a whole array (settle_split_arrays).
void split_array(Marker &mk, rt_obj *o, const rt_info *i, const Elements &e) {
  if (ends_old(o)) {
    if (!concurrent) mk.split.push_back(o);
    else if (ever_mutable(i)) mk.arrays.push_back(o);
  }
  const size_t count = rt_array_card_count(e.n);
  for (size_t c = 0; c < count; c += kCardPiece)
    push(mk, reinterpret_cast<rt_obj *>(reinterpret_cast<uintptr_t>(e.first + (c << MUT_ARR_PTRS_CARD_BITS)) | 1));
}

void scan_piece(Marker &mk, uintptr_t entry) {
  rt_word *slot = reinterpret_cast<rt_word *>(entry & ~uintptr_t{1});
  rt_obj *o = object_at(reinterpret_cast<uintptr_t>(slot), true);
  const rt_info *i = reinterpret_cast<const rt_info *>(Scan::load(&o->info)) - 1;
  Elements e;
  rt::walk(o, i, e);
  // The program may have shrunk the array since (what a shrink gives up,
  // the snapshot barrier records).
  const size_t count = rt_array_card_count(e.n), c = static_cast<size_t>(slot - e.first) >> MUT_ARR_PTRS_CARD_BITS;
  if (c < count) scan_cards(mk, o, e, c, std::min(c + kCardPiece, count), true, ends_old(o));
}

void scan_object(Marker &mk, rt_obj *o) {
  mk.scanned += extent_words(o) * sizeof(rt_word);
  if (holding && survivor(reinterpret_cast<uintptr_t>(o))) mk.held.push_back(o);
  rt_word info = Scan::load(&o->info);
  if (info == 0 || in_heap(info)) {
    Scan s(mk, false);
    s.ambiguous(o->p - 1, extent_words(o) - 1);
    if (ends_old(o)) mk.relog.push_back(o);
    return;
  }
  const rt_info *i = reinterpret_cast<const rt_info *>(info) - 1;
  if (i->kind == RT_ARRAY || i->kind == RT_SMALLARRAY) return scan_array(mk, o, i, true);
  const bool old = ends_old(o);
  Scan s(mk, old);
  rt::walk(o, i, s);
  if (s.young_ref) mk.relog.push_back(o);
  // A mutable variable that ends old is clean again: its next write
  // reports itself (dirty_MUT_VAR), which logs it.
  if (old && !concurrent && info == RT_DESC(rt_MUT_VAR_DIRTY_info))
    rt::atom(o->info).store(RT_DESC(rt_MUT_VAR_CLEAN_info), std::memory_order_relaxed);
}

// Drains mk's stack, then takes work from the shared parts, until marking
// is over.  As it goes, when its shared part is empty, it shares the older
// half of its stack: at once when another marker is idle, and whenever its
// stack holds a few entries (kKeepShared), so that a marker that loses its
// processor leaves its largest pieces of work within the others' reach.
constexpr size_t kKeepShared = 8;
void drain(Marker &mk, unsigned index) {
  const bool alone = job_markers <= 1;
  for (;;) {
    for (unsigned n = 0; !mk.stack.empty(); n++) {
      rt_obj *o = mk.stack.back();
      mk.stack.pop_back();
      if (RT_UNLIKELY(reinterpret_cast<uintptr_t>(o) & 1)) scan_piece(mk, reinterpret_cast<uintptr_t>(o));
      else scan_object(mk, o);
      if ((n & 31) == 0 && !alone && mk.stack.size() > 1 && !__atomic_load_n(&mk.nshared, __ATOMIC_RELAXED) &&
          (mk.stack.size() >= kKeepShared ||
           pool.active.load(std::memory_order_relaxed) < static_cast<int>(job_markers)))
        share(mk, mk.stack.size() / 2);
    }
    if (take_work(mk, index)) continue;
    // Idle: leave the active count, and come back when work appears,
    // counted active again before taking it, so that the last marker to
    // leave never finds both counters 0 while work is in a thief's hands.
    leave_active();
    const uint64_t idle_from = clock_ns();
    for (unsigned spins = 0;; spins++) {
      if (pool.published.load(std::memory_order_seq_cst) != 0) {
        pool.active.fetch_add(1, std::memory_order_seq_cst);
        if (take_work(mk, index)) break;
        leave_active();
      }
      if (pool.active.load(std::memory_order_seq_cst) == 0 &&
          pool.published.load(std::memory_order_seq_cst) == 0) {
        mk.idle_ns += clock_ns() - idle_from;
        return;
      }
      if (spins < 64)
        __builtin_ia32_pause();
      else if (spins < 72)
        sched_yield();
      else
        sleep_idle();
    }
    mk.idle_ns += clock_ns() - idle_from;
  }
}

void mark_job(unsigned index) {
  if (index >= job_markers) return;
  Marker &mk = workers.markers[index];
  const uint64_t cpu_from = clock_ns(CLOCK_THREAD_CPUTIME_ID);
  mk.idle_ns = mk.stolen = mk.shared_count = 0;
  for (size_t k; (k = next_root_piece.fetch_add(1, std::memory_order_relaxed)) < root_pieces.size();)
    scan_range(mk, root_pieces[k].first, root_pieces[k].second);
  scan_card_pieces(mk);
  drain(mk, index);
  marking_account[rt::kMarkCpuNs].fetch_add(clock_ns(CLOCK_THREAD_CPUTIME_ID) - cpu_from, std::memory_order_relaxed);
  marking_account[rt::kMarkIdleNs].fetch_add(mk.idle_ns, std::memory_order_relaxed);
  marking_account[rt::kMarkStolen].fetch_add(mk.stolen, std::memory_order_relaxed);
  marking_account[rt::kMarkShared].fetch_add(mk.shared_count, std::memory_order_relaxed);
}

void direct_word(Marker &mk, rt_word w) {
  if (rt_obj *o = visit(mk, w, true)) direct.push_back(o);
}

template <void (*Word)(Marker &, rt_word)>
NO_SANITIZE_SCAN void scan_words(Marker &mk, uintptr_t lo, uintptr_t hi) {
  lo = (lo + 7) & ~uintptr_t{7};
  for (uintptr_t a = lo; a + 8 <= hi; a += 8) Word(mk, *reinterpret_cast<const rt_word *>(a));
}

// The roots of a thread stopped at its published boundary: its saved
// registers, its native stack from the boundary and any stack segment it
// evaluates on, its register table (each word to `direct`), and what it
// waits on, if it waits (to `waited`).

// Ephemerons: a value is kept only while its key is.  Repeats until a
// round marks nothing new.
void mark_ephemerons() {
  for (;;) {
    Marker &mk = root_marker();
    for (auto &e : rt::ephemeron_scanners())
      e.fn(e.ctx, [](const void *key) { return is_marked(key); },
           [](void *c, rt_word w) { root_word(*static_cast<Marker *>(c), w); }, &mk);
    if (mk.stack.empty()) return;
    spread(mk);
    mark_all();
  }
}

// Counts the stacks of deferred threads one of whose objects is marked;
// true if it counted any (and marked from them).
bool release_waits() {
  Marker &mk = root_marker();
  bool any = false;
  for (Deferred &d : deferred) {
    if (d.counted) continue;
    bool reached = false;
    for (size_t k = 0; k < d.wait.n && !reached; k++) {
      rt_obj *o = object_at(d.wait.on[k] & ~RT_TAG_MASK, true);
      reached = !o || is_marked(o);  // an object outside the heap never dies
    }
    if (!reached) continue;
    d.counted = true;
    any = true;
    scan_mutator(mk, d.m);
  }
  if (any) {
    spread(mk);
    mark_all();
  }
  return any;
}

}  // namespace

namespace gc {

unsigned markers_for(size_t bytes) {
  unsigned most = marker_count();
  if (wanted_markers) return most;
  return static_cast<unsigned>(std::clamp<size_t>(bytes / kBytesPerMarker, 1, most));
}

// After the sweep: logs what ends this collection old while the next one
// must read it again (see "Generations"), and lists the old arrays.
void record_promoted(bool major) {
  auto log = [](rt_obj *o) {
    if (take_mark(o)) shared_records.log.push_back(o);
  };
  std::vector<rt_obj *> arrays;
  for (Marker &mk : workers.markers) {
    for (rt_obj *o : mk.relog) log(o);
    mk.relog.clear();
    arrays.insert(arrays.end(), mk.arrays.begin(), mk.arrays.end());
    mk.arrays.clear();
  }
  for (rt_obj *o : direct) {
    // Arrays are written through their cards (array.h), whatever their
    // age; large objects without references, or regions, hold nothing.
    uintptr_t a = reinterpret_cast<uintptr_t>(o);
    if (!in_small(a) && pages[(a - large_base) / kPage].kind != L_OBJECT) continue;
    rt_word info = o->info;
    if (info && !in_heap(info)) {
      uint8_t kind = rt_info_of(o)->kind;
      if (kind == RT_ARRAY || kind == RT_SMALLARRAY || kind == RT_BYTEARRAY) continue;
    }
    log(o);
  }
  direct.clear();
  // old_arrays stays sorted and without repetitions.  A major collection
  // drops the dead; it lists again every array it found that was ever
  // mutable, and keeps those it listed before that still live (frozen
  // clean now, but a write through a reference kept from before their
  // freeze makes them dirty again).
  if (major)
    old_arrays.erase(std::remove_if(old_arrays.begin(), old_arrays.end(), [](rt_obj *a) { return !is_marked(a); }),
                     old_arrays.end());
  if (arrays.empty()) return;
  std::sort(arrays.begin(), arrays.end());
  size_t listed = old_arrays.size();
  old_arrays.insert(old_arrays.end(), arrays.begin(), arrays.end());
  std::inplace_merge(old_arrays.begin(), old_arrays.begin() + static_cast<ptrdiff_t>(listed), old_arrays.end());
  old_arrays.erase(std::unique(old_arrays.begin(), old_arrays.end()), old_arrays.end());
}

// Starts helpers until n markers can run a job (the collector and n-1
// helpers), as far as the system lets it; how many can.
unsigned gather_markers(unsigned n) {
  std::lock_guard<std::mutex> g(workers.m);
  while (workers.count + 1 < n &&
         rt::start_helper(rt::Helper::marker, worker_main, reinterpret_cast<void *>(uintptr_t{workers.count + 1})))
    workers.count++;
  if (workers.markers.size() < workers.count + 1) workers.markers.resize(workers.count + 1);
  return std::min(n, workers.count + 1);
}

// Runs job(0..n-1) on the collector (0) and n-1 helpers: those there are,
// when the system refuses more (each job divides its work as it goes).
void run_parallel(unsigned n, void (*job)(unsigned)) {
  n = gather_markers(n);
  if (n > 1) {
    std::unique_lock<std::mutex> g(workers.m);
    workers.job = job;
    workers.taking = n;
    workers.running = n - 1;
    workers.round++;
    workers.cv.notify_all();
  }
  job(0);
  if (n > 1) {
    std::unique_lock<std::mutex> g(workers.m);
    workers.done_cv.wait(g, [] { return workers.running == 0; });
  }
}

// Once marking is done: the descriptors of the arrays whose dirty cards
// the markers read in pieces.
void settle_card_arrays() {
  for (CardArray &a : card_arrays)
    if (a.old) settle_array(a.o, a.i, __atomic_load_n(&a.young, __ATOMIC_RELAXED) != 0);
  card_arrays.clear();
  card_pieces.clear();
}

// Once marking is done, with the world stopped: the old arrays marked in
// pieces get the descriptor their cards leave them (split_array).
static void settle_split_arrays() {
  for (Marker &mk : workers.markers) {
    for (rt_obj *o : mk.split) {
      const rt_info *i = rt_info_of(o);
      Elements e;
      rt::walk(o, i, e);
      const uint8_t *cards = rt_array_cards(rt_ref(o, 0));
      const size_t count = rt_array_card_count(e.n);
      const bool dirty = std::find_if(cards, cards + count, [](uint8_t c) { return c != 0; }) != cards + count;
      const bool listed = ever_mutable(i) || dirty;
      settle_array(o, i, dirty);
      if (listed) mk.arrays.push_back(o);
    }
    mk.split.clear();
  }
}

// Marks until no work is left anywhere, on every marker.
void mark_all() {
  unsigned n = job_markers = gather_markers(job_markers);
  pool.active.store(static_cast<int>(n), std::memory_order_release);
  run_parallel(n, mark_job);
  settle_split_arrays();
}

// Ephemerons and waits, until neither marks anything new.
void settle() {
  do mark_ephemerons();
  while (release_waits());
}

// Whether a thread is stuck can only be decided by a full trace: a minor
// collection keeps every old object, so it takes every thread's stack as
// a root and decides nothing about waits.
void scan_roots(Marker &mk, bool major, bool snapshot) {
  deferred.clear();
  idle.clear();
  for (Mutator *m = mutators; m; m = m->next) {
    rt::DeferredWait d;
    rt_tso *t = m->R ? m->R->tso : nullptr;
    if (major && t && rt::deferrable_wait(t, &d))
      deferred.push_back({m, t, d, false});
    else if (!snapshot && stood_idle(m))
      idle.push_back(m);
    else
      scan_mutator(mk, m);
  }
  // The frames of captured continuations nobody has applied yet.
  rt::for_each_suspended_range(
      [](uintptr_t lo, uintptr_t hi, void *c) { scan_words<direct_word>(*static_cast<Marker *>(c), lo, hi); },
      &mk);
  // Memory the runtime owns.
  root_pieces.clear();
  next_root_piece.store(0, std::memory_order_relaxed);
  for (auto &r : rt::root_ranges()) {
    if (r.second <= kRootPiece) {
      scan_range(mk, r.first, r.first + r.second);
      continue;
    }
    for (size_t off = 0; off < r.second; off += kRootPiece)
      root_pieces.emplace_back(r.first + off, r.first + std::min(r.second, off + kRootPiece));
  }
  for (auto &s : rt::root_scanners()) s.fn(s.ctx, [](void *c, rt_word w) { root_word(*static_cast<Marker *>(c), w); }, &mk);
  // Registered slots, the runtime's static tables, claimed constants.
  rt::visit_root_slots([](rt_word *slot, void *c) { root_word(*static_cast<Marker *>(c), *slot); }, &mk);
}

void scan_range(Marker &mk, uintptr_t lo, uintptr_t hi) { scan_words<root_word>(mk, lo, hi); }

// The deferred threads still not counted are stuck: they are marked after
// all (their frames stay valid, and what they reach must not be finalized
// under them) and told after the world restarts.
void resurrect_stuck() {
  Marker &mk = root_marker();
  for (Deferred &d : deferred) {
    if (d.counted) continue;
    d.counted = true;
    stuck.push_back({d.t, d.wait.seq, d.wait.exc});
    scan_mutator(mk, d.m);
  }
  if (!mk.stack.empty()) {
    spread(mk);
    mark_all();
    mark_ephemerons();
  }
}

// Finalizers: objects found dead are kept for this collection (with what
// they reach) and their functions run after the world restarts.
void mark_finalizable() {
  std::lock_guard<std::mutex> g(finalizers_lock);
  Marker &mk = root_marker();
  size_t kept = 0;
  for (Finalizer &f : finalizers) {
    if (is_marked(f.obj)) {
      finalizers[kept++] = f;
    } else {
      ready.push_back(f);
      root_word(mk, reinterpret_cast<rt_word>(f.obj));
    }
  }
  finalizers.resize(kept);
  if (!mk.stack.empty()) {
    spread(mk);
    mark_all();
  }
}

// Shares the collector's root work so that every marker starts with some:
// all but one entry, which its own marker starts from.
void spread(Marker &mk) {
  while (mk.stack.size() > kChunk) share(mk);
  if (mk.stack.size() > 1) share(mk, mk.stack.size() - 1);
}

// Hands the oldest n entries of mk's stack to its shared part, after
// those there (older still).
void share(Marker &mk, size_t n) {
  lock_shared(mk);
  mk.shared.insert(mk.shared.end(), mk.stack.begin(), mk.stack.begin() + static_cast<ptrdiff_t>(n));
  __atomic_store_n(&mk.nshared, mk.shared.size() - mk.head, __ATOMIC_RELAXED);
  pool.published.fetch_add(n, std::memory_order_seq_cst);
  unlock_shared(mk);
  mk.shared_count += n;
  mk.stack.erase(mk.stack.begin(), mk.stack.begin() + static_cast<ptrdiff_t>(n));
  wake_idle_markers();
}

void *worker_main(void *arg) {
  const auto index = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
  uint64_t seen = 0;
  for (;;) {
    void (*job)(unsigned);
    {
      // A helper that a round does not need sleeps through it: on a busy
      // machine, waking a thread only to find nothing to do costs the
      // collection a trip through the scheduler.
      std::unique_lock<std::mutex> g(workers.m);
      workers.cv.wait(g, [&] { return workers.round != seen && index < workers.taking; });
      seen = workers.round;
      job = workers.job;
    }
    job(index);
    std::lock_guard<std::mutex> g(workers.m);
    if (--workers.running == 0) workers.done_cv.notify_all();
  }
}

unsigned marker_count() {
  unsigned n = wanted_markers ? wanted_markers : processors();
  return std::min(n, 64u);
}

// Root words collected by the collector before the markers start.
void root_word(Marker &mk, rt_word w) { visit(mk, w, true); }

// The remembered set of a minor collection, marked before the roots: the
// dirty cards of old arrays, then every log.  A log holds old objects whose
// mark the barrier took (marked and read here) and old arrays the barrier
// asked to have listed (they keep their mark).
void scan_remembered(Marker &mk) {
  card_arrays.clear();
  card_pieces.clear();
  next_card_piece.store(0, std::memory_order_relaxed);
  for (rt_obj *a : old_arrays) {
    const rt_info *i = reinterpret_cast<const rt_info *>(Scan::load(&a->info)) - 1;
    if (dirty_array_state(i)) scan_dirty_cards(mk, a, i);
  }
  auto mark_log = [&](std::vector<rt_obj *> &log) {
    for (rt_obj *o : log) {
      if (set_mark(o)) {
        // Spilled as visit spills: a log of many thousand objects on one
        // stack would make spreading it quadratic.
        push(mk, o);
      } else {
        // An array the barrier asked to have listed (rt_remember): read
        // its dirty cards now, whether it was listed already or not.
        const rt_info *i = rt_info_of(o);
        if (i->kind != RT_ARRAY && i->kind != RT_SMALLARRAY) continue;  // logged twice
        if (dirty_array_state(i)) scan_array(mk, o, i, false);
        mk.arrays.push_back(o);
      }
    }
    log.clear();
  };
  for (Mutator *m = mutators; m; m = m->next) mark_log(m->records.log);
  mark_log(shared_records.log);
}

// A thread's own roots: its stack and saved registers, conservatively; its
// register table; and what it waits on, if it waits.
void scan_mutator(Marker &mk, Mutator *m) {
  if (m->snapped) {
    // Its whole stack, registers included, as the stop signal found it.
    scan_words<direct_word>(mk, reinterpret_cast<uintptr_t>(m->snap),
                            reinterpret_cast<uintptr_t>(m->snap) + m->snap_bytes);
    if (m->R)
      scan_words<direct_word>(mk, reinterpret_cast<uintptr_t>(m->R), reinterpret_cast<uintptr_t>(m->R + 1));
    return;
  }
  each_root_of(m, [&](rt_word w) { direct_word(mk, w); }, [&](rt_word w) { root_word(mk, w); });
}


// ------------------------------------------------ a collection's steps

Marker &root_marker() { return workers.markers[0]; }

void prepare_markers() {
  unsigned most = marker_count();
  std::lock_guard<std::mutex> g(workers.m);
  if (workers.markers.size() < most) workers.markers.resize(most);
}

void set_markers(unsigned n) { wanted_markers = n; }

void size_marking(size_t bytes) { job_markers = markers_for(bytes); }

// The helpers are gone, some perhaps asleep in a wait on these.  The
// markers' lists hold what the last collection left to record once its
// sweep is done (record_promoted), and the arrays an open marking found:
// they stay.
void markers_after_fork() {
  std::vector<Marker> markers = std::move(workers.markers);
  new (&workers) Workers;
  workers.markers = std::move(markers);
  for (Marker &mk : workers.markers) mk.lock = 0;
  new (&pool) Pool;
}

namespace {

// Survivor bits stay: the sweep rewrites them, as a minor one's does.
const std::vector<uint32_t> *to_clear;
std::atomic<size_t> clear_next{0};
void clear_marks_job(unsigned) {
  const std::vector<uint32_t> &list = *to_clear;
  for (;;) {
    size_t k = clear_next.fetch_add(64, std::memory_order_relaxed);
    if (k >= list.size()) return;
    for (size_t j = k; j < std::min(k + 64, list.size()); j++) {
      uint8_t *map = omap + size_t{list[j]} * kGranulesPerBlock;
      for (size_t g = 0; g < kGranulesPerBlock; g += 8) {
        uint64_t chunk;
        memcpy(&chunk, map + g, 8);
        if (chunk & ~kLengths) {
          chunk &= kLengths;
          memcpy(map + g, &chunk, 8);
        }
      }
    }
  }
}

}  // namespace

void clear_marks(const std::vector<uint32_t> &blocks) {
  to_clear = &blocks;
  clear_next.store(0);
  run_parallel(markers_for(blocks.size() * kBlock / 32), clear_marks_job);
  clear_large_marks();
}

void clear_large_marks() {
  for (size_t p = 0; p < page_hwm; p += pages[p].npages ? pages[p].npages : 1)
    pages[p].mark.store(0, std::memory_order_relaxed);
}

// The snapshot marks its roots' pieces on the collecting thread alone: its
// markers do not run in its pause.
void scan_root_pieces(Marker &mk) {
  for (auto &piece : root_pieces) scan_range(mk, piece.first, piece.second);
  root_pieces.clear();
}

void mark_from_roots() {
  spread(root_marker());
  mark_all();
  // What only threads that stood idle reach does not age, nor does what
  // the rest of this collection's marking reaches first.
  holding = true;
  for (Mutator *m : idle) scan_mutator(root_marker(), m);
  if (!idle.empty()) {
    spread(root_marker());
    mark_all();
  }
  root_pieces.clear();
}

void leave_deferred_unscanned() {
  for (Deferred &d : deferred) d.m->unscanned.store(true, std::memory_order_relaxed);
  deferred.clear();
}

void settle_all() {
  settle();
  if (!rt::finalize_scanners().empty()) {
    Marker &mk = root_marker();
    for (auto &f : rt::finalize_scanners())
      f.fn(f.ctx, [](const void *key) { return is_marked(key); },
           [](void *c, rt_word w) { root_word(*static_cast<Marker *>(c), w); }, &mk);
    spread(mk);
    mark_all();
    settle();
    for (auto &f : rt::finalize_scanners())
      if (f.settled) f.settled(f.ctx, [](const void *key) { return is_marked(key); });
  }
  resurrect_stuck();
  for (auto &w : rt::weak_sweepers()) w.fn(w.ctx, [](const void *p) { return is_marked(p); });
  mark_finalizable();
}

void end_holding() { holding = false; }

void hand_over_held(std::vector<rt_obj *> &to) {
  for (Marker &mk : workers.markers) {
    to.insert(to.end(), mk.held.begin(), mk.held.end());
    mk.held.clear();
  }
}

const std::vector<rt_obj *> &old_array_list() { return old_arrays; }

// Stuck threads are told once the world runs, before any other collection
// could free a thread object that left the live list.
void tell_stuck() {
  for (const Stuck &s : stuck) rt::force_stuck(s.t, s.seq, s.exc);
  stuck.clear();
}

void add_finalizer(rt_obj *o, void (*fn)(void *obj, void *data), void *data) {
  std::lock_guard<std::mutex> g(finalizers_lock);
  finalizers.push_back({o, fn, data});
}

void run_finalizers() {
  std::vector<Finalizer> run;
  {
    std::lock_guard<std::mutex> g(finalizers_lock);
    run.swap(ready);
  }
  // C functions that cannot unwind, on whatever thread collected.
  rt::NoInterrupts quiet;
  for (Finalizer &f : run) f.fn(f.obj, f.data);
}


void reset_scanned() {
  for (Marker &mk : workers.markers) mk.scanned = 0;
}

size_t scanned_bytes() {
  size_t marked = 0;
  for (Marker &mk : workers.markers) marked += mk.scanned;
  return marked;
}

}  // namespace gc

void rt::marking_counts(uint64_t counts[kMarkCounts]) {
  for (size_t k = 0; k < kMarkCounts; k++) counts[k] = marking_account[k].load(std::memory_order_relaxed);
}
