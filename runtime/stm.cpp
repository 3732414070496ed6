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
// retry, and whenever its read set doubles in size from 64 entries on (so a
// transaction that keeps reading cannot run on an inconsistent view for
// long, at amortised constant cost per read).  A transaction found invalid
// is simply run again: whatever it did on its inconsistent view, exceptions
// and retries included, is dropped.
//
// Commit: a read-only transaction commits if its reads are valid.  Otherwise
// it locks the variables it writes (in address order, so two committers
// never deadlock; a lock found taken means a conflict and the transaction
// runs again), validates its reads, stores the values, and releases each
// lock with the version bumped; then it wakes the threads blocked on those
// variables.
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
#include <algorithm>
#include <mutex>
#include <vector>

#include <gc/gc_allocator.h>

#include "internal.h"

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
void wake_waiters(TVar *tv) {
  if (!__atomic_load_n(&tv->waiters, __ATOMIC_SEQ_CST)) return;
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

// Reads a committed value and its version consistently (spinning over the
// instants a committer holds the lock).
rt_word read_committed(TVar *tv, uint64_t *version) {
  for (;;) {
    uint64_t v1 = tv->version.load(std::memory_order_acquire);
    if (locked(v1)) {
      __builtin_ia32_pause();
      continue;
    }
    rt_word val = __atomic_load_n(&tv->value, __ATOMIC_ACQUIRE);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (tv->version.load(std::memory_order_relaxed) == v1) {
      *version = v1;
      return val;
    }
  }
}

// ------------------------------------------------------------ transactions

// Entries hold references: the vectors live in the collected heap, scanned.
// Their storage is never handed back explicitly (freeing takes the
// collector's global lock); each thread reuses one record's storage.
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

struct alignas(64) Trec {
  size_t next_check = 64;  // validate when the read set reaches this size
  std::vector<ReadEntry, gc_allocator<ReadEntry>> reads;
  std::vector<WriteEntry, gc_allocator<WriteEntry>> writes;
  std::vector<UndoEntry, gc_allocator<UndoEntry>> undo;  // of the open branches
  unsigned branches = 0;                                   // open branches

  WriteEntry *find_write(TVar *tv) {
    // Newest first: recently written variables are the likely ones.
    for (size_t k = writes.size(); k-- > 0;)
      if (writes[k].tv == tv) return &writes[k];
    return nullptr;
  }

  // Every variable read is still at the version seen and not being
  // committed by someone else.
  bool valid() const {
    for (const ReadEntry &r : reads) {
      uint64_t v = r.tv->version.load(std::memory_order_acquire);
      if (v != r.version) return false;
    }
    return true;
  }

  void check() const {
    if (!valid()) throw rt::StmRerun{};
  }
};

Trec *trec_of(rt_regs *R) { return static_cast<Trec *>(R->trec); }

// The thread's transaction record: in uncollectable memory, so that it is a
// root although only thread-local storage points to it.
thread_local Trec *thread_trec;

Trec *fresh_trec() {
  Trec *t = thread_trec;
  if (!t) {
    // Cache-line aligned and padded: records of different threads must not
    // share a line.
    void *raw = GC_MALLOC_UNCOLLECTABLE(sizeof(Trec) + 64);
    auto aligned = (reinterpret_cast<uintptr_t>(raw) + 63) & ~uintptr_t{63};
    t = thread_trec = new (reinterpret_cast<void *>(aligned)) Trec();
    // Room from the start, in blocks large enough that the sets of two
    // threads do not share cache lines (small objects of different threads
    // may come from one block of the collector).
    t->reads.reserve(32);
    t->writes.reserve(32);
    t->undo.reserve(32);
  }
  t->reads.clear();
  t->writes.clear();
  t->undo.clear();
  t->branches = 0;
  t->next_check = 64;
  return t;
}

rt_word tx_read(Trec *t, TVar *tv) {
  if (WriteEntry *w = t->find_write(tv)) return w->value;
  uint64_t version;
  rt_word val = read_committed(tv, &version);
  t->reads.push_back({tv, version});
  if (t->reads.size() >= t->next_check) {
    t->check();
    t->next_check *= 2;
  }
  return val;
}

void tx_write(Trec *t, TVar *tv, rt_word value) {
  if (WriteEntry *w = t->find_write(tv)) {
    if (t->branches) t->undo.push_back({static_cast<size_t>(w - t->writes.data()), w->value, false});
    w->value = value;
    return;
  }
  t->writes.push_back({tv, value});
  if (t->branches) t->undo.push_back({t->writes.size() - 1, 0, true});
}

// Undo-log marks delimit branches: rolling back to a mark restores the
// write set as it was when the branch began.
void rollback_to(Trec *t, size_t mark) {
  while (t->undo.size() > mark) {
    UndoEntry u = t->undo.back();
    t->undo.pop_back();
    if (u.created)
      t->writes.pop_back();
    else
      t->writes[u.index].value = u.old;
  }
}

// An open branch of catchRetry# or catchKyrn#: its writes can be undone.
struct Branch {
  Trec *t;
  size_t mark;
  explicit Branch(Trec *tr) : t(tr), mark(tr->undo.size()) { t->branches++; }
  ~Branch() { t->branches--; }
  void rollback() { rollback_to(t, mark); }
};

bool commit(Trec *t) {
  if (t->writes.empty()) return t->valid();
  std::vector<TVar *> order;
  order.reserve(t->writes.size());
  for (const WriteEntry &w : t->writes) order.push_back(w.tv);
  std::sort(order.begin(), order.end());
  size_t held = 0;
  for (; held < order.size(); held++) {
    TVar *tv = order[held];
    uint64_t v = tv->version.load(std::memory_order_acquire);
    if (locked(v) || !tv->version.compare_exchange_strong(v, v | 1, std::memory_order_acquire)) break;
  }
  // Unlocking restores the version, or bumps it past the locked value.
  auto release = [&](size_t n, bool published) {
    for (size_t k = 0; k < n; k++) {
      TVar *tv = order[k];
      uint64_t v = tv->version.load(std::memory_order_relaxed);
      tv->version.store(published ? v + 1 : v & ~uint64_t{1}, std::memory_order_seq_cst);
    }
  };
  if (held < order.size()) {
    release(held, false);
    return false;
  }
  for (const ReadEntry &r : t->reads) {
    uint64_t v = r.tv->version.load(std::memory_order_acquire);
    bool mine = std::binary_search(order.begin(), order.end(), r.tv);
    if ((mine ? v & ~uint64_t{1} : v) != r.version) {
      release(held, false);
      return false;
    }
  }
  for (const WriteEntry &w : t->writes) __atomic_store_n(&w.tv->value, w.value, __ATOMIC_RELEASE);
  release(held, true);
  for (TVar *tv : order) wake_waiters(tv);
  return true;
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
  // Registered first, checked second: a commit after the check wakes us.
  if (t->valid()) rt::block(R, RT_THREAD_BLOCKED_STM, w, {withdraw_from, &seen});
  for (TVar *tv : seen) remove_waiter(tv, &w);
}

rt_word run_action(rt_regs *R, rt_word action) {
  rt_word token = 0;
  return rt_apply(R, action, 1, &token);
}

}  // namespace

extern "C" {

RT_ENTRY(rt_newTVar) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  // A variable gets a cache line of its own (the collector lays 64-byte
  // objects out on 64-byte boundaries; the request leaves room for the byte
  // it adds to each object, which falls in the padding), so that committers
  // of neighbouring variables do not contend for one line.  The request is
  // a byte short of an rt_tvar_obj, so the object is written as a plain
  // header and payload.
  auto *o = static_cast<rt_obj *>(GC_MALLOC(sizeof(rt_tvar_obj) - 1));
  R->alloc_bytes += sizeof(rt_tvar_obj);
  o->info = RT_DESC(rt_tvar_info);
  o->ccs = rt::ccs(R);
  o->p[offsetof(rt_tvar_obj, value) / sizeof(rt_word) - RT_HDR_WORDS] = self;  // stored unevaluated
  return rt_ref(o, 0);
}

RT_ENTRY(rt_readTVarIO) {
  (void)R, (void)a0, (void)a1, (void)a2, (void)a3;
  uint64_t version;
  return read_committed(tvar_of(self), &version);
}

RT_ENTRY(rt_readTVar) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return tx_read(trec_of(R), tvar_of(self));
}

RT_ENTRY(rt_writeTVar) {
  (void)a1, (void)a2, (void)a3;
  tx_write(trec_of(R), tvar_of(self), a0);
  return 0;
}

RT_ENTRY(rt_retry) {
  (void)R, (void)self, (void)a0, (void)a1, (void)a2, (void)a3;
  throw rt::StmRetry{};
}

RT_ENTRY(rt_atomically) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  if (R->trec) rt_raise_error(R, "atomically: nested transactions are not allowed");
  for (;;) {
    Trec &t = *fresh_trec();
    R->trec = &t;
    bool blocked = false;
    try {
      rt_word result = run_action(R, self);
      rt_word extra[RT_MAX_RETS];
      memcpy(extra, R->ret, sizeof extra);  // commit may not clobber results
      if (commit(&t)) {
        R->trec = nullptr;
        memcpy(R->ret, extra, sizeof extra);
        return result;
      }
    } catch (rt::StmRerun &) {
    } catch (rt::StmRetry &) {
      blocked = true;
    } catch (rt::Raise &e) {
      // An exception seen on an inconsistent view never escapes: run again.
      if (e.async || t.valid()) {
        R->trec = nullptr;  // the writes are dropped with the record
        throw;
      }
    } catch (...) {
      R->trec = nullptr;
      throw;
    }
    R->trec = nullptr;
    if (blocked) block_until_changed(R, &t);
  }
}

RT_ENTRY(rt_catchRetry) {
  (void)a1, (void)a2, (void)a3;
  {
    Branch b(trec_of(R));
    try {
      return run_action(R, self);
    } catch (rt::StmRetry &) {
      b.rollback();
    }
  }
  return run_action(R, a0);
}

RT_ENTRY(rt_catchKyrn) {
  (void)a1, (void)a2, (void)a3;
  rt_word exc;
  {
    Branch b(trec_of(R));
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
