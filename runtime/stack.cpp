// The native stack of each attached thread, and the stack segments that
// evaluation continues on when it runs out.
//
// Evaluation checks, each time it is about to run a suspended computation,
// that the stack pointer has not gone below the thread's limit: a margin
// above the lowest address of the stack it runs on, enough for the
// exception machinery.  Past it, evaluation of that computation continues on
// a fresh stack segment (mapped memory with a guard page below it), and
// comes back to the stack it left when that evaluation returns or raises:
// an exception is caught at the segment's base and raised again, the very
// same object, on the stack that was left.  Segments are kept per thread
// and reused.  Once the segments a thread runs on would pass its stack
// limit, the thread gets the stack-overflow exception instead, raised as an
// asynchronous one so that the computations it unwinds through are
// abandoned rather than poisoned.  Code that recurses natively without
// evaluating can still run into the guard page below a stack; for that last
// case each thread has an alternate signal stack and a SIGSEGV handler that
// reports the overflow, naming the thread, instead of a bare crash.
//
// The collector scans a thread that runs on a segment as a chain of
// ranges (for_each_stack_range): from its stack pointer to the top of the
// segment it runs on, then for each switch, from the stack pointer it left
// to the top of the stack it left.
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUON_ASAN_FIBERS 1
extern "C" void __sanitizer_start_switch_fiber(void **fake_stack_save, const void *bottom,
                                               size_t size);
extern "C" void __sanitizer_finish_switch_fiber(void *fake_stack_save, const void **bottom_old,
                                                size_t *size_old);
#endif
#endif

// Switches to the stack whose top is `top` (16-byte aligned), calls
// fn(arg) there, switches back and returns what fn returned.  The stack
// pointer it leaves is stored in *left first, for the collector.
extern "C" rt_word rt_on_stack(void *arg, rt_word (*fn)(void *), uintptr_t top, uintptr_t *left);
asm(R"(
  .text
  .p2align 4
  .globl rt_on_stack
  .hidden rt_on_stack
  .type rt_on_stack,@function
rt_on_stack:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rsp, (%rcx)
  movq %rdx, %rsp
  callq *%rsi
  movq %rbp, %rsp
  popq %rbp
  .cfi_def_cfa %rsp, 8
  retq
  .cfi_endproc
  .size rt_on_stack, .-rt_on_stack
)");

namespace {

// A stack segment: `lo` to `hi` usable, one guard page below `lo`.
struct Segment {
  uintptr_t lo, hi;
  Segment *next;  // in the thread's list of segments kept for reuse
};

// What the fault handler and the segment switches need of the running
// thread.
struct Native {
  uintptr_t lo = 0;        // lowest address of the native stack
  uintptr_t hi = 0;        // its highest address
  uintptr_t cur_lo = 0;    // lowest address of the stack it runs on now
  uint64_t id = 0;         // the thread's number
  void *altstack = nullptr;
  Segment *kept = nullptr; // segments not in use
  size_t in_use = 0;       // bytes of segments in use
};
thread_local Native native;

// The part of a stack kept back from evaluation.  Sanitized builds have
// much larger frames.
#if QUON_OWN_SEGV
constexpr uintptr_t kMargin = 64 << 10;
#else
constexpr uintptr_t kMargin = 256 << 10;
#endif
constexpr size_t kAltStack = 64 << 10;
constexpr size_t kSegment = 1 << 20;
constexpr size_t kGuard = 4096;

// The evaluation limit for a stack whose lowest address is lo: a stack too
// small for the margin still gets a quarter of itself.
uintptr_t limit_for(uintptr_t lo, size_t size) {
  return lo ? lo + (size / 4 < kMargin ? size / 4 : kMargin) : 0;
}

// The most segment bytes a thread may run on: a quarter of physical memory
// unless the program says otherwise.
std::atomic<size_t> segment_budget{0};
size_t budget() {
  size_t b = segment_budget.load(std::memory_order_relaxed);
  if (b) return b;
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  b = pages > 0 && page > 0 ? static_cast<size_t>(pages) * static_cast<size_t>(page) / 4
                            : size_t{1} << 30;
  size_t none = 0;
  segment_budget.compare_exchange_strong(none, b);
  return segment_budget.load();
}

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
  // The guard below the stack the thread runs on, or the gap the kernel
  // keeps below a growing main stack.
  if (n.cur_lo && a < n.cur_lo + 4096 && a + (1u << 20) >= n.cur_lo) {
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

Segment *take_segment() {
  if (Segment *s = native.kept) {
    native.kept = s->next;
    return s;
  }
  void *m = mmap(nullptr, kGuard + kSegment, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  mprotect(m, kGuard, PROT_NONE);
  auto *s = static_cast<Segment *>(malloc(sizeof(Segment)));
  if (!s) {
    munmap(m, kGuard + kSegment);
    return nullptr;
  }
  s->lo = reinterpret_cast<uintptr_t>(m) + kGuard;
  s->hi = s->lo + kSegment;
  s->next = nullptr;
  return s;
}

// The evaluation handed to a segment, and what came back of it.
struct Call {
  rt_regs *R;
  rt_word (*fn)(rt_regs *, void *);
  void *ctx;
  std::exception_ptr raised;
#ifdef QUON_ASAN_FIBERS
  const void *left_bottom;
  size_t left_size;
#endif
};

rt_word on_segment_base(void *p) {
  auto *c = static_cast<Call *>(p);
#ifdef QUON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &c->left_bottom, &c->left_size);
#endif
  rt_word v = 0;
  try {
    v = c->fn(c->R, c->ctx);
  } catch (...) {
    c->raised = std::current_exception();
  }
#ifdef QUON_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, c->left_bottom, c->left_size);
#endif
  return v;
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
  native.lo = native.cur_lo = lo;
  native.hi = lo + size;
  native.id = R->tso->id;
  R->stack_limit = limit_for(lo, size);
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
  while (Segment *s = native.kept) {
    native.kept = s->next;
    munmap(reinterpret_cast<void *>(s->lo - kGuard), kGuard + kSegment);
    free(s);
  }
  native.lo = native.cur_lo = 0;
}

[[noreturn]] void rt::stack_overflow(rt_regs *R) {
  rt::raise(R, RT_EXC(rt_exc_stack_overflow), true);
}

rt_word rt::deeper(rt_regs *R, rt_word (*fn)(rt_regs *, void *), void *ctx) {
#if QUON_STACK_SEGMENTS
  if (native.in_use + kSegment > budget()) stack_overflow(R);
  Segment *seg = take_segment();
  if (!seg) stack_overflow(R);
  rt_tso *t = R->tso;
  StackSwitch sw;
  sw.outer = t->stack_switches;
  sw.left_hi = sw.outer ? sw.outer->seg_hi : native.hi;
  sw.left_sp = 0;
  sw.seg_hi = seg->hi;
  const rt_word saved_limit = R->stack_limit;
  const uintptr_t saved_lo = native.cur_lo;
  Call call{R, fn, ctx, nullptr};
  // Published before the switch: from here on a collection scans the
  // segment from the thread's stack pointer and this stack from left_sp.
  __atomic_store_n(&t->stack_switches, &sw, __ATOMIC_RELEASE);
  native.in_use += kSegment;
  native.cur_lo = seg->lo;
  R->stack_limit = limit_for(seg->lo, kSegment);
#ifdef QUON_ASAN_FIBERS
  void *fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, reinterpret_cast<void *>(seg->lo), kSegment);
#endif
  rt_word v = rt_on_stack(&call, on_segment_base, seg->hi, &sw.left_sp);
#ifdef QUON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  R->stack_limit = saved_limit;
  native.cur_lo = saved_lo;
  native.in_use -= kSegment;
  __atomic_store_n(&t->stack_switches, sw.outer, __ATOMIC_RELEASE);
  seg->next = native.kept;
  native.kept = seg;
  if (call.raised) std::rethrow_exception(call.raised);
  return v;
#else
  (void)fn, (void)ctx;
  stack_overflow(R);
#endif
}

extern "C" void rt_setStackLimit(size_t bytes) {
  segment_budget.store(bytes, std::memory_order_relaxed);  // 0: the default again
}
