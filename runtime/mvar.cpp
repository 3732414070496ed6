// One-slot mailboxes (MVar#) and I/O ports (IOPort#).
//
// A mailbox is full (value != 0) or empty.  Threads that cannot proceed
// queue on it, first come first served:
//   empty: takers and readers wait; a put hands its value to every waiting
//          reader and to the first waiting taker (the mailbox stays empty),
//          or fills the mailbox when no taker waits;
//   full:  putters wait; a take empties the mailbox and refills it at once
//          from the first waiting putter, whom it wakes.
// Every hand-over happens under the mailbox's lock, to a waiter still in
// the queue, so a value is never lost nor given twice, and a thread that
// withdraws (an asynchronous exception) either leaves before anyone served
// it or finishes its operation normally.
//
// An I/O port is a mailbox whose write never waits: it fails (0) when the
// port is full.  Its readers are not part of the check of a program whose
// every thread is blocked (ports are filled by events from outside the
// program's threads), but a collection that finds a port unreachable gives
// its forked readers the blocked-indefinitely exception: whatever fills it
// from outside must hold it (a stable pointer, a registered root).
#include "base.h"
#include "blocking.h"
#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/barrier.h"
#include "quon/rt/mvar.h"
#include "quon/rt/threads.h"

namespace {

using rt::Locked;
using rt::Waiter;

enum { TAKE = 1, READ, PUT };

// rt_mvar_obj with the runtime's own types.
struct MVar {
  rt_word info;
  rt_word ccs;
  rt_word value;  // 0 when empty
  Waiter *head, *tail;
  rt::SpinLock lock;
};
static_assert(offsetof(MVar, value) == offsetof(rt_mvar_obj, value));
static_assert(offsetof(MVar, head) == offsetof(rt_mvar_obj, head));
static_assert(offsetof(MVar, lock) == offsetof(rt_mvar_obj, lock));
static_assert(sizeof(MVar) == sizeof(rt_mvar_obj));
constexpr uint32_t kMVarWords = sizeof(rt_mvar_obj) / sizeof(rt_word);

}  // namespace

// The value is the one reference; the queue ends and the lock are words.
extern "C" const rt_info rt_mvar_info = {nullptr, "quon-rt:Rt.MVar#", nullptr, 1,
                                         kMVarWords - RT_HDR_WORDS - 1, RT_MVAR, 0, 0, 0, 0};
extern "C" const rt_info rt_ioport_info = {nullptr, "quon-rt:Rt.IOPort#", nullptr, 1,
                                           kMVarWords - RT_HDR_WORDS - 1, RT_IOPORT, 0, 0, 0, 0};

namespace {

// The mailbox (or port) that an entry is given, after one compare of its
// descriptor word: anything else is refused with an error exception naming
// the entry, where it would hang or corrupt memory (a constructor's first
// field read as a full mailbox's value).
MVar *mvar_of(rt_regs *R, rt_word r, const char *call) {
  if (RT_UNLIKELY(rt_obj_of(r)->info != RT_DESC(rt_mvar_info))) rt::refuse_kind(R, call, "an MVar#", r);
  return reinterpret_cast<MVar *>(r);
}
MVar *port_of(rt_regs *R, rt_word r, const char *call) {
  if (RT_UNLIKELY(rt_obj_of(r)->info != RT_DESC(rt_ioport_info))) rt::refuse_kind(R, call, "an IOPort#", r);
  return reinterpret_cast<MVar *>(r);
}

rt_word new_box(rt_regs *R, const rt_info *info) {
  auto *m = reinterpret_cast<MVar *>(rt::alloc_cleared(R, kMVarWords));
  m->info = reinterpret_cast<rt_word>(info + 1);
  m->ccs = rt::ccs(R);
  return reinterpret_cast<rt_word>(m);
}

void enqueue(MVar *m, Waiter *w) {
  w->next = nullptr;
  w->prev = m->tail;
  if (m->tail) m->tail->next = w; else m->head = w;
  m->tail = w;
}

void unlink(MVar *m, Waiter *w) {
  if (w->prev) w->prev->next = w->next; else m->head = w->next;
  if (w->next) w->next->prev = w->prev; else m->tail = w->prev;
}

bool withdraw(void *ctx, Waiter *w) {
  auto *m = static_cast<MVar *>(ctx);
  Locked g(m->lock);
  if (w->done.load()) return false;
  unlink(m, w);
  return true;
}

// The mailbox is empty: gives x to the waiting readers and to the first
// waiting taker.  False when no taker took it.
bool hand_over(MVar *m, rt_word x) {
  for (Waiter *w = m->head; w;) {
    Waiter *next = w->next;
    unlink(m, w);
    w->value = x;
    bool taker = w->kind == TAKE;
    rt::wake(w);
    if (taker) return true;
    w = next;
  }
  return false;
}

// Fills the mailbox, which may be old: the store is remembered.
void fill(rt_regs *R, MVar *m, rt_word x) {
  __atomic_store_n(&m->value, x, __ATOMIC_RELAXED);  // markers may read it meanwhile
  rt_remember(R, reinterpret_cast<rt_obj *>(m));
}

// The mailbox was just emptied: refills it from the first waiting putter.
void refill(rt_regs *R, MVar *m) {
  if (Waiter *w = m->head) {
    unlink(m, w);
    fill(R, m, w->value);
    rt::wake(w);
  }
}

// Waits, queued as `kind`, until served: true, and *x is what was handed
// over.  False when the wait was withdrawn without an exception to raise:
// the operation starts again.
bool wait_in(rt_regs *R, MVar *m, uint32_t kind, rt_word *x, uint32_t why) {
  Waiter w;
  w.tso = R->tso;
  w.kind = kind;
  w.value = *x;
  rt_word target = reinterpret_cast<rt_word>(m);  // only who reaches m can serve us
  w.on = &target;
  w.non = 1;
  enqueue(m, &w);
  m->lock.unlock();
  if (rt::block(R, why, w, {withdraw, m}) != rt::Wait::served) return false;
  *x = w.value;
  return true;
}

rt_word take(rt_regs *R, MVar *m, uint32_t why) {
  rt::poll(R);
  for (rt_word v = 0;; v = 0) {
    m->lock.lock();
    if ((v = m->value)) {
      rt::overwrite_barrier(R, v);
      __atomic_store_n(&m->value, 0, __ATOMIC_RELAXED);
      refill(R, m);
      m->lock.unlock();
      return v;
    }
    if (wait_in(R, m, TAKE, &v, why)) return v;
  }
}

// Puts x into an empty mailbox (or hands it over); false when full.
bool try_put(rt_regs *R, MVar *m, rt_word x) {
  if (m->value) return false;
  if (!hand_over(m, x)) fill(R, m, x);
  return true;
}

}  // namespace

extern "C" {

RT_ENTRY(rt_newMVar) {
  return new_box(R, &rt_mvar_info);
}

RT_ENTRY(rt_takeMVar) {
  return take(R, mvar_of(R, self, "takeMVar#"), RT_THREAD_BLOCKED_MVAR);
}

RT_ENTRY(rt_readMVar) {
  MVar *m = mvar_of(R, self, "readMVar#");
  rt::poll(R);
  for (rt_word v = 0;; v = 0) {
    m->lock.lock();
    if ((v = m->value)) {
      m->lock.unlock();
      return v;
    }
    if (wait_in(R, m, READ, &v, RT_THREAD_BLOCKED_MVAR)) return v;
  }
}

RT_ENTRY(rt_putMVar) {
  MVar *m = mvar_of(R, self, "putMVar#");
  rt::poll(R);
  for (;;) {
    m->lock.lock();
    if (try_put(R, m, a0)) {
      m->lock.unlock();
      return 0;
    }
    rt_word x = a0;
    if (wait_in(R, m, PUT, &x, RT_THREAD_BLOCKED_MVAR)) return 0;
  }
}

RT_ENTRY(rt_tryTakeMVar) {
  MVar *m = mvar_of(R, self, "tryTakeMVar#");
  Locked g(m->lock);
  rt_word v = m->value;
  R->ret[1] = v;
  if (!v) return 0;
  rt::overwrite_barrier(R, v);
  __atomic_store_n(&m->value, 0, __ATOMIC_RELAXED);
  refill(R, m);
  return 1;
}

RT_ENTRY(rt_tryPutMVar) {
  MVar *m = mvar_of(R, self, "tryPutMVar#");
  Locked g(m->lock);
  return try_put(R, m, a0);
}

RT_ENTRY(rt_tryReadMVar) {
  MVar *m = mvar_of(R, self, "tryReadMVar#");
  Locked g(m->lock);
  R->ret[1] = m->value;
  return m->value != 0;
}

RT_ENTRY(rt_isEmptyMVar) {
  MVar *m = mvar_of(R, self, "isEmptyMVar#");
  Locked g(m->lock);
  return m->value == 0;
}

RT_ENTRY(rt_newIOPort) {
  return new_box(R, &rt_ioport_info);
}

RT_ENTRY(rt_readIOPort) {
  return take(R, port_of(R, self, "readIOPort#"), RT_THREAD_BLOCKED_IOPORT);
}

RT_ENTRY(rt_writeIOPort) {
  MVar *m = port_of(R, self, "writeIOPort#");
  Locked g(m->lock);
  return try_put(R, m, a0);
}

}  // extern "C"
