// Evaluation, update of suspended computations and generic application.
// The state machine of suspended computations is drawn in quon/rt/eval.h.
#include "base.h"
#include "blocking.h"
#include "evaluation.h"
#include "internal.h"
#include "stack.h"
#include "thread.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/barrier.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "layout.h"
#include "roots.h"
#include "quon/rt/threads.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define EVAL_ASAN 1
#endif
#endif
#ifndef EVAL_ASAN
#define EVAL_ASAN 0
#endif

namespace {

// Threads waiting for a computation claimed by another thread queue on one
// of these stripes, chosen by the object's address, and block there
// (interruptibly: an asynchronous exception takes them out of the queue).
// `waiters` lets the owner skip the lock when nobody waits; both sides use
// sequentially consistent operations on the state word and on `waiters`, so at least
// one of them sees the other and no wake-up is lost.  The owner wakes every
// waiter of the stripe; each looks at its object again.
struct alignas(64) Stripe {
  rt::SpinLock lock;
  rt::Waiter *head;
  std::atomic<int> waiters;
};
Stripe stripes[256];

Stripe &stripe_of(const rt_obj *o) {
  auto a = reinterpret_cast<uintptr_t>(o);
  return stripes[(a >> 4) % 256];
}

void unlink(Stripe &s, rt::Waiter *w) {
  if (w->prev) w->prev->next = w->next; else s.head = w->next;
  if (w->next) w->next->prev = w->prev;
  s.waiters.fetch_sub(1);
}

void wake(rt_obj *o) {
  Stripe &s = stripe_of(o);
  if (s.waiters.load() > 0) {
    rt::Locked g(s.lock);
    for (rt::Waiter *w = s.head; w;) {
      rt::Waiter *next = w->next;
      unlink(s, w);
      rt::wake(w);
      w = next;
    }
  }
}

bool withdraw(void *ctx, rt::Waiter *w) {
  auto *s = static_cast<Stripe *>(ctx);
  rt::Locked g(s->lock);
  if (w->done.load()) return false;
  unlink(*s, w);
  return true;
}

// The state word of a suspended computation, which an update turns into
// the value (or exception) word of the indirection it becomes.
std::atomic<rt_word> &state_of(rt_obj *o) {
  static_assert(offsetof(rt_thunk_obj, state) == offsetof(rt_ind_obj, value));
  return rt::atom(reinterpret_cast<rt_thunk_obj *>(o)->state);
}

// Whether waiting for `mine`, which `claim` holds, would close a cycle of
// threads each waiting for a computation the next one has claimed.  The
// chain runs from the claimer through what it awaits to that computation's
// claimer, and so on; it ends at a thread that waits for nothing of the kind
// or at a computation no longer claimed.  Each waiter publishes what it
// awaits before it walks the chain, with sequentially consistent accesses on
// both sides, so of the threads that close a cycle the last one to arrive
// sees it.  The chain is read one edge at a time while the other threads
// move on, so a cycle found is read again: it is real only if every edge,
// this thread's own included, still holds, since a thread on a real cycle
// can never leave its wait.
bool closes_cycle(const rt_tso *me, rt_obj *mine, rt_word claim) {
  struct Hop {
    const rt_tso *t;
    rt_obj *next;
    rt_word claim;
  };
  constexpr unsigned kMaxHops = 64;  // a longer chain is not followed
  Hop hops[kMaxHops];
  unsigned n = 0;
  for (rt_word c = claim;;) {
    const auto *t = reinterpret_cast<const rt_tso *>(c);
    if (t == me) break;
    if (n == kMaxHops) return false;
    rt_obj *next = t->awaits.load();
    if (!next) return false;
    c = rt::atom(next->p[0]).load();
    if (c == 0 || rt_tag_bits(c)) return false;
    hops[n++] = {t, next, c};
  }
  for (unsigned k = 0; k < n; k++)
    if (hops[k].t->awaits.load() != hops[k].next || rt::atom(hops[k].next->p[0]).load() != hops[k].claim)
      return false;
  return rt::atom(mine->p[0]).load() == claim;
}

// Clears what a thread awaits when its wait ends, however it ends.
// The thread object may be old: the store is remembered.
struct Awaiting {
  rt_tso *t;
  Awaiting(rt_regs *R, rt_obj *o) : t(R->tso) {
    t->awaits.store(o);
    rt_remember(R, reinterpret_cast<rt_obj *>(t));
  }
  ~Awaiting() { t->awaits.store(nullptr); }
};

// Out of line, as everything evaluation does besides its fast path: the
// chain buffer of closes_cycle, inlined into eval_suspended, would sit
// unwritten in every evaluation's frame, and the collector reads frames
// conservatively, so stale references in it would stay alive.
[[gnu::noinline, gnu::cold]] void wait_while_claimed(rt_regs *R, rt_obj *o, rt_word claim) {
  // What this thread evaluates is claimed before it publishes what it
  // awaits: the chains other threads follow run through claims.
  rt::claim_evaluations(R);
  Awaiting awaiting(R, o);
  // Threads waiting on each other in a cycle get the loop exception, as a
  // thread demanding its own computation does: the exception poisons the
  // computations this thread has claimed, which wakes the next thread of
  // the cycle with the same exception.
  if (closes_cycle(R->tso, o, claim)) rt::raise(R, RT_EXC(rt_exc_loop), false);
  Stripe &s = stripe_of(o);
  rt::Waiter w;
  w.tso = R->tso;
  {
    rt::Locked g(s.lock);
    w.next = s.head;
    if (s.head) s.head->prev = &w;
    s.head = &w;
    s.waiters.fetch_add(1);
  }
  if (state_of(o).load() != claim) {
    withdraw(&s, &w);  // served or not, look again
    return;
  }
  rt::block(R, RT_THREAD_BLOCKED_BLACKHOLE, w, {withdraw, &s});
}

// The value or exception of an updated object (the state word is stored
// before the descriptor, so it is there already).
rt_word published(rt_obj *o) {
  rt_word v;
  while (rt_tag_bits(v = state_of(o).load(std::memory_order_acquire)) == 0)
    __builtin_ia32_pause();
  return v;
}

// Whether the outcome v, found in the state word of o, is an exception: the
// descriptor says so once it is stored, a few instructions after the state
// word; over that instant it is still the computation's own.
bool raises(rt_obj *o) {
  for (unsigned n = 0;; n++) {
    const unsigned kind = rt_info_now(rt_ref(o, 0))->kind;
    if (kind != RT_THUNK && kind != RT_CAF) return kind == RT_RAISING;
    if (n < 64) __builtin_ia32_pause();
    else sched_yield();  // the storing thread was descheduled in between
  }
}

// The last step of every update, once the outcome is in the state word:
// the descriptor it now has (rt_ind_info or rt_raising_info).  The
// computation may be old and the outcome young, and no collection need
// have seen the computation on a stack since it became old: the store is
// remembered (rt_remember).  While marking is open, the free variables,
// which the new descriptor drops from what the collector reads, are
// recorded first (rt_record_free_vars).  A computation known to lie in the
// small-object space (`small`: one this thread entered unclaimed, having
// made it there) is remembered only when its map byte says it is old.
inline void updated(rt_regs *R, rt_obj *o, const rt_info &now, bool small = false) {
  const bool marking = __atomic_load_n(&nonmoving_write_barrier_enabled, __ATOMIC_RELAXED) != 0;
  if (RT_UNLIKELY(marking)) rt_record_free_vars(R, o);
  rt::atom(o->info).store(RT_DESC(now), std::memory_order_release);
  if (small && !marking) rt_remember_small_closed(R, o);
  else rt_remember(R, o);
}

// An unclaimed evaluation's update: finding 0 in the state word, it stores
// the value there, then the descriptor.  A read and a plain store, not one
// atomic step: another thread's claim (or, had this thread been held up
// between the two for a whole evaluation, its outcome) that lands in
// between is overwritten, the one race of the state machine in
// quon/rt/eval.h.  Returns false, storing nothing, when it finds anything
// but 0 (in `seen`).
inline bool store_unclaimed(rt_regs *R, rt_obj *o, rt_word &seen, rt_word v, bool small = false) {
  std::atomic<rt_word> &state = state_of(o);
  seen = state.load(std::memory_order_relaxed);
  if (seen != 0) return false;
  state.store(v, std::memory_order_release);
  updated(R, o, rt_ind_info, small);
  return true;
}

// Whether the calling thread allocated o itself, in its allocation buffer
// since that buffer was noted (rt_note_buffer) and no collection has begun
// since: nobody else can have been evaluating it for long.
inline bool made_here(rt_regs *R, const rt_obj *o) {
  const auto a = reinterpret_cast<rt_word>(o);
  return a >= ~R->made_lo && a < R->hp && R->hp_lim == ~R->made_lim &&
         R->made_epoch == rt::rt_heap_gc_phase.load(std::memory_order_relaxed);
}

// An evaluation's claim given up: anything but a language exception, or an
// asynchronous one, unwinds it.  The work is abandoned, not poisoned.
void give_up(rt_regs *R, rt_obj *o, uint32_t how) {
  if ((how & rt::kHow) != rt::kClaimed) return;
  rt_word mine = reinterpret_cast<rt_word>(R->tso);
  state_of(o).compare_exchange_strong(mine, 0);
  wake(o);
}

rt_word eval_suspended(rt_regs *R, rt_obj *o, const rt_info *i);

// The one place where a suspended computation takes its outcome (value, or
// exception when `raised`), given by an evaluation of it (`how`); returns
// the value the computation has, or raises the exception it has, which
// another thread's evaluation may have given first.  See the transitions
// in quon/rt/eval.h.
[[gnu::noinline]] rt_word settle_slow(rt_regs *R, rt_obj *o, uint32_t how, rt_word v, bool raised) {
  const rt_word me = reinterpret_cast<rt_word>(R->tso);
  std::atomic<rt_word> &state = state_of(o);
  bool held = (how & rt::kHow) == rt::kClaimed;
  for (;;) {
    rt_word st = state.load(std::memory_order_acquire);
    if (st == 0 && !raised) {  // never claimed, or a claim given up since
      if (!store_unclaimed(R, o, st, v)) continue;
      return v;
    }
    if (st == 0) {  // an exception is stored only under a claim
      if (!state.compare_exchange_strong(st, me)) continue;
      held = true;
    } else if (st == me) {
      held = true;  // claimed here, or inside by this thread
    } else if (rt_tag_bits(st)) {
      if (held) wake(o);  // an unclaimed store landed over the claim
      if (raises(o)) rt::raise(R, st, false);
      return st;
    } else if (!raised && !held) {
      // Another thread claimed it while this one ran it unclaimed: this
      // value goes over the claim (whose compare-and-swap then fails, and
      // that thread takes this value), and the claim's waiters go on.
      if (!state.compare_exchange_strong(st, v)) continue;
      updated(R, o, rt_ind_info);
      wake(o);
      return v;
    } else {
      wait_while_claimed(R, o, st);  // another thread's claim: its outcome
      continue;
    }
    // The state word first, then the descriptor: an unclaimed store that
    // lands over the claim makes this compare-and-swap fail, and the
    // descriptor is then that store's to give (never raising over a value).
    rt_word mine = me;
    if (!state.compare_exchange_strong(mine, v)) continue;
    updated(R, o, raised ? rt_raising_info : rt_ind_info);
    wake(o);
    if (raised) rt::raise(R, v, false);
    return v;
  }
}

// The fast path: an unclaimed evaluation (of a computation this thread
// made in its buffer, so in the small-object space) finding 0.
inline rt_word settle(rt_regs *R, rt_obj *o, uint32_t how, rt_word v) {
  rt_word seen;
  if (RT_LIKELY(how == rt::kUnclaimed && store_unclaimed(R, o, seen, v, true))) return v;
  return settle_slow(R, o, how, v, false);
}

// Runs the code of o (descriptor i), recording the evaluation on this
// thread's chain while it runs.  The record is this frame's only local
// (five whole words, as many as alignment leaves room for beside the saved
// registers): the frame stays live for as long as the computation runs, and
// the collector reads it whole, so no word of it may keep what an earlier
// call left there (the heap test of walked lists catches one that does).
// Out of line (its frame is the one clear_below_stack clears), and without
// AddressSanitizer's redzones around the record: one such frame per level
// of a deep evaluation.  Uninstrumented, it clears the poison an earlier
// instrumented frame left where the record lies, which other code reads.
// An entry, so that evaluation's fast path (rt_ap_0_fast) jumps into it:
// self the computation, a0 its descriptor, a1 how it is entered.
__attribute__((noinline, no_sanitize("address"))) RT_ENTRY(evaluate) {
  rt_obj *const o = rt_obj_of(self);
  const auto *const i = reinterpret_cast<const rt_info *>(a0);
  const auto how = static_cast<uint32_t>(a1);
  rt::Evaluation e{static_cast<rt::Evaluation *>(R->evaluating), o, i, how, R->mask};
#if EVAL_ASAN
  __asan_unpoison_memory_region(&e, sizeof e);
#endif
  R->evaluating = &e;
  rt_word v;
  try {
    v = i->entry(R, rt_ref(o, 0), 0, 0, 0, 0);
    v = rt_eval(R, v);
  } catch (rt::Raise &x) {
    R->evaluating = e.outer;
    if (x.async) {
      give_up(R, o, e.how);
      throw;
    }
    v = x.exc;  // raised again from settle_slow, once out of this handler
    R->in_flight = 0;
    goto raised;
  } catch (rt::Abandon &a) {
    R->evaluating = e.outer;
    give_up(R, o, e.how);
    if (a.to != &e) throw;
    R->mask = static_cast<uint32_t>(e.mask);  // native code masking on its own may not have
    goto again;
  } catch (...) {
    // Not a language exception (a transaction being re-run, a thread being
    // torn down): the work is abandoned, as for an asynchronous exception.
    R->evaluating = e.outer;
    give_up(R, o, e.how);
    throw;
  }
  R->evaluating = e.outer;
  return settle(R, o, e.how, v);
raised:
  return settle_slow(R, o, e.how, v, true);
again:
  // noDuplicate# found another thread evaluating o, or done with it: its
  // outcome, as any other demand would have it.
  return eval_suspended(R, o, i);
}

rt_word evaluate_as(rt_regs *R, rt_obj *o, const rt_info *i, uint32_t how) {
  return evaluate(R, rt_ref(o, 0), reinterpret_cast<rt_word>(i), how, 0, 0);
}

// Whether this thread may enter o (descriptor i, neither repeatable nor
// run once) unclaimed, finding it unevaluated: it made o itself.
inline bool enter_unclaimed(rt_regs *R, rt_obj *o, const rt_info *i) {
  return !(i->flags & RT_F_ONCE) && made_here(R, o) && state_of(o).load(std::memory_order_acquire) == 0;
}

// The evaluation of a suspended computation, continued on a fresh segment.
rt_word eval_deeper(rt_regs *R, void *o) {
  auto *obj = static_cast<rt_obj *>(o);
  return eval_suspended(R, obj, rt_info_of(obj));
}

// The frames of an evaluation (evaluate's, then the code's) are made just
// below the caller's stack pointer, and stay live while the computation
// runs.  A slot of them that nothing writes on the way (alignment, a spill
// only an exception path uses, a local the code never sets) keeps what an
// earlier call left there, and the collector reads it as a reference for
// as long as the computation runs: one cell of a list walked long ago
// keeps the whole walk since.  So the 192 bytes below, evaluate's frame
// and the top of the code's, are cleared first (nothing below the stack
// pointer is anyone's; the stack limit has left room); the heap test of
// walked lists fails with 128 (it failed with 64 when eval_suspended's
// frame lay between this and evaluate's).
inline void clear_below_stack() {
  __asm__ volatile(
      "pxor %%xmm0, %%xmm0\n\t"
      ".irp off, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192\n\t"
      "movups %%xmm0, -\\off(%%rsp)\n\t"
      ".endr"
      :
      :
      : "xmm0", "memory");
}

rt_word eval_suspended(rt_regs *R, rt_obj *o, const rt_info *i) {
  const rt_word me = reinterpret_cast<rt_word>(R->tso);
  for (;;) {
    rt_word st = state_of(o).load(std::memory_order_acquire);
    if (st == 0) {
      rt::poll(R);
      if (rt::stack_low(R)) return rt::deeper(R, eval_deeper, o);
      if (i->flags & RT_F_REPEATABLE) return i->entry(R, rt_ref(o, 0), 0, 0, 0, 0);
      clear_below_stack();
      if (!(i->flags & RT_F_ONCE) && made_here(R, o)) return evaluate_as(R, o, i, rt::kUnclaimed);
      bool mine = i->kind == RT_CAF
                      ? newCAF(R, o) != nullptr
                      : state_of(o).compare_exchange_strong(st, me);
      if (mine) return evaluate_as(R, o, i, rt::kClaimed);
      continue;
    }
    if (rt_tag_bits(st)) {  // updated, or being updated
      if (raises(o)) rt::raise(R, st, false);
      return st;
    }
    if (st == me) rt::raise(R, RT_EXC(rt_exc_loop), false);
    wait_while_claimed(R, o, st);
  }
}

// Everything evaluated by an evaluation that another thread gave its
// outcome while it still runs (a duplicate, quon/rt/eval.h) is read by its
// code from the object's dead words: at each collection they are kept, as
// the computation's free variables still, for as long as it runs.
struct Keep {
  rt::Visit visit;
  void *vctx;
};
void keep_free_vars(rt::Evaluation *e, void *ctx) {
  if (rt_info_now(rt_ref(e->obj, 0)) == e->info) return;  // the collector reads them itself
  auto *k = static_cast<Keep *>(ctx);
  const rt_word *w = reinterpret_cast<const rt_word *>(e->obj);
  const size_t n = rt::object_words(e->obj, e->info);
  for (size_t j = rt::kWords(sizeof(rt_thunk_obj)); j < n; j++)
    k->visit(k->vctx, __atomic_load_n(w + j, __ATOMIC_RELAXED));
}
const bool hooks = [] {
  rt::add_root_scanner({[](void *, rt::Visit visit, void *vctx) {
                          Keep k{visit, vctx};
                          rt::for_each_thread_evaluation(keep_free_vars, &k);
                          rt::for_each_suspended_evaluation(keep_free_vars, &k);
                        },
                        nullptr});
  return true;
}();

unsigned pap_arity(const rt_obj *o) {
  auto *pap = reinterpret_cast<const rt_pap_obj *>(o);
  return rt_info_ref(pap->fun)->arity - static_cast<unsigned>(pap->nargs);
}

// Evaluation of an untagged reference to anything but a constructor, a
// function or an indirection.
[[gnu::noinline]] RT_ENTRY(eval_other) {
  rt_obj *o = rt_obj_of(self);
  const rt_info *i =
      reinterpret_cast<const rt_info *>(rt::atom(o->info).load(std::memory_order_acquire)) - 1;
  switch (i->kind) {
    case RT_CON:
    case RT_FUN:
      return self | i->ptag;
    case RT_PAP:
      return self | RT_FUN_PTAG(pap_arity(o));
    case RT_IND:
      return rt_eval(R, published(o));
    case RT_RAISING:
      rt::raise(R, published(o), false);
    case RT_THUNK:
    case RT_CAF:
      return eval_suspended(R, o, i);
    case RT_BCO:
      rt::refuse_bco(R);
    default:  // unlifted objects are always evaluated
      return self;
  }
}

}  // namespace

extern "C" {

void rt_record_free_vars(rt_regs *R, rt_obj *o) {
  const rt_info *i = rt_info_now(rt_ref(o, 0));
  if (i->kind == RT_IND || i->kind == RT_RAISING) return;  // another update recorded them
  const size_t n = rt::object_words(o, i) - rt::kWords(sizeof(rt_thunk_obj));
  rt::overwrite_barrier(R, reinterpret_cast<rt_thunk_obj *>(o)->fv, n);
}

void *newCAF(rt_regs *R, rt_obj *caf) {
  rt_word expected = 0;
  if (state_of(caf).compare_exchange_strong(expected, reinterpret_cast<rt_word>(R->tso))) {
    rt::note_claimed_caf(caf);  // its value will be reachable from nothing else
    return caf;
  }
  return nullptr;
}

// Every evaluation of this thread must be its own alone from here on (the
// code after it has effects that must not repeat): unclaimed ones are
// claimed, and if another thread claims one or has given it its outcome,
// this thread's work on it is abandoned, from the outermost such evaluation
// in, and that evaluation takes the other thread's outcome.  Evaluations
// found this thread's own stay so (only their claimant turns a claim into
// an outcome), and the next call stops at them.
RT_ENTRY(rt_noDuplicate) {
  rt::claim_evaluations(R);
  const rt_word me = reinterpret_cast<rt_word>(R->tso);
  rt::Evaluation *dup = nullptr, *e = static_cast<rt::Evaluation *>(R->evaluating);
  for (; e && !(e->how & rt::kOwned); e = e->outer) {
    rt_word st = state_of(e->obj).load();
    if (st == 0 && state_of(e->obj).compare_exchange_strong(st, me)) {
      e->how = rt::kClaimed | rt::kWalked;
      st = me;
    }
    if (st != me) dup = e;
  }
  if (dup) throw rt::Abandon{dup};
  for (e = static_cast<rt::Evaluation *>(R->evaluating); e && !(e->how & rt::kOwned); e = e->outer)
    e->how |= rt::kOwned;
  return 0;
}

// The shape (rt_info_shape) of a repeatable computation's descriptor: a
// suspended computation with no tag, no arity and RT_F_REPEATABLE alone.
constexpr uint32_t kRepeatableShape = uint32_t{RT_THUNK} | uint32_t{RT_F_REPEATABLE} << 24;

RT_ENTRY(rt_ap_0_fast) {
  rt_word r = self;
  for (;;) {
    if (rt_tag_bits(r)) return r;
    rt_obj *o = rt_obj_of(r);
    const rt_info *i =
        reinterpret_cast<const rt_info *>(rt::atom(o->info).load(std::memory_order_acquire)) - 1;
    // A repeatable computation (the rest of an unpacked string, demanded
    // once per character of a walk) first, in one compare: its code is
    // entered like a function's, with nothing spent on the slots a0..a3.
    if (rt_info_shape(i) == kRepeatableShape && rt_nothing_due(R))
      [[clang::musttail]] return i->entry(R, r, rt_no_arg(), rt_no_arg(), rt_no_arg(), rt_no_arg());
    switch (i->kind) {
      case RT_CON:
      case RT_FUN:
        return r | i->ptag;
      case RT_IND:
        r = published(o);
        continue;
      case RT_THUNK:
        // Once the safe point finds nothing due and the stack has room
        // (else eval_suspended sees to both): a repeatable computation
        // publishes its own value, so its code is entered like a
        // function's; one this thread made itself and finds unevaluated is
        // entered unclaimed, without eval_suspended's frame.
        if (rt_nothing_due(R)) {
          if (i->flags & RT_F_REPEATABLE)
            [[clang::musttail]] return i->entry(R, r, rt_no_arg(), rt_no_arg(), rt_no_arg(), rt_no_arg());
          if (enter_unclaimed(R, o, i)) {
            clear_below_stack();
            [[clang::musttail]] return evaluate(R, r, reinterpret_cast<rt_word>(i), rt::kUnclaimed, 0, 0);
          }
        }
        [[fallthrough]];
      default:  // without a frame up to here (a0..a3, ignored, leave their
                // registers free for it): the rest needs one
        [[clang::musttail]] return eval_other(R, r, rt_no_arg(), rt_no_arg(), rt_no_arg(), rt_no_arg());
    }
  }
}

}  // extern "C"

void rt::claim_walk(rt_regs *R) {
  const rt_word me = reinterpret_cast<rt_word>(R->tso);
  for (auto *e = static_cast<Evaluation *>(R->evaluating); e && !(e->how & kWalked); e = e->outer) {
    if (e->how == kUnclaimed) {
      rt_word st = state_of(e->obj).load(std::memory_order_acquire);
      if (st == 0 && state_of(e->obj).compare_exchange_strong(st, me)) e->how = kClaimed;
      else e->how = st == me ? kAgain : kShared;
    }
    e->how |= kWalked;
  }
}

// ------------------------------------------------------------ application

namespace {

// The exact call's test (rt_exact) reads the descriptor bytes kind, ptag,
// arity and flags as one word.
static_assert(offsetof(rt_info, ptag) == offsetof(rt_info, kind) + 1 &&
                  offsetof(rt_info, arity) == offsetof(rt_info, kind) + 2 &&
                  offsetof(rt_info, flags) == offsetof(rt_info, kind) + 3,
              "kind, ptag, arity and flags are adjacent bytes");

// A partial application of fun (evaluated, descriptor fi) to the npre
// arguments that one held, then n more, in o (allocated, pap_words(npre + n)
// words).
constexpr size_t pap_words(size_t nargs) { return sizeof(rt_pap_obj) / sizeof(rt_word) + nargs; }
rt_word fill_pap(rt_regs *R, rt_obj *obj, rt_word fun, const rt_info *fi, const rt_word *pre,
                 size_t npre, const rt_word *args, size_t n) {
  auto *o = reinterpret_cast<rt_pap_obj *>(obj);
  o->info = RT_DESC(rt_pap_info);
  o->ccs = rt::ccs(R);
  o->fun = fun;
  o->nargs = npre + n;
  for (size_t k = 0; k < npre; k++) o->arg[k] = pre[k];
  for (size_t k = 0; k < n; k++) o->arg[npre + k] = args[k];
  return rt_ref(o, RT_FUN_PTAG(fi->arity - (npre + n)));
}
rt_word make_pap(rt_regs *R, rt_word fun, const rt_info *fi, const rt_word *pre, size_t npre,
                 const rt_word *args, size_t n) {
  return fill_pap(R, rt_alloc(R, pap_words(npre + n)), fun, fi, pre, npre, args, n);
}

// Calls fun with exactly its arity of argument slots: npre held by a partial
// application, then the caller's.  State-token slots are dropped.
rt_word call_exact(rt_regs *R, rt_word fun, const rt_info *fi, const rt_word *pre, size_t npre,
                   const rt_word *args) {
  const char *kinds = (fi->flags & RT_F_TOKEN) ? fi->args : nullptr;
  if (fi->arity <= 4) {
    // Everything travels in registers: no array that the code would read
    // back right after filling it.
    rt_word w[4] = {0, 0, 0, 0};
    size_t m = 0;
    for (size_t k = 0; k < fi->arity; k++) {
      if (kinds && kinds[k] == 'v') continue;
      w[m++] = k < npre ? pre[k] : args[k - npre];
    }
    return fi->entry(R, fun, w[0], w[1], w[2], w[3]);
  }
  // args may lie in R->args itself: every slot is read before any is stored.
  rt_word w[RT_MAX_ARGS];
  size_t m = 0;
  for (size_t k = 0; k < fi->arity; k++) {
    rt_word slot = k < npre ? pre[k] : args[k - npre];
    if (!kinds || kinds[k] != 'v') w[m++] = slot;
  }
  for (size_t k = m; k < 4; k++) w[k] = 0;
  for (size_t k = 4; k < m; k++) R->args[k] = w[k];
  return fi->entry(R, fun, w[0], w[1], w[2], w[3]);
}

// Generic application of an evaluated f, once the safe point has been passed.
rt_word apply_evaluated(rt_regs *R, rt_word f, size_t n, const rt_word *args) {
  for (;;) {
    rt_obj *o = rt_obj_of(f);
    const rt_info *i = rt_info_of(o);
    rt_word fun = f;
    const rt_word *pre = nullptr;
    size_t npre = 0;
    if (i->kind == RT_PAP) {
      auto *pap = reinterpret_cast<rt_pap_obj *>(o);
      fun = pap->fun;
      npre = pap->nargs;
      pre = pap->arg;
      i = rt_info_ref(fun);
    } else if (i->kind != RT_FUN) {
      rt_raise_error(R, "application of a value that is not a function");
    }
    size_t want = i->arity - npre;
    if (n < want) return n == 0 ? f : make_pap(R, fun, i, pre, npre, args, n);
    rt_word res = call_exact(R, fun, i, pre, npre, args);
    if (n == want) return res;
    args += want;
    n -= want;
    f = rt_eval(R, res);
  }
}

// An application continued on a fresh stack segment: rt_apN's arguments,
// or rt_apply's.
struct Application {
  rt_word self, a0, a1, a2, a3;
  size_t n;
  const rt_word *args;
};
template <unsigned N>
RT_ENTRY(ap_slow);
template <unsigned N>
rt_word ap_deeper(rt_regs *R, void *p) {
  const auto *a = static_cast<const Application *>(p);
  return ap_slow<N>(R, a->self, a->a0, a->a1, a->a2, a->a3);
}

// Application of N arguments that missed the exact call of rt_apN: an
// exception to deliver, a collection to stop for, a stack running low, an
// unevaluated function, too few arguments for a function, or more than a
// function or partial application takes.
template <unsigned N>
[[gnu::noinline]] RT_ENTRY(ap_slow) {
  rt::poll(R);
  if (rt::stack_low(R)) {
    Application a = {self, a0, a1, a2, a3, 0, nullptr};
    return rt::deeper(R, ap_deeper<N>, &a);
  }
  rt_word f = rt_eval(R, self);
  const rt_info *i = rt_info_ref(f);
  if (rt_exact(i, N)) [[clang::musttail]] return i->entry(R, f, a0, a1, a2, a3);
  const rt_word a[4] = {a0, a1, a2, a3};
  return apply_evaluated(R, f, N, a);
}

// Saturating a partial application of a function of at most four arguments
// without a token: true, with the function's code and its arguments (the
// held ones first) in w, for a tail call.  Anything else goes the general
// way.  Inline in the entries, which make the tail call.
template <unsigned N>
[[gnu::always_inline]] inline bool pap_saturates(rt_pap_obj *o, rt_fn &code, rt_word (&w)[4], rt_word a0,
                                                 rt_word a1, rt_word a2) {
  const rt_info *fi = rt_info_ref(o->fun);
  // The caller's arguments follow the held ones; slots past the arity
  // carry whatever is left over, which the code does not read.
  const rt_word *p = o->arg;
  bool exact = false;
  switch (o->nargs) {
    case 1:
      exact = N <= 3 && rt_exact(fi, 1 + N);
      w[0] = p[0], w[1] = a0, w[2] = a1, w[3] = a2;
      break;
    case 2:
      exact = N <= 2 && rt_exact(fi, 2 + N);
      w[0] = p[0], w[1] = p[1], w[2] = a0, w[3] = a1;
      break;
    case 3:
      exact = N == 1 && rt_exact(fi, 4);
      w[0] = p[0], w[1] = p[1], w[2] = p[2], w[3] = a0;
      break;
  }
  code = fi->entry;
  return exact;
}

}  // namespace

static rt_word apply_deeper(rt_regs *R, void *p) {
  const auto *a = static_cast<const Application *>(p);
  return rt_apply_entry(R, a->self, a->n, a->args);
}

extern "C" rt_word rt_apply_entry(rt_regs *R, rt_word f, size_t n, const rt_word *args) {
  rt::poll(R);
  if (rt::stack_low(R)) {
    Application a = {f, 0, 0, 0, 0, n, args};
    return rt::deeper(R, apply_deeper, &a);
  }
  f = rt_eval(R, f);
  const rt_info *i = rt_info_ref(f);
  switch (n) {  // exact calls of the common small arities
    case 1:
      if (rt_exact(i, 1)) return i->entry(R, f, args[0], 0, 0, 0);
      break;
    case 2:
      if (rt_exact(i, 2)) return i->entry(R, f, args[0], args[1], 0, 0);
      break;
    case 3:
      if (rt_exact(i, 3)) return i->entry(R, f, args[0], args[1], args[2], 0);
      break;
    case 4:
      if (rt_exact(i, 4)) return i->entry(R, f, args[0], args[1], args[2], args[3]);
      break;
  }
  // An exact call with a token (an action) or of a larger arity.
  if (i->kind == RT_FUN && i->arity == n) return call_exact(R, f, i, nullptr, 0, args);
  return apply_evaluated(R, f, n, args);
}

// The exported entries.  The exact call of an evaluated function needs no
// frame: one load of the descriptor's shape, one compare, a jump into the
// code; nor does saturating a partial application, and building one takes
// none until its allocation does (applying an evaluated function of more
// than N arguments to N: without a frame while the allocation's fast path
// serves, else the general way, which takes the slow path).  Both are
// inline here, so that each costs one jump into the entry and, for a
// saturation, one into the code.  A reference without tag bits may still
// name a function; a suspended computation's shape never matches.
#define RT_AP_N(N)                                                             \
  extern "C" RT_ENTRY(rt_ap##N##_entry) {                                      \
    const rt_info *i = rt_info_now(self);                                      \
    if (RT_LIKELY(rt_nothing_due(R))) {                                        \
      if (RT_LIKELY(rt_exact(i, N))) [[clang::musttail]] return i->entry(R, self, a0, a1, a2, a3); \
      if (i->kind == RT_PAP) {                                                 \
        rt_fn code;                                                            \
        rt_word w[4];                                                          \
        if (pap_saturates<N>(rt_pap_of(self), code, w, a0, a1, a2))            \
          [[clang::musttail]] return code(R, rt_pap_of(self)->fun, w[0], w[1], w[2], w[3]); \
      } else if (i->kind == RT_FUN && i->arity > N) {                          \
        if (rt_obj *o = rt_alloc_fast(R, pap_words(N))) {                      \
          const rt_word a[4] = {a0, a1, a2, a3};                               \
          return fill_pap(R, o, self | i->ptag, i, nullptr, 0, a, N);          \
        }                                                                      \
      }                                                                        \
    }                                                                          \
    [[clang::musttail]] return ap_slow<N>(R, self, a0, a1, a2, a3);            \
  }
RT_AP_N(1)
RT_AP_N(2)
RT_AP_N(3)
RT_AP_N(4)

// Which of the first n argument slots of an application of f are not
// references, one bit each, as far as f shows it now: an evaluated function
// value or partial application lists its argument kinds; anything else, or
// an argument past the function's arity (it goes to the result), counts as
// a reference.
static rt_word non_references(rt_word f, size_t n) {
  const rt_info *i = rt_info_now(f);
  size_t held = 0;
  if (i->kind == RT_PAP) {
    held = rt_pap_of(f)->nargs;
    i = rt_info_ref(rt_pap_of(f)->fun);
  } else if (i->kind != RT_FUN) {
    return 0;
  }
  if (!i->args) return 0;
  rt_word bits = 0;
  for (size_t k = 0; k < n && k < 64 && held + k < i->arity; k++)
    if (i->args[held + k] != 'p') bits |= rt_word{1} << k;
  return bits;
}

// A suspended application (rt_ap_obj).
static RT_ENTRY(ap_thunk_entry) {
  rt_ap_obj *o = rt_ap_of(self);
  return rt_apply(R, o->fun, o->nargs, o->arg);
}

extern "C" rt_word rt_ap_thunk(rt_regs *R, rt_word f, const rt_word *args, size_t n) {
  auto *o = reinterpret_cast<rt_ap_obj *>(rt_alloc(R, sizeof(rt_ap_obj) / sizeof(rt_word) + n));
  o->info = RT_DESC(rt_ap_info);
  o->ccs = rt::ccs(R);
  o->state = 0;
  o->fun = f;
  o->nargs = n;
  o->words = non_references(f, n);
  for (size_t k = 0; k < n; k++) o->arg[k] = args[k];
  return rt_ref(o, 0);
}

extern "C" const rt_info rt_ap_info = {ap_thunk_entry, "quon-rt:Rt.Ap", nullptr, 0, 0, RT_THUNK, 0, 0, 0, 0};
extern "C" const rt_info rt_ap_once_info = {ap_thunk_entry, "quon-rt:Rt.Ap", nullptr, 0, 0, RT_THUNK, 0, 0,
                                            RT_F_ONCE, 0};
