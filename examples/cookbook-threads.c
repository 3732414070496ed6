/* Cookbook: POSIX threads exchanging values through a transactional queue
 * and through mailboxes, and a wait on a mailbox with a deadline. */
#include <pthread.h>

#include "common.h"
#include "quon/packages.h"

static const char *const P = QUON_PKG_QUON_PRIM, *const W = "Quon.PrimopWrappers";
static const char *const K = QUON_PKG_KYRN, *const Q = "Control.Concurrent.Kyrn.TQueue";

static rt_word wrapper(const char *name) { return quon_value(P, W, name); }
static rt_word io(const char *name, size_t n, const rt_word *args) { return run(call(wrapper(name), n, args)); }
static rt_word atomically(rt_word transaction) { return io("atomically#", 1, &transaction); }
static rt_word take(rt_word box) { return io("takeMVar#", 1, &box); }
static void put(rt_word box, rt_word value) {
  rt_word args[2] = {box, value};
  io("putMVar#", 2, args);
}

/* What the threads share, in main's frame: main outlives them. */
struct shared {
  rt_word queue, inbox;
};

/* A producer: the sum of 1..n, written into the queue. */
struct producer {
  struct shared *shared;
  int64_t n;
};
static void *produce(void *arg) {
  struct producer *p = arg;
  rt_word list = quon_nil();
  for (int64_t k = p->n; k >= 1; k--) list = quon_cons(quon_mk_int(k), list);
  int64_t sum = 0;
  for (; quon_is_cons(list); list = quon_tail(list)) sum += quon_int(quon_head(list));
  rt_word args[2] = {p->shared->queue, quon_mk_int(sum)};
  atomically(call(quon_value(K, Q, "writeTQueue"), 2, args));
  return NULL;
}

/* A server: takes requests (n, reply mailbox) from the inbox and answers
 * n * n in the reply mailbox, until a request of 0. */
static void *serve(void *arg) {
  struct shared *s = arg;
  for (;;) {
    rt_word request = quon_eval(take(s->inbox));
    int64_t n = quon_int(rt_field(request, 0));
    if (n == 0) return NULL;
    put(rt_field(request, 1), quon_mk_int(n * n));
  }
}

static rt_word request(int64_t n, rt_word reply) {
  rt_word fields[2] = {quon_mk_int(n), reply};
  return call(quon_value(P, "Quon.Tuple", "(,)"), 2, fields);
}

/* An action: waits a0 microseconds, then puts a1 into the mailbox a2
 * unless it is full. */
static RT_ENTRY(ring_code) {
  (void)R, (void)self, (void)a3;
  rt_word wait[2] = {a0, 0}, ring[3] = {a2, a1, 0};
  quon_apply(wrapper("delay#"), 2, wait);
  quon_apply(wrapper("tryPutMVar#"), 3, ring);
  return 0;
}
QN_FUN_VALUE(static, ring, ring_code, "main:Main.ring", "wppv", 4, RT_F_TOKEN);

/* The value put into a mailbox, or `timeout` when none came within usec
 * microseconds: a language thread puts `timeout` there then.  A C thread
 * waiting on a mailbox that no thread will fill is never told so. */
static rt_word take_within(rt_word box, rt_word usec, rt_word timeout) {
  rt_word args[3] = {usec, timeout, box};
  rt_word ring_later = call(QN_REF(ring), 3, args);
  rt_word ringer = io("fork#", 1, &ring_later);
  rt_word got = take(box);
  rt_word stop[2] = {ringer, RT_EXC(rt_exc_thread_killed)};
  io("killThread#", 2, stop); /* returns at once if it has ended */
  return got;
}

int main(void) {
  quon_init();
  struct shared s = {atomically(quon_value(K, Q, "newTQueue")), run(wrapper("newMVar#"))};

  pthread_t producers[3], server;
  struct producer work[3] = {{&s, 10}, {&s, 100}, {&s, 1000}};
  for (int k = 0; k < 3; k++) pthread_create(&producers[k], NULL, produce, &work[k]);
  pthread_create(&server, NULL, serve, &s);

  /* readTQueue retries while the queue is empty: it returns once a
   * producer has written. */
  int64_t total = 0;
  for (int k = 0; k < 3; k++) total += quon_int(atomically(call(quon_value(K, Q, "readTQueue"), 1, &s.queue)));
  printf("the three sums add up to %lld\n", (long long)total);

  rt_word timeout = quon_value(P, "Quon.Tuple", "()");
  for (int64_t n = 2; n <= 3; n++) {
    rt_word reply = run(wrapper("newMVar#"));
    put(s.inbox, request(n, reply));
    printf("%lld squared: %lld\n", (long long)n, (long long)quon_int(take_within(reply, 10000000, timeout)));
  }
  put(s.inbox, request(0, quon_nil()));
  pthread_join(server, NULL);

  /* No thread serves the inbox now: the answer never comes. */
  rt_word reply = run(wrapper("newMVar#"));
  put(s.inbox, request(4, reply));
  rt_word got = take_within(reply, 200000, timeout);
  printf("4 squared: %s\n", rt_obj_of(got) == rt_obj_of(timeout) ? "no answer within 0.2 s" : "answered");

  for (int k = 0; k < 3; k++) pthread_join(producers[k], NULL);
  return 0;
}
