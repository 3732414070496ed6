// The transaction engine: transactional variables, atomically, retry, the
// alternative combinator and catching inside a transaction.
//
// Design: per-variable versioned locks, no global clock, so transactions
// over disjoint variables share no memory at all and scale with cores.
//
//   TVar# object     value             the committed value (rt_tvar_obj)
//                    version           even: a counter bumped by 2 at each
//                                      commit that writes the variable;
//                                      odd: locked by a committing transaction
//                    waiters           list of threads blocked in retry that
//                                      read this variable (wait-stripe lock)
//
// Every read records the version it saw with the value (read consistently:
// same even version before and after).  Reads of a variable the transaction
// wrote see its own write.  The read set is validated (each variable still
// at the version seen) before the transaction commits, before an exception
// it raised escapes it or reaches a handler inside it, before it blocks in
// retry, whenever its read set doubles in size from 64 entries on (so a
// transaction that keeps reading cannot run on an inconsistent view for
// long, at amortised constant cost per read), and at the first safe point
// after the check timer asked for it (so one that stops reading cannot
// either; see "checks" below).  A transaction found invalid is simply run
// again: whatever it did on its inconsistent view, exceptions and retries
// included, is dropped.
//
// Commit: a read-only transaction commits if its reads are valid.  Otherwise
// it locks the variables it writes (in address order, so two committers
// never deadlock; a lock that stays taken for a moment means a conflict and
// the transaction runs again), validates its reads, stores the values, and
// releases each lock with the version bumped; then it wakes the threads
// blocked on those variables.  A run that ends in a conflict is followed by
// a random back-off (see "contention" below).
//
// Transaction states:
//   running   ->  committed      commit succeeded
//   running   ->  re-run         validation or commit found a conflict
//                                (rt::StmRerun unwinds to atomically)
//   running   ->  retrying       retry#: rt::StmRetry unwinds to the nearest
//                                catchRetry# (which runs its second branch)
//                                or to atomically, which validates, blocks
//                                until a variable read so far changes, and
//                                re-runs
//   running   ->  raised         a language exception escapes atomically;
//                                its writes are dropped
//
// Nested branches (catchRetry#, catchKyrn#) share the transaction's read
// and write sets.  A branch keeps an undo log of the write-set entries it
// created or overwrote, so abandoning it restores the write set exactly as
// it was; the reads it made stay in the read set, so they are validated at
// commit and wake a blocked retry of the whole transaction.
#include <sched.h>
#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "base.h"
#include "blocking.h"
#include "internal.h"
#include "thread.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/barrier.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"

namespace rt {
struct StmRetry {};  // retry# unwinding to its alternative or to atomically
struct StmRerun {};  // a conflict: the whole transaction runs again
}  // namespace rt

namespace {

// ------------------------------------------------------------ variables

struct WaitNode;
// rt_tvar_obj with the runtime's own types.
struct TVar {
  rt_word info, ccs;
  rt_word value;
  std::atomic<uint64_t> version;
  WaitNode *waiters;
  rt_word pad[3];
};
static_assert(offsetof(TVar, value) == offsetof(rt_tvar_obj, value));
static_assert(offsetof(TVar, version) == offsetof(rt_tvar_obj, version));
static_assert(offsetof(TVar, waiters) == offsetof(rt_tvar_obj, waiters));
static_assert(sizeof(TVar) == sizeof(rt_tvar_obj) && sizeof(TVar) == 64);

inline TVar *tvar_of(rt_word r) { return reinterpret_cast<TVar *>(rt_obj_of(r)); }
// The variable an entry is given, after one compare of its descriptor word:
// anything else is refused with an error exception naming the entry.
inline TVar *tvar_of(rt_regs *R, rt_word r, const char *call) {
  if (RT_UNLIKELY(rt_obj_of(r)->info != RT_DESC(rt_tvar_info))) rt::refuse_kind(R, call, "a TVar#", r);
  return tvar_of(r);
}
inline bool locked(uint64_t v) { return v & 1; }

// A thread blocked in retry waits through the runtime's blocking primitive
// (rt::block: interruptible, and part of the blocked-indefinitely check),
// listed on every variable it read; a committer of any of them wakes it.
struct WaitNode {
  rt::Waiter *w;
  WaitNode *next;
};

struct alignas(64) WaitStripe {
  std::mutex m;
};
WaitStripe wait_stripes[128];
WaitStripe &stripe_of(const TVar *tv) {
  return wait_stripes[(reinterpret_cast<uintptr_t>(tv) >> 5) % 128];
}

// Wakers signal while holding the stripe lock, and a waiter takes that lock
// to remove itself from every variable before its Waiter (on its stack)
// goes away: so no waker can touch a Waiter that is gone, even one it
// detached from the list just before the waiter stopped waiting.
[[gnu::noinline]] void wake_listed(TVar *tv) {
  std::lock_guard<std::mutex> s(stripe_of(tv).m);
  WaitNode *list = tv->waiters;
  __atomic_store_n(&tv->waiters, nullptr, __ATOMIC_SEQ_CST);
  while (list) {
    WaitNode *n = list;
    list = n->next;
    rt::wake(n->w);  // a second wake from another variable changes nothing
    delete n;
  }
}
inline void wake_waiters(TVar *tv) {  // after locking tv: see "commit"
  if (RT_UNLIKELY(__atomic_load_n(&tv->waiters, __ATOMIC_SEQ_CST) != nullptr)) wake_listed(tv);
}

void remove_waiter(TVar *tv, rt::Waiter *w) {
  std::lock_guard<std::mutex> g(stripe_of(tv).m);
  for (WaitNode **p = &tv->waiters; *p;) {
    if ((*p)->w == w) {
      WaitNode *dead = *p;
      __atomic_store_n(p, dead->next, __ATOMIC_SEQ_CST);  // committers peek without the lock
      delete dead;
    } else {
      p = &(*p)->next;
    }
  }
}

// A lock is held only while a committer stores its values, but a committer
// that has lost its processor holds it longer: after a while, waiters give
// theirs up, and stop for a collection that waits for them (they hold
// nothing while they wait).
inline void wait_a_moment(unsigned spins) {
  if (spins < 64) {
    _mm_pause();
  } else {
    rt::heap_safepoint(nullptr);
    sched_yield();
  }
}

// Reads a committed value and its version consistently (spinning over the
// instants a committer holds the lock).
rt_word read_committed(TVar *tv, uint64_t *version) {
  for (unsigned spins = 0;;) {
    uint64_t v1 = tv->version.load(std::memory_order_acquire);
    if (RT_UNLIKELY(locked(v1))) {
      wait_a_moment(spins++);
      continue;
    }
    rt_word val = __atomic_load_n(&tv->value, __ATOMIC_ACQUIRE);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (RT_LIKELY(tv->version.load(std::memory_order_relaxed) == v1)) {
      *version = v1;
      return val;
    }
  }
}

// ------------------------------------------------------------ transactions

struct ReadEntry {
  TVar *tv;
  uint64_t version;
};
struct WriteEntry {
  TVar *tv;
  rt_word value;
};
struct UndoEntry {
  size_t index;    // write-set entry changed
  rt_word old;     // its previous value; or
  bool created;    // the branch created it (it is the last entry)
};

constexpr size_t kFirstCheck = 64;  // the read set's size at its first validation

// A growable array in memory the collector scans as a root and never
// reclaims by itself.  The storage starts on a cache line of
// its own, so that the sets of two threads never share a line.
template <class T>
struct Set {
  T *items = nullptr;
  size_t size = 0, cap = 0;
  void *raw = nullptr;  // the allocation items lies in

  T *begin() const { return items; }
  T *end() const { return items + size; }
  T &back() { return items[size - 1]; }
  void push(const T &x) {
    if (RT_UNLIKELY(size == cap)) grow();
    items[size++] = x;
  }
  [[gnu::noinline, gnu::cold]] void grow(size_t least = 32) {
    size_t n = cap ? 2 * cap : least;
    void *fresh = rt::root_alloc(n * sizeof(T) + 64);
    T *aligned = reinterpret_cast<T *>((reinterpret_cast<uintptr_t>(fresh) + 63) & ~uintptr_t{63});
    if (size) memcpy(static_cast<void *>(aligned), items, size * sizeof(T));
    rt::root_free(raw);
    raw = fresh;
    items = aligned;
    cap = n;
  }
  // Forgets the entries and the references they held, so that a record
  // kept for reuse keeps nothing alive.
  void wipe() {
    if (items) memset(static_cast<void *>(items), 0, cap * sizeof(T));
    size = 0;
  }
};

// The transaction record of a thread, reused by all its transactions.
// What holds references: a read entry its variable, a write entry its
// variable and the value to store, an undo entry the value it replaced.
// The record and its three sets are in memory the collector scans, so the
// collector scans them as roots while the transaction runs (entries past
// `size` may keep stale values alive until they are overwritten; a record
// that outlives its thread is wiped).
struct alignas(64) Trec {
  Set<ReadEntry> reads;
  Set<WriteEntry> writes;
  Set<UndoEntry> undo;      // of the open branches (empty when none is)
  size_t next_check = kFirstCheck;  // validate when the read set reaches this size
  // The read set's size below which a read takes the plain path (tx_read):
  // 0 once the transaction has written (a read must look for its own
  // write), else room in the read set and below next_check.
  size_t plain_reads = 0;
  unsigned branches = 0;    // open branches (none between transactions)
  uint64_t rng = 0;         // back-off delays
  Trec *next_free = nullptr;

  void reset() {  // the read set has room for kFirstCheck entries (new_thread_record)
    reads.size = writes.size = 0;
    next_check = kFirstCheck;
    plain_reads = kFirstCheck - 1;
  }
  // After a read or write of the general path.
  void set_plain_reads() { plain_reads = writes.size ? 0 : std::min(reads.cap, next_check - 1); }

  WriteEntry *find_write(TVar *tv) {
    // Newest first: recently written variables are the likely ones.
    for (size_t k = writes.size; k-- > 0;)
      if (writes.items[k].tv == tv) return &writes.items[k];
    return nullptr;
  }

  // Every variable read is still at the version seen and not being
  // committed by someone else.  (Sequentially consistent: a thread about to
  // block checks with it, see "commit".)
  bool valid() const {
    for (const ReadEntry &r : reads)
      if (r.tv->version.load(std::memory_order_seq_cst) != r.version) return false;
    return true;
  }

  void check() const {
    if (!valid()) throw rt::StmRerun{};
  }

  uint64_t random() {  // xorshift64
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return rng;
  }
};

Trec *trec_of(rt_regs *R) { return static_cast<Trec *>(R->trec); }

// Records of ended threads wait here for the next thread that needs one.
std::mutex spare_lock;
Trec *spare_records;
pthread_key_t record_key;
pthread_once_t record_key_once = PTHREAD_ONCE_INIT;

// The runtime's library is linked into the program, never loaded later, so
// its thread-local data can use the model that needs no call to reach it.
__attribute__((tls_model("initial-exec"))) thread_local Trec *thread_trec = nullptr;

void keep_spare(void *p) {
  auto *t = static_cast<Trec *>(p);
  thread_trec = nullptr;  // a transaction later in the thread's exit takes another
  t->reads.wipe();
  t->writes.wipe();
  t->undo.wipe();
  t->branches = 0;  // a thread that ended inside a branch
  std::lock_guard<std::mutex> g(spare_lock);
  t->next_free = spare_records;
  spare_records = t;
}

[[gnu::noinline]] Trec *new_thread_record() {
  pthread_once(&record_key_once, [] { pthread_key_create(&record_key, keep_spare); });
  Trec *t;
  {
    std::lock_guard<std::mutex> g(spare_lock);
    t = spare_records;
    if (t) spare_records = t->next_free;
  }
  if (!t) {
    // Padded to whole cache lines: records of different threads must not
    // share one.
    void *raw = rt::root_alloc(sizeof(Trec) + 64);
    auto aligned = (reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63};
    t = new (reinterpret_cast<void *>(aligned)) Trec();
    t->reads.grow(kFirstCheck);
    t->writes.grow();
    t->undo.grow();
    t->rng = (reinterpret_cast<uintptr_t>(t) * 0x9E3779B97F4A7C15u) ^ __rdtsc();
    if (!t->rng) t->rng = 1;
  }
  t->next_free = nullptr;
  pthread_setspecific(record_key, t);
  return thread_trec = t;
}

inline Trec *thread_record() {
  Trec *t = thread_trec;
  return RT_LIKELY(t != nullptr) ? t : new_thread_record();
}

[[gnu::noinline]] rt_word tx_read_slow(Trec *t, TVar *tv) {
  if (t->writes.size)
    if (WriteEntry *w = t->find_write(tv)) return w->value;
  uint64_t version;
  rt_word val = read_committed(tv, &version);
  t->reads.push({tv, version});
  if (RT_UNLIKELY(t->reads.size >= t->next_check)) {
    t->check();
    t->next_check *= 2;
  }
  t->set_plain_reads();
  return val;
}

// The common read makes no call, so it saves no registers: nothing written
// yet, the variable not locked, room in the read set before its next
// check (one compare: plain_reads).  Anything else goes the general way
// above.
inline rt_word tx_read(Trec *t, TVar *tv) {
  const size_t n = t->reads.size;
  if (RT_LIKELY(n < t->plain_reads)) {
    uint64_t v1 = tv->version.load(std::memory_order_acquire);
    if (RT_LIKELY(!locked(v1))) {
      rt_word val = __atomic_load_n(&tv->value, __ATOMIC_ACQUIRE);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (RT_LIKELY(tv->version.load(std::memory_order_relaxed) == v1)) {
        t->reads.items[n] = {tv, v1};
        t->reads.size = n + 1;
        return val;
      }
    }
  }
  return tx_read_slow(t, tv);
}

void tx_write(Trec *t, TVar *tv, rt_word value) {
  t->plain_reads = 0;
  if (WriteEntry *w = t->find_write(tv)) {
    if (t->branches) t->undo.push({static_cast<size_t>(w - t->writes.items), w->value, false});
    w->value = value;
    return;
  }
  t->writes.push({tv, value});
  if (t->branches) t->undo.push({t->writes.size - 1, 0, true});
}

// Undo-log marks delimit branches: rolling back to a mark restores the
// write set as it was when the branch began.
void rollback_to(Trec *t, size_t mark) {
  while (t->undo.size > mark) {
    UndoEntry u = t->undo.back();
    t->undo.size--;
    if (u.created)
      t->writes.size--;
    else
      t->writes.items[u.index].value = u.old;
  }
}

// An open branch of catchRetry# or catchKyrn#: its writes can be undone.
// Once the outermost branch ends, nothing is left to undo.
struct Branch {
  Trec *t;
  size_t mark;
  explicit Branch(Trec *tr) : t(tr), mark(tr->undo.size) { t->branches++; }
  ~Branch() {
    if (--t->branches == 0) t->undo.size = 0;
  }
  void rollback() { rollback_to(t, mark); }
};

// ------------------------------------------------------------ contention
//
// A transaction that conflicts waits a random time before it runs again,
// in a window that doubles with each consecutive conflict up to a bound:
// threads fighting over one variable spread out instead of invalidating
// each other in lock step, and a transaction that never conflicts never
// waits.
//
// One that has conflicted kStarving times in a row (a long transaction
// among short writers) claims the priority word; while it is held, other
// transactions that write wait before they commit (holding nothing), so
// the claimant's next run sees no new commits except from those already
// committing.  It is given back when the claimant's atomically ends in any
// way, or blocks in retry.  Only commits that write read the word, and it
// is written only by starving transactions, so it stays in every cache.

constexpr unsigned kStarving = 32;
// Windows of 2^13 to 2^19 cycles: a contended transaction is short, and
// what makes it fail is a handful of others running at the same moment.
constexpr uint64_t kFirstWindow = 1u << 12;
constexpr unsigned kMaxWindowShift = 7;
constexpr uint64_t kYieldAbove = 1u << 15;

struct alignas(64) PriorityWord {
  std::atomic<Trec *> owner{nullptr};
  char pad[64 - sizeof(std::atomic<Trec *>)];
};
PriorityWord priority;

struct Priority {
  Trec *t;
  bool held = false;
  void claim() {
    Trec *none = nullptr;
    held = priority.owner.compare_exchange_strong(none, t, std::memory_order_acq_rel);
  }
  void give_back() {
    if (held) priority.owner.store(nullptr, std::memory_order_release);
    held = false;
  }
  ~Priority() { give_back(); }
};

}  // namespace

bool rt::stm_priority_claimed() { return priority.owner.load(std::memory_order_acquire) != nullptr; }

namespace {

void back_off(Trec *t, unsigned conflicts) {
  uint64_t window = kFirstWindow << std::min(conflicts, kMaxWindowShift);
  uint64_t start = __rdtsc(), wait = t->random() & (window - 1), now;
  // Long waits give the processor away: the thread that won may need it.
  // The thread holds nothing here: it stops for a collection that waits.
  while ((now = __rdtsc()) - start < wait) {
    rt::heap_safepoint(nullptr);
    if (wait - (now - start) > kYieldAbove)
      sched_yield();
    else
      _mm_pause();
  }
}

// Waits while a starving transaction holds the priority word.  Nothing is
// held here, so the wait is a safe point: a kill ends it, and so does a due
// check that finds the transaction invalid.  A claimant whose run goes on
// for very long (a body that never ends) is waited for only so long, so it
// cannot stop every other writer of the program.
constexpr uint64_t kPriorityPatience = uint64_t{1} << 32;  // cycles, about a second

[[gnu::noinline]] void yield_to_starving(rt_regs *R, Trec *t) {
  const uint64_t start = __rdtsc();
  for (unsigned spins = 0;; spins++) {
    Trec *owner = priority.owner.load(std::memory_order_acquire);
    if (!owner || owner == t) return;
    if (spins < 256) {
      _mm_pause();
    } else {
      if (__rdtsc() - start > kPriorityPatience) return;
      sched_yield();
    }
    rt::poll(R);
  }
}

// ------------------------------------------------------------ commit

// A committer locks a variable (the version's compare-and-swap) and later
// looks for its waiters; a thread about to block lists itself on the
// variable and then reads its version, and takes a locked one for a
// changed one.  All four are sequentially consistent, so one of the two
// sees the other: the committer wakes the waiter, or the waiter does not
// sleep.  On x86 the locked instructions are the barriers, and commits pay
// for no other.

void sort_writes(WriteEntry *w, size_t n) {
  if (n > 16) {
    std::sort(w, w + n, [](const WriteEntry &a, const WriteEntry &b) { return a.tv < b.tv; });
    return;
  }
  for (size_t i = 1; i < n; i++)
    for (size_t j = i; j > 0 && w[j].tv < w[j - 1].tv; j--) std::swap(w[j], w[j - 1]);
}

inline bool written_by(const WriteEntry *w, size_t n, const TVar *tv) {
  if (n <= 8) {
    for (size_t k = 0; k < n; k++)
      if (w[k].tv == tv) return true;
    return false;
  }
  const WriteEntry *e =
      std::lower_bound(w, w + n, tv, [](const WriteEntry &a, const TVar *b) { return a.tv < b; });
  return e != w + n && e->tv == tv;
}

// Locks the variable (odd version).  A lock held by another committer is
// waited for a moment, as it is held only while values are stored.
bool lock_variable(TVar *tv) {
  for (int spins = 0;; spins++) {
    uint64_t v = tv->version.load(std::memory_order_relaxed);
    if (!locked(v)) {
      if (tv->version.compare_exchange_strong(v, v | 1, std::memory_order_seq_cst)) return true;
    } else if (spins >= 16) {
      return false;
    }
    wait_a_moment(spins);
  }
}

// Unlocking restores the version, or bumps it past the locked value.
void unlock_variables(const WriteEntry *w, size_t n, bool published) {
  for (size_t k = 0; k < n; k++) {
    std::atomic<uint64_t> &version = w[k].tv->version;
    uint64_t v = version.load(std::memory_order_relaxed);
    version.store(published ? v + 1 : v & ~uint64_t{1}, std::memory_order_release);
  }
}

// Wakes the threads blocked on variables just committed.
inline void published(const WriteEntry *w, size_t n) {
  for (size_t k = 0; k < n; k++) wake_waiters(w[k].tv);
}

// Stores the value of a locked variable.  The variable may be old: the
// store is remembered; while marking is open the value it replaces is
// recorded first.  Variables are objects of the small-object space
// (rt_newTVar), whose age the barrier reads inline.
inline void store_value(rt_regs *R, TVar *tv, rt_word value) {
  if (RT_UNLIKELY(__atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0)) {
    updateRemembSetPushClosure_(R, __atomic_load_n(&tv->value, __ATOMIC_RELAXED));
    __atomic_store_n(&tv->value, value, __ATOMIC_RELAXED);
    rt_remember(R, reinterpret_cast<rt_obj *>(tv));
  } else {
    __atomic_store_n(&tv->value, value, __ATOMIC_RELAXED);
    rt_remember_small_closed(R, reinterpret_cast<rt_obj *>(tv));
  }
}
void store_values(rt_regs *R, const WriteEntry *w, size_t n) {
  std::atomic_thread_fence(std::memory_order_release);  // the locks before the values
  for (size_t k = 0; k < n; k++) store_value(R, w[k].tv, w[k].value);
}

// Commits writes to several variables, or to one the transaction did not
// read alone: each written variable locked, then the reads validated.
[[gnu::noinline]] bool commit_locking(rt_regs *R, Trec *t) {
  WriteEntry *w = t->writes.items;
  const size_t n = t->writes.size;
  // A read already stale fails here, before locks take lines from others.
  for (const ReadEntry &r : t->reads)
    if (r.tv->version.load(std::memory_order_relaxed) != r.version) return false;
  if (n > 1) sort_writes(w, n);  // address order: two committers never deadlock
  size_t held = 0;
  while (held < n && lock_variable(w[held].tv)) held++;
  if (held < n) {
    unlock_variables(w, held, false);
    return false;
  }
  for (const ReadEntry &r : t->reads) {
    uint64_t v = r.tv->version.load(std::memory_order_acquire);
    if (RT_UNLIKELY(v != r.version) && !(v == (r.version | 1) && written_by(w, n, r.tv))) {
      unlock_variables(w, n, false);
      return false;
    }
  }
  store_values(R, w, n);
  unlock_variables(w, n, true);
  published(w, n);
  return true;
}

// Publishes the transaction's writes; false if it conflicted.
inline bool commit(rt_regs *R, Trec *t) {
  const size_t n = t->writes.size;
  if (n == 0) return t->valid();
  if (RT_UNLIKELY(priority.owner.load(std::memory_order_relaxed) != nullptr))
    yield_to_starving(R, t);
  WriteEntry *w = t->writes.items;
  if (RT_LIKELY(n == 1 && t->reads.size == 1 && t->reads.items[0].tv == w[0].tv)) {
    // Read and written, nothing else: locking at the version read validates.
    std::atomic<uint64_t> &version = w[0].tv->version;
    const uint64_t seen = t->reads.items[0].version;
    uint64_t expected = seen;
    if (!version.compare_exchange_strong(expected, seen | 1, std::memory_order_seq_cst)) return false;
    store_value(R, w[0].tv, w[0].value);
    version.store(seen + 2, std::memory_order_release);
    published(w, 1);
    return true;
  }
  return commit_locking(R, t);
}

// Taken off every variable, the waiter can no longer be woken: it was
// served exactly when a committer got to it first.
bool withdraw_from(void *seen, rt::Waiter *w) {
  for (TVar *tv : *static_cast<std::vector<TVar *> *>(seen)) remove_waiter(tv, w);
  return !w->done.load();
}

// Blocks until a variable read so far changes (or is found changed).  An
// asynchronous exception ends the wait and leaves the transaction.
void block_until_changed(rt_regs *R, Trec *t) {
  rt::Waiter w;
  w.tso = R->tso;
  std::vector<TVar *> seen;
  for (const ReadEntry &r : t->reads) {
    if (std::find(seen.begin(), seen.end(), r.tv) != seen.end()) continue;
    seen.push_back(r.tv);
    std::lock_guard<std::mutex> g(stripe_of(r.tv).m);
    __atomic_store_n(&r.tv->waiters, new WaitNode{&w, r.tv->waiters}, __ATOMIC_SEQ_CST);
  }
  // Listed first, checked second: a commit the check misses wakes us.
  if (t->valid()) {
    // While it waits, the thread reaches its variables only through `seen`
    // (scanned with its stack): a record still naming them would make them
    // reachable from everywhere and hide a wait nobody can end.  The sets
    // are cleared whole (stale entries past `size` name variables too); a
    // thread about to sleep can afford it, the reads and writes cannot.
    t->reads.wipe();
    t->writes.wipe();
    t->undo.wipe();
    static_assert(sizeof(TVar *) == sizeof(rt_word));
    w.on = reinterpret_cast<const rt_word *>(seen.data());
    w.non = seen.size();
    rt::block(R, RT_THREAD_BLOCKED_STM, w, {withdraw_from, &seen});
  }
  for (TVar *tv : seen) remove_waiter(tv, &w);
}

// A retry that a commit serves within moments (the reader of a queue that
// it found empty an instant before the writer's next commit) costs less
// watched than slept on: sleeping lists the thread on every variable and
// takes a wake-up from the committer.  So a retrying thread first watches
// the versions of what it read for about kWatchCycles, at safe points, and
// runs again as soon as one changes; only then does it list itself and
// sleep.  A retry that nothing serves soon loses no more than that.
constexpr uint64_t kWatchCycles = uint64_t{1} << 14;

bool changed_soon(rt_regs *R, const Trec *t) {
  const uint64_t start = __rdtsc();
  do {
    for (int k = 0; k < 8; k++) _mm_pause();
    if (!t->valid()) return true;
    rt::poll(R);
  } while (__rdtsc() - start < kWatchCycles);
  return false;
}

// Actions run directly: an evaluated function of just the token, told by
// one test of its descriptor's shape (kind, tag bits, arity and the token
// flag); and a partial application missing only the token of a function of
// at most four arguments, whose code takes the held arguments.
constexpr uint32_t kActionShape = RT_EXACT_SHAPE(1) | uint32_t{RT_F_TOKEN} << 24;
inline bool plain_action(rt_word action) {
  return rt_tag_bits(action) == 1 && rt_info_shape(rt_info_ref(action)) == kActionShape;
}

// An action given to `call`: one of the usual shape passes, anything else
// is checked out of line.
[[gnu::noinline]] rt_word checked_action(rt_regs *R, rt_word action, const char *call) {
  return rt_tag_bits(action) && rt_is_action(action) ? action : rt_checked_action(R, action, call);
}
inline rt_word action_for(rt_regs *R, rt_word action, const char *call) {
  return RT_LIKELY(plain_action(action)) ? action : checked_action(R, action, call);
}

[[gnu::noinline]] rt_word run_other_action(rt_regs *R, rt_word action) {
  const rt_info *i = rt_info_ref(action);
  if (i->kind == RT_PAP && rt_nothing_due(R)) {
    const rt_pap_obj *p = rt_pap_of(action);
    const rt_info *f = rt_info_ref(p->fun);
    const size_t held = p->nargs;
    // A token among the held arguments has no register; the last argument
    // is the token (the action was checked).
    bool plain = held + 1 == f->arity && held <= 3;
    for (size_t k = 0; plain && f->args && k < held; k++) plain = f->args[k] != 'v';
    if (plain) {
      switch (held) {
        case 1: return f->entry(R, p->fun, p->arg[0], 0, 0, 0);
        case 2: return f->entry(R, p->fun, p->arg[0], p->arg[1], 0, 0);
        case 3: return f->entry(R, p->fun, p->arg[0], p->arg[1], p->arg[2], 0);
      }
    }
  }
  rt_word token = 0;
  return rt_apply(R, action, 1, &token);
}

// Runs a checked action; `plain` is plain_action(action).  Entering its
// code directly needs the thread to have nothing due and stack to spare
// (rt_nothing_due); otherwise generic application takes the safe point or
// continues on a fresh stack segment.
inline rt_word run_action(rt_regs *R, rt_word action, bool plain) {
  if (RT_LIKELY(plain && rt_nothing_due(R))) return rt_info_ref(action)->entry(R, action, 0, 0, 0, 0);
  return run_other_action(R, action);
}
inline rt_word run_action(rt_regs *R, rt_word action) { return run_action(R, action, plain_action(action)); }

// The transaction of the running thread, for an entry that acts inside
// one: outside a transaction it is refused with an error exception naming
// the entry.
[[noreturn, gnu::cold]] void refuse_outside(rt_regs *R, const char *call) {
  char msg[160];
  snprintf(msg, sizeof msg, "%s: outside a transaction (transactional actions run under atomically#)", call);
  rt_raise_error(R, msg);
}
inline Trec *trec_of(rt_regs *R, const char *call) {
  Trec *t = trec_of(R);
  if (RT_UNLIKELY(!t)) refuse_outside(R, call);
  return t;
}

// ------------------------------------------------------------ checks
//
// A transaction that reads no more variables can still run on an
// inconsistent view (two variables read from different commits) and loop.
// A timer thread raises the check request in the pending word of every
// thread inside a transaction every kCheckEvery; the thread's next safe
// point sees the word nonzero, as for an asynchronous exception, and
// validates (rt::stm_check).  So reads pay nothing, and a body found
// invalid runs again within a few milliseconds of running time.  The timer
// goes idle after a second without transactions, looking only every
// kIdleCheckEvery until a transaction starts and wakes it.  Where the
// system refuses the timer's thread, the transactions that start try
// again (rt::start_helper), and until one succeeds a transaction is
// checked only as it commits.

constexpr auto kCheckEvery = std::chrono::milliseconds(2);
constexpr auto kIdleCheckEvery = std::chrono::milliseconds(100);
constexpr unsigned kQuietTicks = 500;

enum TimerState : int { kNoTimer, kTicking, kIdle };
// Plain static locks, never destroyed: the timer thread may still be
// waiting when the process exits.
pthread_mutex_t timer_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t timer_cv = PTHREAD_COND_INITIALIZER;
std::atomic<int> timer_state{kNoTimer};

void timer_wait(std::chrono::milliseconds d) {  // timer_lock held
  timespec until = rt::deadline_after(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  pthread_cond_clockwait(&timer_cv, &timer_lock, CLOCK_MONOTONIC, &until);
}

void *timer_main(void *) {
  unsigned quiet = 0;
  pthread_mutex_lock(&timer_lock);
  for (;;) {
    if (quiet < kQuietTicks) {
      timer_wait(kCheckEvery);
    } else {
      timer_state.store(kIdle, std::memory_order_relaxed);
      timer_wait(kIdleCheckEvery);
      if (timer_state.load(std::memory_order_relaxed) == kTicking) quiet = 0;
      timer_state.store(kTicking, std::memory_order_relaxed);
    }
    if (quiet < kQuietTicks) quiet++;  // stays idle unless a scan finds work
    pthread_mutex_unlock(&timer_lock);
    if (rt::request_transaction_checks()) quiet = 0;
    pthread_mutex_lock(&timer_lock);
  }
}

[[gnu::noinline]] void wake_timer() {
  pthread_mutex_lock(&timer_lock);
  int s = timer_state.load(std::memory_order_relaxed);
  if (s != kTicking) {
    if (s == kNoTimer) {
      // A child made by fork has no timer thread (and the timer may have
      // held its lock at the fork): it starts afresh.  Nor has it the
      // thread that may have held the priority word.
      static pthread_once_t atfork_once = PTHREAD_ONCE_INIT;
      pthread_once(&atfork_once, [] {
        pthread_atfork(nullptr, nullptr, [] {
          timer_lock = PTHREAD_MUTEX_INITIALIZER;
          timer_cv = PTHREAD_COND_INITIALIZER;
          timer_state.store(kNoTimer, std::memory_order_relaxed);
          priority.owner.store(nullptr, std::memory_order_relaxed);
        });
      });
      // Refused, transactions run unchecked until a later one starts it.
      if (!rt::start_helper(rt::Helper::timer, timer_main, nullptr)) {
        pthread_mutex_unlock(&timer_lock);
        return;
      }
    }
    timer_state.store(kTicking, std::memory_order_relaxed);
    pthread_cond_signal(&timer_cv);
  }
  pthread_mutex_unlock(&timer_lock);
}

// ------------------------------------------------------------ atomically

enum class Run { committed, conflicted, retried, none };

// One run of the action (`plain`: plain_action(action)) as a transaction,
// and its commit.  It conflicted if validation or the commit found it
// invalid; it retried if retry# unwound to here.  A language exception
// escapes, its writes dropped, if the run was valid (one seen on an
// inconsistent view is dropped with the run: it conflicted).  Commit runs
// no language code: the action's further results stay in R->ret.
[[gnu::always_inline]] inline Run run_once(rt_regs *R, Trec *t, rt_word action, bool plain, rt_word *result) {
  t->reset();
  __atomic_store_n(&R->trec, t, __ATOMIC_RELAXED);  // the timer looks
  Run run = Run::conflicted;
  try {
    *result = run_action(R, action, plain);
    if (RT_LIKELY(commit(R, t))) run = Run::committed;
  } catch (rt::StmRerun &) {
  } catch (rt::StmRetry &) {
    run = Run::retried;
  } catch (rt::Raise &e) {
    if (e.async || t->valid()) {
      __atomic_store_n(&R->trec, nullptr, __ATOMIC_RELAXED);
      throw;
    }
    R->in_flight = 0;
  } catch (...) {
    __atomic_store_n(&R->trec, nullptr, __ATOMIC_RELAXED);
    throw;
  }
  __atomic_store_n(&R->trec, nullptr, __ATOMIC_RELAXED);
  return run;
}

// The runs after the first, until one commits: a retried run waits until a
// variable it read changes, a conflicted one backs off (and one that keeps
// conflicting claims the priority).  `mask` is the masking state at the
// start of atomically#, which an abandoned run may have left changed.
[[gnu::noinline]] rt_word atomically_again(rt_regs *R, rt_word action, Trec *t, uint32_t mask, Run run) {
  Priority prio{t};
  unsigned conflicts = 0;
  for (;;) {
    if (run == Run::retried) {
      R->mask = mask;
      prio.give_back();  // nobody waits for a transaction that waits
      conflicts = 0;
      if (!changed_soon(R, t)) block_until_changed(R, t);
    } else if (run == Run::conflicted) {
      R->mask = mask;
      conflicts++;
      if (conflicts >= kStarving && !prio.held) prio.claim();
      if (!prio.held) back_off(t, conflicts);
    }
    rt_word result;
    run = run_once(R, t, action, plain_action(action), &result);
    if (run == Run::committed) return result;
  }
}

// atomically# called inside a transaction, or on a thread without its
// record yet, or while the check timer is not ticking.
[[gnu::noinline]] rt_word atomically_start(rt_regs *R, rt_word action) {
  if (R->trec) rt_raise_error(R, "atomically: nested transactions are not allowed");
  action = action_for(R, action, "atomically#");
  if (timer_state.load(std::memory_order_relaxed) != kTicking) wake_timer();
  return atomically_again(R, action, thread_record(), R->mask, Run::none);
}

}  // namespace

void rt::stm_check(rt_regs *R) {
  if (Trec *t = trec_of(R)) t->check();
}

extern "C" {

RT_ENTRY(rt_newTVar) {
  // A variable gets a cache line of its own (the collector lays 64-byte
  // objects out on 64-byte boundaries; the request leaves room for the byte
  // it adds to each object, which falls in the padding), so that committers
  // of neighbouring variables do not contend for one line.  The request is
  // a byte short of an rt_tvar_obj, so the object is written as a plain
  // header and payload.
  auto *o = rt::alloc_cleared(R, sizeof(rt_tvar_obj) / sizeof(rt_word));
  o->info = RT_DESC(rt_tvar_info);
  o->ccs = rt::ccs(R);
  o->p[offsetof(rt_tvar_obj, value) / sizeof(rt_word) - RT_HDR_WORDS] = self;  // stored unevaluated
  return rt_ref(o, 0);
}

RT_ENTRY(rt_readTVarIO) {
  uint64_t version;
  return read_committed(tvar_of(R, self, "readTVarIO#"), &version);
}

RT_ENTRY(rt_readTVar) {
  TVar *tv = tvar_of(R, self, "readTVar#");
  return tx_read(trec_of(R, "readTVar#"), tv);
}

RT_ENTRY(rt_writeTVar) {
  TVar *tv = tvar_of(R, self, "writeTVar#");
  Trec *t = trec_of(R, "writeTVar#");
  if (RT_LIKELY(t->writes.size == 0 && !t->branches)) {  // the first write: nothing to look up
    t->writes.items[0] = {tv, a0};
    t->writes.size = 1;
    t->plain_reads = 0;
    return 0;
  }
  tx_write(t, tv, a0);
  return 0;
}

RT_ENTRY(rt_retry) {
  trec_of(R, "retry#");
  throw rt::StmRetry{};
}

RT_ENTRY(rt_atomically) {
  // The usual call: a thread with its record, outside a transaction, the
  // check timer ticking; its first run is made here.
  Trec *t = thread_trec;
  if (RT_UNLIKELY(R->trec != nullptr || t == nullptr ||
                  timer_state.load(std::memory_order_relaxed) != kTicking))
    return atomically_start(R, self);
  bool plain = plain_action(self);
  if (RT_UNLIKELY(!plain)) {
    self = checked_action(R, self, "atomically#");
    plain = plain_action(self);
  }
  const uint32_t mask = R->mask;
  rt_word result;
  Run run = run_once(R, t, self, plain, &result);
  if (RT_LIKELY(run == Run::committed)) return result;
  return atomically_again(R, self, t, mask, run);
}

RT_ENTRY(rt_catchRetry) {
  Trec *t = trec_of(R, "catchRetry#");
  self = action_for(R, self, "catchRetry#");
  {
    Branch b(t);
    try {
      return run_action(R, self);
    } catch (rt::StmRetry &) {
      b.rollback();
    }
  }
  return run_action(R, action_for(R, a0, "catchRetry#"));
}

RT_ENTRY(rt_catchKyrn) {
  rt_word exc;
  self = action_for(R, self, "catchKyrn#");
  {
    Branch b(trec_of(R, "catchKyrn#"));
    try {
      return run_action(R, self);
    } catch (rt::Raise &e) {
      if (e.async) throw;  // an asynchronous exception aborts the transaction
      exc = e.exc;
    }
    trec_of(R)->check();  // the handler acts only on a consistent view
    b.rollback();
  }
  R->in_flight = 0;
  rt_word args[2] = {exc, 0};
  return rt_apply(R, a0, 2, args);
}

}  // extern "C"
