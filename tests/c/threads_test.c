/* Plain C programs written the ordinary way against include/quon/abi.h:
 * a main thread that waits in code of its own (joining, a barrier,
 * sleeping, a condition variable) while threads it started allocate
 * through the C interface, with no bracket around any wait; values the
 * main thread holds across its wait; values handed to a thread whose first
 * call evaluates them; threads applying functions while others collect;
 * fork() while threads run; a process under an address-space limit too
 * small for the heap, and one under a limit that leaves no room for the
 * runtime's own threads.  One mode per run (the argument), each
 * with a deadline of its own: a hang ends the run with status 124 and
 * says where.  Exit status 0 when every check holds. */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "quon/abi.h"
#include "quon/rt/heap.h"

static const char *mode = "";
static int failed;
#define CHECK(cond)                                                                     \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      failed++;                                                                         \
      fprintf(stderr, "%s: %s:%d: failed: %s\n", mode, __FILE__, __LINE__, #cond);    \
    }                                                                                   \
  } while (0)

/* Sanitizer builds run several times slower: the deepest chains and the
 * longest walks are shorter there (allocation volumes are not, so that as
 * many collections come). */
static unsigned scaled(unsigned n) { return getenv("QUON_SANITIZED") ? n / 8 : n; }

/* ThreadSanitizer keeps a stack of its own for every frame, of a fixed
 * size: a chain deep enough to need the runtime's stack segments is
 * deeper than it allows.  AddressSanitizer's allocator takes no lock
 * around fork() (see fork_mode). */
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SHALLOW_CHAINS 1
#endif
#if __has_feature(address_sanitizer)
#define ASAN_ALLOCATOR_FORK_UNSAFE 1
#endif
#endif
#ifndef ASAN_ALLOCATOR_FORK_UNSAFE
#define ASAN_ALLOCATOR_FORK_UNSAFE 0
#endif
static size_t chain_depth(void) {
#ifdef SHALLOW_CHAINS
  return 5000;
#else
  return scaled(1000000);
#endif
}

static void deadline_passed(int sig) {
  (void)sig;
  static const char head[] = "deadline passed in mode ";
  (void)!write(2, head, sizeof head - 1);
  (void)!write(2, mode, strlen(mode));
  (void)!write(2, "\n", 1);
  _exit(124);
}

static uint64_t collections(void) {
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  return s.collections;
}

/* ------------------------------------------------------------- workers */

static const char *const P = "quon-prim";

/* A list of n Ints from `from` up, built with calls of the interface. */
static rt_word int_list(int64_t from, int64_t n) {
  rt_word l = quon_nil();
  for (int64_t k = n; k-- > 0;) l = quon_cons(quon_mk_int(from + k), l);
  return l;
}

static int64_t sum(rt_word l) {
  int64_t s = 0;
  for (; quon_is_cons(l); l = quon_tail(l)) s += quon_int(quon_head(l));
  return s;
}

/* Builds and walks lists until it has allocated about `bytes`. */
static void *allocate(void *arg) {
  size_t bytes = (size_t)arg, done = 0;
  for (int64_t round = 0; done < bytes; round++) {
    const int64_t n = 10000;
    rt_word l = int_list(round, n);
    if (sum(l) != n * round + n * (n - 1) / 2) {
      fprintf(stderr, "%s: a worker's list changed under it\n", mode);
      _exit(1);
    }
    done += (size_t)n * 64;
  }
  return NULL;
}

/* Walks a lazy list of characters (a C string unpacked on demand). */
static const char *text;
static void *walk_lazy(void *arg) {
  size_t passes = (size_t)arg;
  rt_word unpack = quon_value(P, "Quon.CString", "unpackCString#");
  for (size_t p = 0; p < passes; p++) {
    rt_word addr = (rt_word)text;
    size_t n = 0;
    for (rt_word l = quon_apply(unpack, 1, &addr); quon_is_cons(l); l = quon_tail(l)) {
      if (quon_char(quon_head(l)) != 'q') break;
      n++;
    }
    if (n != strlen(text)) {
      fprintf(stderr, "%s: walked %zu characters of %zu\n", mode, n, strlen(text));
      _exit(1);
    }
  }
  return NULL;
}

/* Evaluates (((([] ++ []) ++ []) ...) ++ []), n deep: each `++` evaluates
 * its left operand first, so the native stack would need n frames. */
static void *deep_chain(void *arg) {
  size_t n = (size_t)arg;
  rt_word append = quon_value("quon-internal", "Quon.Internal.List", "++");
  rt_word nil = quon_nil(), chain = nil;
  for (size_t k = 0; k < n; k++) {
    rt_word operands[2] = {chain, nil};
    chain = quon_suspend(append, 2, operands);
  }
  if (quon_is_cons(chain)) {
    fprintf(stderr, "%s: the chain is not empty\n", mode);
    _exit(1);
  }
  return NULL;
}

static pthread_t start(void *(*fn)(void *), void *arg, size_t stack) {
  pthread_attr_t a;
  pthread_attr_init(&a);
  if (stack) pthread_attr_setstacksize(&a, stack);
  pthread_t t;
  if (pthread_create(&t, &a, fn, arg) != 0) {
    fprintf(stderr, "%s: cannot start a thread\n", mode);
    _exit(1);
  }
  pthread_attr_destroy(&a);
  return t;
}

/* --------------------------------------------------------------- modes */

/* Main joins threads that allocate. */
static void join(void) {
  uint64_t before = collections();
  pthread_t t[3];
  for (int k = 0; k < 3; k++) t[k] = start(allocate, (void *)(size_t)(400 << 20), 0);
  for (int k = 0; k < 3; k++) pthread_join(t[k], NULL);
  CHECK(collections() - before >= 5);
}

/* Main waits at a barrier that the allocating threads reach when done. */
static pthread_barrier_t barrier;
static void *allocate_then_meet(void *arg) {
  allocate(arg);
  pthread_barrier_wait(&barrier);
  return NULL;
}
static void barrier_wait(void) {
  uint64_t before = collections();
  pthread_barrier_init(&barrier, NULL, 4);
  pthread_t t[3];
  for (int k = 0; k < 3; k++) t[k] = start(allocate_then_meet, (void *)(size_t)(400 << 20), 0);
  pthread_barrier_wait(&barrier);
  for (int k = 0; k < 3; k++) pthread_join(t[k], NULL);
  pthread_barrier_destroy(&barrier);
  CHECK(collections() - before >= 5);
}

/* Main sleeps (a sleep a signal may cut short) until two threads have
 * walked lazy lists. */
static atomic_int walkers_left;
static void *walk_then_count(void *arg) {
  walk_lazy(arg);
  atomic_fetch_sub(&walkers_left, 1);
  return NULL;
}
static void sleep_wait(void) {
  size_t n = 1000000;
  char *s = malloc(n + 1);
  memset(s, 'q', n);
  s[n] = 0;
  text = s;
  uint64_t before = collections();
  atomic_store(&walkers_left, 2);
  pthread_t t[2];
  for (int k = 0; k < 2; k++) t[k] = start(walk_then_count, (void *)(size_t)scaled(24), 0);
  while (atomic_load(&walkers_left) > 0) usleep(10000);
  for (int k = 0; k < 2; k++) pthread_join(t[k], NULL);
  CHECK(collections() - before >= 5);
  free(s);
}

/* Main waits on a condition variable while a thread on a 256 KiB stack
 * evaluates a chain a million deep, and another allocates. */
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
static int finished;
static void *signal_finished(void) {
  pthread_mutex_lock(&mu);
  finished++;
  pthread_cond_signal(&cv);
  pthread_mutex_unlock(&mu);
  return NULL;
}
static void *chain_then_signal(void *arg) {
  deep_chain(arg);
  return signal_finished();
}
static void *allocate_then_signal(void *arg) {
  allocate(arg);
  return signal_finished();
}
static void condvar_wait(void) {
  uint64_t before = collections();
  pthread_t chain = start(chain_then_signal, (void *)chain_depth(), 256 << 10);
  pthread_t alloc = start(allocate_then_signal, (void *)(size_t)(400 << 20), 0);
  pthread_mutex_lock(&mu);
  while (finished < 2) pthread_cond_wait(&cv, &mu);
  pthread_mutex_unlock(&mu);
  pthread_join(chain, NULL);
  pthread_join(alloc, NULL);
  CHECK(collections() - before >= 2);
}

/* Values the main thread's last calls returned, reachable from nothing but
 * its locals, held across a wait while other threads allocate: a
 * collection every 1000 allocations, the heap checked after each.  The
 * waits: joining (whose callees spill registers into their frames),
 * yielding in a loop (a system call that leaves registers as they are),
 * and spinning in a loop without any call (the values may stay in any
 * register).  Each value is checked after the wait.  The allocating
 * threads hold their register tables (rt_self), so the main thread is the
 * only one a collection finds outside the runtime. */
static atomic_int allocators_left;
static void *allocate_holding(void *arg) {
  (void)rt_self();
  allocate(arg);
  atomic_fetch_sub(&allocators_left, 1);
  return NULL;
}

enum wait { JOIN, YIELD, SPIN };
#define HOLD_ACROSS(name, WAIT)                                                    \
  __attribute__((noinline)) static void name(int64_t n) {                          \
    pthread_t t[2];                                                                \
    atomic_store(&allocators_left, 2);                                             \
    for (int k = 0; k < 2; k++)                                                    \
      t[k] = start(allocate_holding, (void *)(size_t)(scaled(8) << 20), 0);        \
    uint64_t before = collections();                                               \
    rt_word a = int_list(1000, n), b = int_list(2000, n), c = int_list(3000, n);   \
    rt_word d = int_list(4000, n), e = int_list(5000, n), f = int_list(6000, n);   \
    rt_word g = quon_mk_int(7777);                                                 \
    WAIT;                                                                          \
    for (int k = 0; k < 2; k++) pthread_join(t[k], NULL);                          \
    CHECK(collections() - before >= 20);                                           \
    const rt_word held[6] = {a, b, c, d, e, f};                                    \
    for (int k = 0; k < 6; k++) {                                                  \
      int64_t from = 1000 * (k + 1);                                               \
      CHECK(sum(held[k]) == n * from + n * (n - 1) / 2);                           \
    }                                                                              \
    CHECK(quon_int(g) == 7777);                                                    \
  }
HOLD_ACROSS(hold_across_join, (void)0)
HOLD_ACROSS(hold_across_yield, while (atomic_load(&allocators_left)) sched_yield())
HOLD_ACROSS(hold_across_spin, while (atomic_load_explicit(&allocators_left, memory_order_relaxed)) {})
static void held(void) {
  rt_heap_set_stress(1000, 1);
  for (int round = 0; round < 3; round++) {
    hold_across_join(100);
    hold_across_yield(100);
    hold_across_spin(100);
  }
}

/* Values held in main's own frame across waits at depths that vary by a
 * page and more: a collection copies the stack of a thread outside the
 * runtime from where its signal found it up to the stack's top, and
 * main's frame lies within a page of that top, so a copy cut short at its
 * top (its end rounded to a page, say) loses those values at some depths.
 * The program starts itself again until main's frame lies that close to
 * the top (where it lies follows the size of the environment and the
 * randomised start of the stack).  After each wait every cell of every
 * held list must still be an object of the heap, holding its number. */
static char **program_argv;
static uintptr_t stack_top(void) {
  pthread_attr_t a;
  void *lo = NULL;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &a) == 0) {
    pthread_attr_getstack(&a, &lo, &size);
    pthread_attr_destroy(&a);
  }
  return (uintptr_t)lo + size;
}
static void *allocate_until_collected(void *arg) {
  (void)rt_self();
  uint64_t until = collections() + (size_t)arg;
  while (collections() < until) allocate((void *)(size_t)(1 << 20));
  return NULL;
}
/* Clears the stack below the caller's frame: no stale copy of a held
 * value lies where the copy of the stack still reaches. */
__attribute__((noinline)) static void clear_below(void) {
  volatile char room[64 << 10];
  for (size_t k = 0; k < sizeof room; k++) room[k] = 0;
}
/* Waits for another thread's collections `pad` bytes deeper than its
 * caller. */
__attribute__((noinline)) static void wait_deeper(size_t pad) {
  volatile char room[pad + 16];
  for (size_t k = 0; k < pad + 16; k++) room[k] = 0;
  pthread_t t = start(allocate_until_collected, (void *)(size_t)3, 0);
  pthread_join(t, NULL);
}
/* Whether a reference names the start of an object of the heap: a lost
 * one names freed memory, or the middle of whatever took its place. */
static int is_object(rt_word ref) {
  const void *p = (const void *)(ref & ~(rt_word)7);
  return rt_heap_object_start(p) == p;
}
__attribute__((noinline)) static void fill(volatile rt_word *held, int n, int64_t cells) {
  for (int k = 0; k < n; k++) held[k] = int_list(1000 * (k + 1), cells);
}
static void depths(void) {
  enum { kHeld = 8, kCells = 50 };
  volatile rt_word held[kHeld];
  uintptr_t from_top = stack_top() - (uintptr_t)held;
  if (from_top > 3072) {
    const char *tries = getenv("QUON_TEST_DEPTHS_TRIES");
    int n = tries ? atoi(tries) : 0;
    if (n >= 24) {
      fprintf(stderr, "%s: main's frame stayed %zu bytes below the stack's top\n", mode, (size_t)from_top);
      failed++;
      return;
    }
    /* More environment each time moves the stack's contents down, where
     * the start of the stack is not randomised. */
    char count[16], *pad = malloc((size_t)(n + 1) * 300 + 1);
    memset(pad, 'p', (size_t)(n + 1) * 300);
    pad[(n + 1) * 300] = 0;
    snprintf(count, sizeof count, "%d", n + 1);
    setenv("QUON_TEST_DEPTHS_TRIES", count, 1);
    setenv("QUON_TEST_DEPTHS_PAD", pad, 1);
    execv("/proc/self/exe", program_argv);
    fprintf(stderr, "%s: cannot start again\n", mode);
    failed++;
    return;
  }
  rt_heap_set_stress(1000, 1);
  fill(held, kHeld, kCells);
  clear_below();
  for (size_t pad = 0; pad <= 4096 + 512; pad += 64) {
    wait_deeper(pad);
    for (int k = 0; k < kHeld; k++) {
      int64_t n = 0, total = 0;
      for (rt_word l = held[k]; l != quon_nil(); l = quon_tail(l), n++) {
        if (!is_object(l) || !quon_is_cons(l) || !is_object(quon_head(l))) break;
        total += quon_int(quon_head(l));
      }
      if (n != kCells || total != kCells * 1000 * (k + 1) + kCells * (kCells - 1) / 2) {
        fprintf(stderr, "%s: the list held %zu bytes below the top was lost in a wait %zu bytes deeper\n", mode,
                (size_t)(stack_top() - (uintptr_t)&held[k]), pad);
        failed++;
        return;
      }
    }
  }
}

/* Values handed to a thread that has made no call of the interface yet:
 * its first call, quon_eval of a value evaluated already, which reads
 * nothing of the heap, still attaches it, so that what it then holds in
 * its locals stays alive while others collect.  The thread that made the
 * values has ended and the globals they passed through are cleared:
 * nothing else holds them. */
static rt_word handed_list, handed_box;
static atomic_int handed_evaluated;
static void *make_handed(void *arg) {
  handed_list = int_list(8000, (int64_t)(size_t)arg);
  handed_box = quon_mk_int(8888);
  return NULL;
}
static void *hold_handed(void *arg) {
  const int64_t n = (int64_t)(size_t)arg;
  rt_word l = handed_list, g = handed_box;
  handed_list = handed_box = 0;
  l = quon_eval(l);
  g = quon_eval(g);
  atomic_store(&handed_evaluated, 1);
  while (atomic_load(&allocators_left)) sched_yield();
  CHECK(sum(l) == n * 8000 + n * (n - 1) / 2);
  CHECK(quon_int(g) == 8888);
  return NULL;
}
static void handed(void) {
  rt_heap_set_stress(1000, 1);
  const size_t n = 100;
  pthread_join(start(make_handed, (void *)n, 0), NULL);
  atomic_store(&allocators_left, 2);
  atomic_store(&handed_evaluated, 0);
  pthread_t holder = start(hold_handed, (void *)n, 0);
  while (!atomic_load(&handed_evaluated)) sched_yield();
  uint64_t before = collections();
  pthread_t t[2];
  for (int k = 0; k < 2; k++) t[k] = start(allocate_holding, (void *)(size_t)(scaled(8) << 20), 0);
  for (int k = 0; k < 2; k++) pthread_join(t[k], NULL);
  pthread_join(holder, NULL);
  CHECK(collections() - before >= 20);
}

/* Threads of the interface applying functions exactly (quon_apply enters
 * the function's code as its one call of the runtime) while two threads
 * allocate with a collection every 1000 allocations: calls that enter
 * while a collection is under way wait for its end, and every result is
 * right. */
static void *apply_many(void *arg) {
  const int64_t n = (int64_t)(size_t)arg;
  rt_word eq = quon_value(P, "Quon.Classes", "eqInt"), t = quon_value(P, "Quon.Types", "True");
  int64_t wrong = 0;
  for (int64_t k = 0; k < n; k++) {
    rt_word args[2] = {quon_mk_int(k), quon_mk_int(k % 3 == 0 ? k : k + 1)};
    wrong += (quon_apply(eq, 2, args) == t) != (k % 3 == 0);
  }
  return (void *)(size_t)wrong;
}
static void apply_mode(void) {
  rt_heap_set_stress(1000, 0);
  uint64_t before = collections();
  atomic_store(&allocators_left, 2);
  pthread_t t[4];
  for (int k = 0; k < 2; k++) t[k] = start(allocate_holding, (void *)(size_t)(scaled(32) << 20), 0);
  for (int k = 2; k < 4; k++) t[k] = start(apply_many, (void *)(size_t)scaled(200000), 0);
  for (int k = 0; k < 4; k++) {
    void *wrong;
    pthread_join(t[k], &wrong);
    CHECK(wrong == NULL);
  }
  CHECK(collections() - before >= 20);
}

/* fork() while threads run: two allocating through the interface, one
 * evaluating a chain of suspended computations (it holds claims on them),
 * one blocked in a mailbox inside a call, and a language thread blocked in
 * another.  The child, a program of one thread, allocates, collects, uses
 * both mailboxes, evaluates the chain and forks a language thread of its
 * own, with a deadline of its own; the parent waits for it with a timeout
 * and then goes on with its threads. */
static rt_word wrapper(const char *name) { return quon_value(P, "Quon.PrimopWrappers", name); }
static rt_word run(rt_word action) {
  rt_word r = 0, exc = 0;
  if (quon_run(action, &r, &exc)) {
    fprintf(stderr, "%s: raised: %s\n", mode, quon_exception_text(exc));
    _exit(1);
  }
  return r;
}
static rt_word new_mvar(void) { return run(wrapper("newMVar#")); }
static void put(rt_word mv, rt_word v) {
  rt_word args[2] = {mv, v};
  run(quon_apply(wrapper("putMVar#"), 2, args));
}
static rt_word take_action(rt_word mv) { return quon_apply(wrapper("takeMVar#"), 1, &mv); }
static rt_word take(rt_word mv) { return run(take_action(mv)); }
static void fork_language_thread(rt_word action) { run(quon_apply(wrapper("fork#"), 1, &action)); }

static atomic_int stop_allocating;
static void *allocate_until_stopped(void *arg) {
  (void)arg;
  while (!atomic_load(&stop_allocating)) allocate((void *)(size_t)(1 << 20));
  return NULL;
}
static void *evaluate(void *chain) {
  CHECK(!quon_is_cons((rt_word)chain));
  return NULL;
}
static void *take_one(void *mv) {
  CHECK(quon_int(take((rt_word)mv)) == 1);
  return NULL;
}

static int child_after_fork(rt_word chain, rt_word mv, rt_word lang_mv) {
  mode = "fork (child)";
  alarm(30);
  CHECK(sum(int_list(0, 100000)) == 100000LL * 99999 / 2);
  uint64_t before = collections();
  rt_collect();
  CHECK(collections() > before);
  put(mv, quon_mk_int(42));          /* the gone taker's wait was withdrawn */
  CHECK(quon_int(take(mv)) == 42);
  put(lang_mv, quon_mk_int(43));
  CHECK(quon_int(take(lang_mv)) == 43);
  CHECK(!quon_is_cons(chain));       /* the gone evaluator's claims were taken back */
  rt_word mv2 = new_mvar(), args[2] = {mv2, quon_mk_int(44)};
  fork_language_thread(quon_apply(wrapper("putMVar#"), 2, args));
  CHECK(quon_int(take(mv2)) == 44);
  CHECK(sum(int_list(0, 100000)) == 100000LL * 99999 / 2);
  rt_collect();
  return failed ? 1 : 0;
}

/* Forks a child that runs child(a, b, c) and waits for it, at most a
 * minute; its exit status, or -1. */
static int fork_and_wait(int (*child)(rt_word, rt_word, rt_word), rt_word a, rt_word b, rt_word c) {
  int status = -1;
  for (int attempt = 0;; attempt++) {
    pid_t pid = fork();
    if (pid == 0) _exit(child(a, b, c));
    CHECK(pid > 0);
    for (int waited = 0; pid > 0; waited += 10) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (waited > 60000) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        fprintf(stderr, "%s: the child did not end\n", mode);
        return -1;
      }
      usleep(10000);
    }
    /* This address sanitizer's allocator takes no lock around fork(): a
     * child forked while another thread was inside it can wait for ever
     * on the lock that thread held, in the sanitizer's own code (the
     * child's first new thread does).  A child that passed its deadline
     * is forked once more there; a hang of ours hangs both. */
    if (attempt == 0 && ASAN_ALLOCATOR_FORK_UNSAFE && WIFEXITED(status) &&
        WEXITSTATUS(status) == 124) {
      fprintf(stderr, "%s: the child passed its deadline; forking once more\n", mode);
      continue;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

/* Cells 0..n-1 kept in a list, each made beside a cell nobody keeps:
 * blocks whose sweep has live and dead objects to tell apart. */
static int64_t holey_cells(void) { return scaled(1 << 19); }
static rt_word list_with_holes(void) {
  rt_word l = quon_nil();
  for (int64_t k = holey_cells(); k-- > 0;) {
    quon_cons(quon_mk_int(-1), quon_nil());
    l = quon_cons(quon_mk_int(k), l);
  }
  return l;
}

static int child_checking_heap(rt_word holey, rt_word b, rt_word c) {
  (void)b, (void)c;
  mode = "fork after a collection (child)";
  alarm(30);
  rt_heap_set_stress(0, 1);
  const int64_t n = holey_cells();
  CHECK(sum(holey) == n * (n - 1) / 2);
  CHECK(sum(int_list(0, 200000)) == 200000LL * 199999 / 2);
  rt_collect();
  CHECK(sum(holey) == n * (n - 1) / 2);
  CHECK(sum(int_list(0, 200000)) == 200000LL * 199999 / 2);
  rt_collect();
  return failed ? 1 : 0;
}

static void fork_mode(void) {
  rt_word append = quon_value("quon-internal", "Quon.Internal.List", "++");
  rt_word nil = quon_nil(), chain = nil;
  for (size_t k = 0; k < chain_depth(); k++) {
    rt_word operands[2] = {chain, nil};
    chain = quon_suspend(append, 2, operands);
  }
  rt_word mv = new_mvar(), lang_mv = new_mvar();
  pthread_t alloc[2], eval, taker;
  for (int k = 0; k < 2; k++) alloc[k] = start(allocate_until_stopped, NULL, 0);
  eval = start(evaluate, (void *)chain, 256 << 10);
  taker = start(take_one, (void *)mv, 0);
  fork_language_thread(take_action(lang_mv));
  /* The evaluator claims the chain on entry (a suspension of this
   * interface runs once): the fork comes once it has, or the child would
   * have no claim to take back.  Its state word is 0 until then (the
   * claimer, then the value). */
  for (int waited = 0; waited < 10000 && __atomic_load_n(&rt_thunk_of(chain)->state, __ATOMIC_ACQUIRE) == 0;
       waited++)
    usleep(1000);
  usleep(20000);

  CHECK(fork_and_wait(child_after_fork, chain, mv, lang_mv) == 0);
  /* Forks right after collections, while the collector's sweepers and the
   * allocating threads sweep the blocks those collections left (a list
   * with holes makes them many): the child finds no block half swept,
   * sweeps the rest without the parent's sweepers and collects with the
   * heap check on. */
  rt_word holey = list_with_holes();
  for (int round = 0; round < 10; round++) {
    rt_collect();
    CHECK(fork_and_wait(child_checking_heap, holey, 0, 0) == 0);
  }
  CHECK(sum(holey) == holey_cells() * (holey_cells() - 1) / 2);

  /* The parent goes on with every thread it had. */
  put(mv, quon_mk_int(1));
  put(lang_mv, quon_mk_int(1));
  atomic_store(&stop_allocating, 1);
  for (int k = 0; k < 2; k++) pthread_join(alloc[k], NULL);
  pthread_join(eval, NULL);
  pthread_join(taker, NULL);
  rt_collect();
}

/* An address-space limit leaving less than the heap's least start: the
 * first use of the runtime says so and ends the process. */
static void limit(void) {
  long pages = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (f && fscanf(f, "%ld", &pages) != 1) pages = 0;
  if (f) fclose(f);
  struct rlimit lim = {(rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (4 << 20), RLIM_INFINITY};
  lim.rlim_max = lim.rlim_cur;
  if (setrlimit(RLIMIT_AS, &lim) != 0) {
    fprintf(stderr, "%s: cannot set the limit\n", mode);
    return;
  }
  quon_init();
  fprintf(stderr, "%s: the runtime started under the limit\n", mode);
  failed++;
}

/* Under an address-space limit of 1 GiB (ulimit -v 1048576), eight
 * threads that hold lists of a hundred MiB between them: the process ends
 * normally, whether or not the system refuses the runtime some of the
 * threads it starts for itself (markers, sweepers), which it then goes on
 * without.  Skipped where what is mapped already leaves no room (the
 * sanitizers' shadow memory). */
static void *hold_list(void *arg) {
  const int64_t n = (int64_t)(size_t)arg;
  for (int64_t round = 0; round < 3; round++) {
    rt_word l = int_list(round, n);
    if (sum(l) != n * round + n * (n - 1) / 2) {
      fprintf(stderr, "%s: a held list changed under it\n", mode);
      _exit(1);
    }
  }
  return NULL;
}

static void refused(void) {
  long pages = 0;
  FILE *f = fopen("/proc/self/statm", "r");
  if (f && fscanf(f, "%ld", &pages) != 1) pages = 0;
  if (f) fclose(f);
  const rlim_t limit = (rlim_t)1 << 30;
  if ((rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) > limit / 4) {
    fprintf(stderr, "%s: skipped: %ld pages mapped already\n", mode, pages);
    return;
  }
  struct rlimit lim = {limit, limit};
  if (setrlimit(RLIMIT_AS, &lim) != 0) {
    fprintf(stderr, "%s: cannot set the limit\n", mode);
    failed++;
    return;
  }
  quon_init();
  enum { kThreads = 8 };
  pthread_t t[kThreads];
  for (int k = 0; k < kThreads; k++)
    CHECK(pthread_create(&t[k], NULL, hold_list, (void *)(size_t)scaled(200000)) == 0);
  for (int k = 0; k < kThreads; k++) pthread_join(t[k], NULL);
}

int main(int argc, char **argv) {
  program_argv = argv;
  static const struct {
    const char *name;
    void (*run)(void);
    unsigned seconds;
  } modes[] = {
      /* held checks the whole heap at a collection every 1000 allocations:
       * it takes seconds alone and over a minute on a loaded machine. */
      {"join", join, 60},           {"barrier", barrier_wait, 60}, {"sleep", sleep_wait, 60},
      {"condvar", condvar_wait, 60}, {"held", held, 150},           {"fork", fork_mode, 90},
      {"depths", depths, 120},      {"limit", limit, 10},          {"handed", handed, 150},
      {"apply", apply_mode, 150},   {"refused", refused, 60},
  };
  for (size_t k = 0; k < sizeof modes / sizeof modes[0]; k++) {
    if (argc < 2 || strcmp(argv[1], modes[k].name) != 0) continue;
    mode = modes[k].name;
    signal(SIGALRM, deadline_passed);
    alarm(getenv("QUON_SANITIZED") ? 4 * modes[k].seconds : modes[k].seconds);
    if (strcmp(mode, "limit") != 0 && strcmp(mode, "refused") != 0) quon_init();
    modes[k].run();
    if (!failed) printf("%s: passed\n", mode);
    return failed != 0;
  }
  fprintf(stderr, "usage: %s join|barrier|sleep|condvar|held|depths|fork|limit|handed|apply|refused\n", argv[0]);
  return 2;
}
