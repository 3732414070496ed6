// thread.h: the thread object (rt_tso, a ThreadId# in the collected heap)
// and what the rest of the runtime asks of runtime/threads.cpp about
// threads: attaching and detaching the calling OS thread, making thread
// objects, service threads, starting OS threads (and surviving the
// system's refusal), and the threads a fork leaves behind.  The
// thread state machine is drawn in quon/rt/threads.h.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"

namespace rt {
struct Waiter;
struct Throw;
struct StackSwitch;
}  // namespace rt

// A language thread.  The object is a ThreadId# in the collected heap; the
// register table points to it and, while the OS thread runs, it points back.
// Its thread state machine is drawn in quon/rt/threads.h.  `lock` guards status,
// regs, the exception queue, forced and in_call.
//
// The references come first (kTsoRefs of them, as rt_tso_info says); every
// word after them is the runtime's own: pointers to memory it manages
// (register table, records on threads' stacks), locks, counters.
struct rt_tso {
  rt_word info;
  rt_word ccs;
  rt_word label;             // labelThread#'s value, or 0
  rt_word action;            // a forked thread's action until it starts
  rt_word forced;            // blocked-indefinitely exception to raise, or 0
  rt_tso *prev, *next;       // the list of live threads
  // The suspended computation this thread waits for while another thread
  // has claimed it, or null: the edges followed to find threads that wait
  // on each other.  The object is also on this thread's stack.
  std::atomic<rt_obj *> awaits;
  rt_regs *regs;             // null before the OS thread starts and after it ends
  uint64_t id;
  rt::Throw *exc_head;       // asynchronous exceptions waiting for delivery,
  rt::Throw *exc_tail;       //   oldest first (records on the throwers' stacks)
  pthread_t os;              // valid while regs is set
  rt::SpinLock lock;
  std::atomic<uint32_t> wake;   // futex word: bumped by every wake-up
  std::atomic<uint32_t> status; // enum rt_thread_status
  rt::Waiter *waiting;       // the wait in progress, or null
  std::atomic<uint32_t> sleeping; // 1: may be asleep on `wake`
  uint32_t in_call;          // 1: inside an interruptible foreign call
  uint32_t start_mask;       // masking state a forked thread starts in
  int32_t pin;               // forkOn#'s processor, or -1
  uint32_t forked;           // 1: made by fork#/forkOn#, not self-attached
  uint32_t idle;             // 1: a runtime service thread waiting for work
  // The stack segments the thread runs on (runtime/stack.cpp), innermost
  // first, or null while it runs on its native stack.
  rt::StackSwitch *stack_switches;
  // The prompts the thread runs inside (runtime/stack.cpp), innermost first.
  void *prompts;
  // Bumped (under `lock`) by every wait: a decision taken about one wait
  // never reaches a later one.
  uint64_t wait_seq;
};

namespace rt {

constexpr uint32_t kTsoRefs = 6;  // label .. awaits
static_assert(offsetof(rt_tso, regs) == (RT_HDR_WORDS + kTsoRefs) * sizeof(rt_word));
constexpr uint32_t kTsoWords = (sizeof(rt_tso) + sizeof(rt_word) - 1) / sizeof(rt_word);

// fork(): in the child, every live thread but the calling one (whose
// register table is `mine`, or null) is gone: its wait is withdrawn, and
// it is finished, off the list of live threads.  Called by the collector
// (which unclaims the computations those threads had claimed) while the
// world is stopped, so no thread held a runtime lock at the fork.
void threads_after_fork(rt_regs *mine);

// Threads: attaching the calling OS thread (t: a forked thread's own
// object, or null for a thread that attaches on its own) and detaching it.
rt_regs *attach_thread(rt_tso *t);
void detach_thread(rt_regs *R, bool died, bool forked);
rt_tso *new_tso(rt_regs *R);  // R may be null (the attaching thread's own)
void init_threads();
// A runtime service thread (the finalizer thread) going to sleep until a
// collection gives it work, or waking with work: while it sleeps it counts
// as waiting in the check of a program whose every thread waits, since
// only a collection can wake it.
void service_idle(rt_regs *R, bool idle);

// Every OS thread the runtime starts goes through create_thread
// (threads.cpp): a language thread (fork#), which the program is told of
// when the system refuses it, and the runtime's own helpers, started by
// start_helper.  A helper may be refused too (no memory for its stack,
// the limit of threads or of address space): start_helper then says so on
// stderr, once per kind, and returns false, and the caller goes on without
// it (fewer markers or sweepers, marking with the program stopped) or tries
// again later (the finalizer thread, the transaction timer); after a
// refusal it tries again no sooner than a second later.  fn runs detached.
enum class Helper { marker, leader, sweeper, finalizer, timer };
int create_thread(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg);
bool start_helper(Helper kind, void *(*fn)(void *), void *arg);
// For the tests of refusal: while on, create_thread refuses every thread,
// as the system does (EAGAIN); turning it off lets each helper be tried
// again at once.
QN_TEST_EXPORT void refuse_threads(bool on) __asm__("rt_refuse_threads");

}  // namespace rt

extern "C" const rt_info rt_tso_info;
