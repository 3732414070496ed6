// Weak pointers with key/value semantics, and their finalizers.
//
// A Weak# holds a key, a value, a finalizer action and C finalizers; none
// of them is traced through the Weak# itself.  Every weak pointer that is
// alive is registered here, and the collector asks the registry:
//   roots        every registered Weak# object stays allocated;
//   ephemerons   the value and the finalizer of a weak pointer whose key is
//                marked are marked (repeated until nothing new is marked,
//                so a value that refers to its own key keeps nothing);
//   finalizing   once no more can be marked, a weak pointer whose key is
//                unmarked is condemned and its finalizer marked (it must
//                outlive this collection to run);
//   sweeping     after the collector has also kept the stacks of stuck
//                threads (internal.h), a condemned pointer dies: its
//                fields are cleared, its finalizer and its C finalizers are
//                queued.  One whose key only a stuck thread reaches is
//                spared (that thread may still use the key); one whose key
//                only finalizers reach dies all the same.
// Queued finalizers run on the finalizer thread, a runtime thread started
// with the first of them (where the system refuses it, they wait for it:
// it is tried again as finalizers are made or queued); an exception
// escaping a finalizer is dropped.
// Each runs once.  finalizeWeak# kills a weak pointer at once: its C
// finalizers run there, and its finalizer action is returned to the caller
// rather than run.  At program exit, queued finalizers that have not run
// are dropped.
//
//   states: alive (registered) -> dead (unregistered, fields cleared), by
//   a collection that found the key unreachable or by finalizeWeak#.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "base.h"
#include "internal.h"
#include "thread.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "quon/rt/weak.h"

namespace {

struct CFinalizer {
  rt_word fn, arg, has_env, env;
  CFinalizer *next;
};

// The Weak# object: no reference slot as far as the collector's layouts
// go (ptrs 0); the registry says what its fields keep.
struct Weak {
  rt_word info, ccs;
  rt_word key, value, finalizer;
  CFinalizer *cfins;
  rt_word alive;
  rt_word slot;  // index in the registry while alive
};

// The weak pointers condemned by the running collection, and whether each
// is doomed (its key was reached through finalizers only).
struct Condemned {
  Weak *w;
  bool doomed;
};
std::vector<Condemned> &condemned = *new std::vector<Condemned>;

std::mutex lock;  // guards the registry and the fields of live weak pointers
std::vector<Weak *> &registry = *new std::vector<Weak *>;

// Finalizers found dead, for the finalizer thread: pushed by the collector
// while the world is stopped (no lock: a stopped thread may hold none of
// ours but it is not worth the proof), taken whole by the thread.
struct Pending {
  rt_word action;       // a finalizer action, or 0
  CFinalizer *cfins;    // C finalizers
  Pending *next;
};
std::atomic<Pending *> pending{nullptr};
// The batch the finalizer thread has taken and not yet run: its actions are
// in malloc'd memory, which the collector reads only through this list,
// while the earlier ones run (and allocate, and collect).
std::atomic<Pending *> running{nullptr};
std::atomic<uint32_t> pending_seq{0};
pthread_once_t hooks_once = PTHREAD_ONCE_INIT;
// The finalizer thread: none yet (or the system refused it: tried again
// with the next finalizer made or queued), being started, running.
enum : int { kNoThread, kStarting, kRunning };
std::atomic<int> thread_state{kNoThread};
pthread_once_t atfork_once = PTHREAD_ONCE_INIT;

void sleep_on(std::atomic<uint32_t> *a, uint32_t v) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAIT_PRIVATE, v, nullptr, nullptr, 0);
}
void wake_all(std::atomic<uint32_t> *a) {
  syscall(SYS_futex, reinterpret_cast<uint32_t *>(a), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void unregister(Weak *w) {  // lock held
  Weak *last = registry.back();
  registry[w->slot] = last;
  last->slot = w->slot;
  registry.pop_back();
}

const rt_obj *key_object(const Weak *w) { return rt_obj_of(w->key); }
bool key_alive(const Weak *w, rt::Alive alive) {
  const rt_obj *k = key_object(w);
  return !rt::heap_object_base(k) || alive(k);  // static keys never die
}

void run_c(CFinalizer *c) {
  while (c) {
    CFinalizer *next = c->next;
    if (c->has_env)
      reinterpret_cast<void (*)(void *, void *)>(c->fn)(reinterpret_cast<void *>(c->env),
                                                        reinterpret_cast<void *>(c->arg));
    else
      reinterpret_cast<void (*)(void *)>(c->fn)(reinterpret_cast<void *>(c->arg));
    free(c);
    c = next;
  }
}

// Runs a finalizer action, dropping an exception that escapes it.  Out of
// line, so that neither the action nor what it raised outlives the run in
// the frame of finalizer_thread: that frame lasts as long as the thread,
// and every collection reads it whole while the thread sleeps (an
// exception it once caught, or any word an earlier use of the stack left
// in a slot it never writes, would keep an object alive for good).
[[gnu::noinline]] void run_action(rt_regs *R, rt_word action) {
  rt_word exc;
  rt::guard(R, [&] {
    rt_word token = 0;
    rt_apply(R, action, 1, &token);
  }, &exc);
}

void *finalizer_thread(void *) {
  rt_regs *R = rt_self();
  for (;;) {
    uint32_t seq = pending_seq.load();
    // Taken and published as running with no safe point between.
    Pending *p = pending.exchange(nullptr);
    running.store(p);
    if (!p) {
      rt::service_idle(R, true);
      {
        rt::SafeRegion safe;
        sleep_on(&pending_seq, seq);
      }
      rt::service_idle(R, false);
      continue;
    }
    while (p) {
      Pending *next = p->next;
      run_c(p->cfins);
      if (p->action) run_action(R, p->action);
      running.store(next);
      free(p);
      p = next;
    }
  }
  return nullptr;
}

void restart_finalizer_thread();

// Starts the finalizer thread unless it runs or another thread is
// starting it.  May run with the world stopped (the weak sweeper).
void start_finalizer_thread() {
  int none = kNoThread;
  if (!thread_state.compare_exchange_strong(none, kStarting)) return;
  pthread_once(&atfork_once, [] { pthread_atfork(nullptr, nullptr, restart_finalizer_thread); });
  bool started = rt::start_helper(rt::Helper::finalizer, finalizer_thread, nullptr);
  thread_state.store(started ? kRunning : kNoThread);
}
inline void want_finalizer_thread() {
  if (RT_UNLIKELY(thread_state.load(std::memory_order_relaxed) != kRunning)) start_finalizer_thread();
}

// A child made by fork has no finalizer thread: it starts one, which runs
// the batch the gone one had taken too.  (The runtime's own fork handler,
// registered first, has dropped the gone thread by then.)
void restart_finalizer_thread() {
  if (Pending *p = running.exchange(nullptr)) {
    Pending *last = p;
    while (last->next) last = last->next;
    last->next = pending.load();
    pending.store(p);
  }
  thread_state.store(kNoThread);
  start_finalizer_thread();
}

void install_hooks() {
  rt::add_root_scanner({[](void *, rt::Visit visit, void *vctx) {
                          for (Weak *w : registry) visit(vctx, rt_ref(w, 0));
                          for (Pending *list : {pending.load(), running.load()})
                            for (Pending *p = list; p; p = p->next)
                              if (p->action) visit(vctx, p->action);
                        },
                        nullptr});
  rt::add_ephemeron_scanner({[](void *, rt::Alive alive, rt::Visit visit, void *vctx) {
                               for (Weak *w : registry)
                                 if (key_alive(w, alive)) {
                                   visit(vctx, w->value);
                                   visit(vctx, w->finalizer);
                                 }
                             },
                             nullptr});
  rt::add_finalize_scanner({[](void *, rt::Alive alive, rt::Visit visit, void *vctx) {
                              condemned.clear();
                              for (Weak *w : registry) {
                                if (key_alive(w, alive)) continue;
                                condemned.push_back({w, false});
                                if (w->finalizer) visit(vctx, w->finalizer);
                              }
                            },
                            nullptr,
                            [](void *, rt::Alive alive) {
                              for (Condemned &c : condemned) c.doomed = key_alive(c.w, alive);
                            }});
  rt::add_weak_sweeper({[](void *, rt::Alive alive) {
                          bool queued = false;
                          for (const Condemned &c : condemned) {
                            Weak *w = c.w;
                            if (!c.doomed && key_alive(w, alive)) continue;  // a stuck thread's
                            unregister(w);
                            w->alive = 0;
                            w->key = w->value = 0;
                            if (w->finalizer || w->cfins) {
                              auto *p = static_cast<Pending *>(malloc(sizeof(Pending)));
                              if (!p) rt::fatal("out of memory (finalizer)");
                              *p = {w->finalizer, w->cfins, pending.load()};
                              pending.store(p);
                              queued = true;
                            }
                            w->finalizer = 0;
                            w->cfins = nullptr;
                          }
                          condemned.clear();
                          if (queued) {
                            pending_seq.fetch_add(1);
                            wake_all(&pending_seq);
                          }
                          if (pending.load()) want_finalizer_thread();  // refused before?
                        },
                        nullptr});
}

Weak *weak_of(rt_word w) { return reinterpret_cast<Weak *>(rt_obj_of(w)); }

}  // namespace

extern "C" {

const rt_info rt_weak_info = {nullptr, "quon-rt:Rt.Weak#", nullptr, 0, 6, RT_WEAK, 0, 0, 0, 0};

static rt_word make_weak(rt_regs *R, rt_word key, rt_word value, rt_word finalizer) {
  pthread_once(&hooks_once, install_hooks);
  if (finalizer) want_finalizer_thread();
  auto *w = reinterpret_cast<Weak *>(rt::alloc_cleared(R, sizeof(Weak) / sizeof(rt_word)));
  w->info = RT_DESC(rt_weak_info);
  w->ccs = rt::ccs(R);
  w->key = key;
  w->value = value;
  w->finalizer = finalizer;
  w->alive = 1;
  std::lock_guard<std::mutex> g(lock);
  w->slot = registry.size();
  registry.push_back(w);
  return rt_ref(w, 0);
}

RT_ENTRY(rt_mkWeak) { return make_weak(R, self, a0, a1); }
RT_ENTRY(rt_mkWeakNoFinalizer) { return make_weak(R, self, a0, 0); }

RT_ENTRY(rt_addCFinalizerToWeak) {
  Weak *w = weak_of(a3);
  want_finalizer_thread();
  auto *c = static_cast<CFinalizer *>(malloc(sizeof(CFinalizer)));
  if (!c) rt::fatal("out of memory (C finalizer)");
  *c = {self, a0, a1, a2, nullptr};
  std::lock_guard<std::mutex> g(lock);
  if (!w->alive) {
    free(c);
    return 0;
  }
  c->next = w->cfins;
  w->cfins = c;
  return 1;
}

RT_ENTRY(rt_deRefWeak) {
  Weak *w = weak_of(self);
  std::lock_guard<std::mutex> g(lock);
  R->ret[1] = w->alive ? w->value : 0;
  // While marking is open the value read is recorded: only the finish
  // decides whether the key lives, and the program may keep the value
  // meanwhile where no marking looks again (a new object).
  if (w->alive) rt::overwrite_barrier(R, w->value);
  return w->alive ? 1 : 0;
}

RT_ENTRY(rt_finalizeWeak) {
  Weak *w = weak_of(self);
  rt_word fin;
  CFinalizer *cfins;
  {
    std::lock_guard<std::mutex> g(lock);
    if (!w->alive) {
      R->ret[1] = 0;
      return 0;
    }
    unregister(w);
    w->alive = 0;
    fin = w->finalizer;
    cfins = w->cfins;
    rt::overwrite_barrier(R, w->key);
    rt::overwrite_barrier(R, w->value);
    rt::overwrite_barrier(R, w->finalizer);
    w->key = w->value = w->finalizer = 0;
    w->cfins = nullptr;
  }
  run_c(cfins);
  R->ret[1] = fin;
  return fin ? 1 : 0;
}

}  // extern "C"
