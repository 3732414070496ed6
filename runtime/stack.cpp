// The native stack of each attached thread.
//
// Evaluation checks, each time it is about to run a suspended computation,
// that the stack pointer has not gone below the thread's limit: a margin
// above the lowest address of its native stack, enough for the exception
// machinery to run.  Past it the thread gets the stack-overflow exception,
// raised as an asynchronous one so that the computations it unwinds through
// are abandoned rather than poisoned: they may well succeed on a thread
// with a larger stack.  Code that recurses natively without evaluating can
// still run into the guard page below the stack; for that last case each
// thread has an alternate signal stack and a SIGSEGV handler that reports
// the overflow, naming the thread, instead of a bare crash.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "internal.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUON_OWN_SEGV 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUON_OWN_SEGV 0  // the sanitizers report overflows themselves
#endif
#endif
#ifndef QUON_OWN_SEGV
#define QUON_OWN_SEGV 1
#endif

namespace {

// What the fault handler needs of the running thread.
struct Native {
  uintptr_t lo = 0;        // lowest address of the usable stack
  uint64_t id = 0;         // the thread's number
  void *altstack = nullptr;
};
thread_local Native native;

// The part of the stack kept back from evaluation.  Sanitized builds have
// much larger frames.
#if QUON_OWN_SEGV
constexpr uintptr_t kMargin = 64 << 10;
#else
constexpr uintptr_t kMargin = 256 << 10;
#endif
constexpr size_t kAltStack = 64 << 10;

struct sigaction previous_segv;
pthread_once_t segv_once = PTHREAD_ONCE_INIT;

// Writes text and a decimal number without the C library's buffers: the
// thread that faulted may hold their locks.
void say(const char *text) { (void)!write(2, text, strlen(text)); }
void say(uint64_t n) {
  char buf[24];
  char *p = buf + sizeof buf;
  do *--p = static_cast<char>('0' + n % 10); while (n /= 10);
  (void)!write(2, p, static_cast<size_t>(buf + sizeof buf - p));
}

void on_segv(int sig, siginfo_t *si, void *ctx) {
  const auto a = reinterpret_cast<uintptr_t>(si->si_addr);
  const Native &n = native;
  // The guard below a thread's stack, or the gap the kernel keeps below a
  // growing main stack.
  if (n.lo && a < n.lo + 4096 && a + (1u << 20) >= n.lo) {
    say("quon: fatal: stack overflow in thread ");
    say(n.id);
    say(" (native code recursed past the end of its stack)\n");
    _exit(251);
  }
  if (previous_segv.sa_flags & SA_SIGINFO) {
    if (previous_segv.sa_sigaction) return previous_segv.sa_sigaction(sig, si, ctx);
  } else if (previous_segv.sa_handler != SIG_DFL && previous_segv.sa_handler != SIG_IGN) {
    return previous_segv.sa_handler(sig);
  }
  // Not an overflow: the faulting instruction runs again under the default
  // action, which ends the process as it would have without us.
  signal(sig, SIG_DFL);
}

void install_segv() {
  struct sigaction sa = {};
  sa.sa_sigaction = on_segv;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &previous_segv);
}

}  // namespace

void rt::stack_attach(rt_regs *R) {
  pthread_attr_t attr;
  void *addr = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
  }
  const auto lo = reinterpret_cast<uintptr_t>(addr);
  native.lo = lo;
  native.id = R->tso->id;
  // A stack too small for the margin still gets a quarter of itself.
  R->stack_limit = lo ? lo + (size / 4 < kMargin ? size / 4 : kMargin) : 0;
#if QUON_OWN_SEGV
  if (!native.altstack) {
    stack_t ss = {};
    ss.ss_sp = native.altstack = malloc(kAltStack);
    ss.ss_size = kAltStack;
    if (ss.ss_sp) sigaltstack(&ss, nullptr);
  }
  pthread_once(&segv_once, install_segv);
#endif
}

void rt::stack_detach() {
#if QUON_OWN_SEGV
  if (native.altstack) {
    stack_t ss = {};
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    free(native.altstack);
    native.altstack = nullptr;
  }
#endif
  native.lo = 0;
}

[[noreturn]] void rt::stack_overflow(rt_regs *R) {
  rt::raise(R, RT_EXC(rt_exc_stack_overflow), true);
}
