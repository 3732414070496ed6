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

#include "base.h"
#include "evaluation.h"
#include "internal.h"
#include "stack.h"
#include "thread.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "quon/rt/continuation.h"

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

// The overflow's line, built without the C library's buffers (the thread
// that faulted may hold their locks) and written whole by end_process.
[[noreturn]] void overflowed(uint64_t id) {
  char line[128], digits[24];
  size_t at = 0, d = 0;
  auto put = [&](const char *text) {
    for (; *text && at < sizeof line; ++text) line[at++] = *text;
  };
  put("quon: fatal: stack overflow in thread ");
  do digits[d++] = static_cast<char>('0' + id % 10); while (id /= 10);
  while (d > 0 && at < sizeof line) line[at++] = digits[--d];
  put(" (native code recursed past the end of its stack)\n");
  rt::end_process(line, at);
}

void on_segv(int sig, siginfo_t *si, void *ctx) {
  const auto a = reinterpret_cast<uintptr_t>(si->si_addr);
  const Native &n = native;
  // The guard below the stack the thread runs on, or the gap the kernel
  // keeps below a growing main stack.
  if (n.cur_lo && a < n.cur_lo + 4096 && a + (1u << 20) >= n.cur_lo) overflowed(n.id);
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
  rt::set_stack_limit(R, limit_for(lo, size));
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
  // An evaluation that recurses into itself unclaimed is found here, one
  // stack's worth deep: its next demand raises the loop exception.
  rt::claim_evaluations(R);
  if (native.in_use + kSegment > budget()) stack_overflow(R);
  Segment *seg = take_segment();
  if (!seg) stack_overflow(R);
  rt_tso *t = R->tso;
  StackSwitch sw;
  sw.outer = t->stack_switches;
  sw.left_hi = sw.outer ? sw.outer->seg_hi : native.hi;
  sw.left_sp = 0;
  sw.seg_hi = seg->hi;
  const rt_word saved_limit = rt::stack_limit(R);
  const uintptr_t saved_lo = native.cur_lo;
  Call call{R, fn, ctx, nullptr};
  // Published before the switch: from here on a collection scans the
  // segment from the thread's stack pointer and this stack from left_sp.
  __atomic_store_n(&t->stack_switches, &sw, __ATOMIC_RELEASE);
  native.in_use += kSegment;
  native.cur_lo = seg->lo;
  rt::set_stack_limit(R, limit_for(seg->lo, kSegment));
#ifdef QUON_ASAN_FIBERS
  void *fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, reinterpret_cast<void *>(seg->lo), kSegment);
#endif
  rt_word v = rt_on_stack(&call, on_segment_base, seg->hi, &sw.left_sp);
#ifdef QUON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  rt::set_stack_limit(R, saved_limit);
  native.cur_lo = saved_lo;
  native.in_use -= kSegment;
  __atomic_store_n(&t->stack_switches, sw.outer, __ATOMIC_RELEASE);
  seg->next = native.kept;
  native.kept = seg;
  if (call.raised) std::rethrow_exception(call.raised);
  return v;
}

extern "C" void rt_setStackLimit(size_t bytes) {
  segment_budget.store(bytes, std::memory_order_relaxed);  // 0: the default again
}

// ------------------------------------------------ delimited continuations
//
// prompt# runs its action on a segment of its own, entered by a context
// switch (rt_ctx_swap: callee-saved registers pushed on the stack left,
// its stack pointer stored, the other context's popped), so that control0#
// can leave the action's frames in place: it switches back to where
// prompt# waits, taking the frames between itself and the prompt (the
// prompt's segment, the segments deeper evaluation went on to, and the
// prompts of other tags in between) as the continuation.  Applying the
// continuation to an action switches back into those frames, where
// control0# returns what the action returns; when the frames finish, their
// result (or exception) goes to whoever applied the continuation.
//
//   Delim states (`how`): running -> returned | raised | captured;
//   captured -> running when the continuation is applied (once only).
//
// The prompt itself is gone once control0# has captured up to it: the
// continuation holds the frames inside it, not the prompt.  A continuation
// holds native frames, which cannot be copied or moved to another thread:
// it is applied at most once, by the thread that captured it.  While
// suspended, its stacks are scanned by the collector as ranges of no
// thread (for_each_suspended_range); one never applied keeps its segments.

extern "C" rt_word rt_ctx_swap(uintptr_t *save_sp, uintptr_t to_sp, rt_word pass);
extern "C" void rt_ctx_start();
asm(R"(
  .text
  .p2align 4
  .globl rt_ctx_swap
  .hidden rt_ctx_swap
  .type rt_ctx_swap,@function
rt_ctx_swap:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  movq %rdx, %rax
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  retq
  .size rt_ctx_swap, .-rt_ctx_swap

  .p2align 4
  .globl rt_ctx_start
  .hidden rt_ctx_start
  .type rt_ctx_start,@function
rt_ctx_start:
  .cfi_startproc
  .cfi_undefined %rip
  movq %r13, %rdi
  movq %rax, %rsi
  callq *%r12
  ud2
  .cfi_endproc
  .size rt_ctx_start, .-rt_ctx_start
)");

namespace {

enum class How { running, returned, raised, captured };

// A prompt# and the computation it delimits.  Kept in memory the collector
// scans: it holds the tag, the action and the results handed across.
struct Delim {
  rt_word tag, action;
  rt_word value;             // returned: the result; captured: control0#'s function
  rt_word cont;              // captured: the continuation
  How how;
  std::exception_ptr raised;
  Segment *seg;              // where the action started
  Delim *outer;              // the next prompt out on this thread
  rt::StackSwitch sw;        // links the action's stacks to the context
                             // waiting for the outcome (left_sp: where
                             // that context is suspended)
  rt::Evaluation *evaluating;  // and that context's evaluations
  rt_regs *R;
#ifdef QUON_ASAN_FIBERS
  const void *back_bottom;
  size_t back_size;
  void *resume_fake;
#endif
};

// A captured continuation: the payload of the function value control0#
// hands out (one word, a pointer to this).
struct Captured {
  Delim *d;
  uintptr_t sp;              // the suspended frames' stack pointer
  rt::StackSwitch *chain;    // their switch records, innermost first, up to d->sw
  Delim *inner;              // prompts of other tags inside, innermost first
  Delim *inner_last;         //   and the outermost of them
  rt::Evaluation *evals;     // the evaluations inside, innermost first
  rt::Evaluation *evals_last; //  and the outermost of them
  rt_tso *owner;
  uint32_t mask;
  rt_word limit;
  uintptr_t cur_lo;
  size_t in_use;             // bytes of segments held
  Captured *prev, *next;     // the suspended ones, for the collector
#ifdef QUON_ASAN_FIBERS
  void *fake;
#endif
};

pthread_mutex_t suspended_lock = PTHREAD_MUTEX_INITIALIZER;
Captured *suspended_head;

void suspend(Captured *k) {
  pthread_mutex_lock(&suspended_lock);
  k->prev = nullptr;
  k->next = suspended_head;
  if (suspended_head) suspended_head->prev = k;
  suspended_head = k;
  pthread_mutex_unlock(&suspended_lock);
}
void unsuspend(Captured *k) {
  pthread_mutex_lock(&suspended_lock);
  if (k->prev) k->prev->next = k->next; else suspended_head = k->next;
  if (k->next) k->next->prev = k->prev;
  pthread_mutex_unlock(&suspended_lock);
}

// Memory the collector scans as roots until it is freed.
void *scanned_alloc(size_t bytes) { return rt::root_alloc(bytes); }
void scanned_free(void *p) { rt::root_free(p); }

// The top of the stack the calling thread runs on.
uintptr_t current_hi(rt_tso *t) {
  const rt::StackSwitch *sw = t->stack_switches;
  return sw ? sw->seg_hi : native.hi;
}

// Enters a fresh context on seg whose first act is fn(arg, pass).
uintptr_t fresh_context(Segment *seg, void (*fn)(void *, rt_word), void *arg) {
  auto *w = reinterpret_cast<uintptr_t *>(seg->hi - 72);
  for (int k = 0; k < 9; k++) w[k] = 0;
  w[2] = reinterpret_cast<uintptr_t>(arg);    // r13
  w[3] = reinterpret_cast<uintptr_t>(fn);     // r12
  w[6] = reinterpret_cast<uintptr_t>(&rt_ctx_start);
  return reinterpret_cast<uintptr_t>(w);
}

[[noreturn]] void action_base(void *p, rt_word) {
  auto *d = static_cast<Delim *>(p);
#ifdef QUON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(nullptr, &d->back_bottom, &d->back_size);
#endif
  try {
    rt_word token = 0;
    d->value = rt_apply(d->R, d->action, 1, &token);
    d->how = How::returned;
  } catch (...) {
    d->raised = std::current_exception();
    d->how = How::raised;
  }
  // Whoever waits now (the prompt#, or the context that applied the
  // continuation last) takes the outcome; this context ends here.
#ifdef QUON_ASAN_FIBERS
  __sanitizer_start_switch_fiber(nullptr, d->back_bottom, d->back_size);
#endif
  uintptr_t gone;
  rt_ctx_swap(&gone, d->sw.left_sp, 0);
  __builtin_unreachable();
}

// What the waiting context does once the delimited frames have handed it
// an outcome: the thread's stacks and prompts are its own again.
rt_word outcome(rt_regs *R, Delim *d, rt_word saved_limit, uintptr_t saved_lo, uint32_t mask) {
  rt::set_stack_limit(R, saved_limit);
  native.cur_lo = saved_lo;
  R->mask = mask;
  R->evaluating = d->evaluating;
  rt_tso *t = R->tso;
  __atomic_store_n(&t->stack_switches, d->sw.outer, __ATOMIC_RELEASE);
  switch (d->how) {
    case How::captured: {
      rt_word f = d->value, k = d->cont;
      d->value = d->cont = 0;
      rt_word args[2] = {k, 0};
      return rt_apply(R, f, 2, args);
    }
    case How::returned:
    case How::raised: {
      native.in_use -= kSegment;
      d->seg->next = native.kept;
      native.kept = d->seg;
      rt_word v = d->value;
      std::exception_ptr e = std::move(d->raised);
      d->~Delim();
      scanned_free(d);
      if (e) std::rethrow_exception(e);
      return v;
    }
    case How::running:
      break;
  }
  rt::fatal("a delimited computation handed back no outcome");
}

const char *const kNoPrompt = "control0#: no enclosing prompt# with this tag";

}  // namespace

extern "C" const rt_info rt_prompttag_info = {nullptr, "quon-rt:Rt.PromptTag#", nullptr, 0, 0,
                                               RT_PROMPTTAG, 0, 0, 0, 0};

extern "C" RT_ENTRY(rt_newPromptTag) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS);
  o->info = RT_DESC(rt_prompttag_info);
  o->ccs = rt::ccs(R);
  return rt_ref(o, 0);
}

namespace {

RT_ENTRY(resume_entry);
const rt_info continuation_info = {resume_entry, "quon-rt:Rt.Continuation", "pv", 0, 1,
                                   RT_FUN, 2, 2, RT_F_TOKEN, 0};

// Applying a continuation: self holds the Captured record, a0 the action.
RT_ENTRY(resume_entry) {
  rt_word &held = rt_obj_of(self)->p[0];
  auto *k = reinterpret_cast<Captured *>(held);
  rt_tso *t = R->tso;
  if (!k) rt_raise_error(R, "continuation of control0# applied a second time: it resumes once");
  if (k->owner != t)
    rt_raise_error(R, "continuation of control0# applied by another thread than the one that captured it");
  held = 0;
  unsuspend(k);
  Delim *d = k->d;
  // The captured frames go on top of this context: its stacks and prompts
  // lie beneath them now.
  d->sw.outer = t->stack_switches;
  d->sw.left_hi = current_hi(t);
  if (k->inner) {
    k->inner_last->outer = static_cast<Delim *>(t->prompts);
    t->prompts = k->inner;
  }
  d->evaluating = static_cast<rt::Evaluation *>(R->evaluating);
  if (k->evals) {
    k->evals_last->outer = d->evaluating;
    R->evaluating = k->evals;
  }
  const rt_word saved_limit = rt::stack_limit(R);
  const uintptr_t saved_lo = native.cur_lo;
  const uint32_t mask = R->mask;
  R->mask = k->mask;
  rt::set_stack_limit(R, k->limit);
  native.cur_lo = k->cur_lo;
  native.in_use += k->in_use;
  d->how = How::running;
  __atomic_store_n(&t->stack_switches, k->chain, __ATOMIC_RELEASE);
  const uintptr_t to = k->sp;
#ifdef QUON_ASAN_FIBERS
  void *fake = nullptr;
  d->resume_fake = k->fake;
  __sanitizer_start_switch_fiber(&fake, reinterpret_cast<void *>(k->cur_lo), kSegment);
#endif
  scanned_free(k);
  rt_ctx_swap(&d->sw.left_sp, to, a0);
#ifdef QUON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  return outcome(R, d, saved_limit, saved_lo, mask);
}

}  // namespace

extern "C" RT_ENTRY(rt_prompt) {
  rt_tso *t = R->tso;
  // Prompts take segments out of the same budget as deeper evaluation and
  // application: a recursion through prompt# ends as theirs does.
  if (native.in_use + kSegment > budget()) rt::stack_overflow(R);
  Segment *seg = take_segment();
  if (!seg) rt::stack_overflow(R);
  auto *d = new (scanned_alloc(sizeof(Delim))) Delim{};
  d->tag = self;
  d->action = a0;
  d->seg = seg;
  d->R = R;
  d->how = How::running;
  d->outer = static_cast<Delim *>(t->prompts);
  t->prompts = d;
  d->evaluating = static_cast<rt::Evaluation *>(R->evaluating);
  d->sw.outer = t->stack_switches;
  d->sw.left_hi = current_hi(t);
  d->sw.seg_hi = seg->hi;
  const rt_word saved_limit = rt::stack_limit(R);
  const uintptr_t saved_lo = native.cur_lo;
  const uint32_t mask = R->mask;
  native.in_use += kSegment;
  native.cur_lo = seg->lo;
  rt::set_stack_limit(R, limit_for(seg->lo, kSegment));
  uintptr_t start = fresh_context(seg, action_base, d);
  __atomic_store_n(&t->stack_switches, &d->sw, __ATOMIC_RELEASE);
#ifdef QUON_ASAN_FIBERS
  void *fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, reinterpret_cast<void *>(seg->lo), kSegment);
#endif
  rt_ctx_swap(&d->sw.left_sp, start, 0);
#ifdef QUON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  // The prompt is gone whatever happened: the action ended, or control0#
  // removed it.
  t->prompts = d->outer;
  return outcome(R, d, saved_limit, saved_lo, mask);
}

extern "C" RT_ENTRY(rt_control0) {
  rt_tso *t = R->tso;
  const rt_obj *tag = rt_obj_of(self);
  Delim *d = static_cast<Delim *>(t->prompts);
  Delim *inner = nullptr, *inner_last = nullptr;
  for (; d && rt_obj_of(d->tag) != tag; d = d->outer) {
    if (!inner) inner = d;
    inner_last = d;
  }
  if (!d) rt_raise_error(R, kNoPrompt);
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  auto *k = static_cast<Captured *>(scanned_alloc(sizeof(Captured)));
  *k = Captured{};
  k->d = d;
  k->chain = t->stack_switches;
  k->inner = inner;
  k->inner_last = inner_last;
  // The evaluations since the prompt leave the thread with the frames.
  for (auto *e = static_cast<rt::Evaluation *>(R->evaluating); e != d->evaluating; e = e->outer) {
    if (!k->evals) k->evals = e;
    k->evals_last = e;
  }
  R->evaluating = d->evaluating;
  k->owner = t;
  k->mask = R->mask;
  k->limit = rt::stack_limit(R);
  k->cur_lo = native.cur_lo;
  // The segments from the prompt's inwards leave the thread with the frames.
  size_t held = 0;
  for (const rt::StackSwitch *sw = k->chain;; sw = sw->outer) {
    held += kSegment;
    if (sw == &d->sw) break;
  }
  k->in_use = held;
  native.in_use -= held;
  o->info = RT_DESC(continuation_info);
  o->ccs = rt::ccs(R);
  o->p[0] = reinterpret_cast<rt_word>(k);
  d->cont = rt_ref(o, RT_FUN_PTAG(2));
  d->value = a0;
  d->how = How::captured;
  suspend(k);
#ifdef QUON_ASAN_FIBERS
  __sanitizer_start_switch_fiber(&k->fake, d->back_bottom, d->back_size);
#endif
  rt_word action = rt_ctx_swap(&k->sp, d->sw.left_sp, 0);
  // k is freed by now: what it held came back through d.
#ifdef QUON_ASAN_FIBERS
  __sanitizer_finish_switch_fiber(d->resume_fake, &d->back_bottom, &d->back_size);
#endif
  // Resumed: the action given to the continuation stands for control0#'s
  // result.
  rt_word token = 0;
  return rt_apply(R, action, 1, &token);
}

void rt::for_each_suspended_evaluation(void (*f)(Evaluation *, void *), void *ctx) {
  pthread_mutex_lock(&suspended_lock);
  for (const Captured *k = suspended_head; k; k = k->next)
    for (Evaluation *e = k->evals; e; e = e == k->evals_last ? nullptr : e->outer) f(e, ctx);
  pthread_mutex_unlock(&suspended_lock);
}

void rt::for_each_suspended_range(void (*f)(uintptr_t, uintptr_t, void *), void *ctx) {
  pthread_mutex_lock(&suspended_lock);
  for (const Captured *k = suspended_head; k; k = k->next) {
    const rt::StackSwitch *sw = k->chain;
    f(k->sp, sw->seg_hi, ctx);
    for (; sw != &k->d->sw; sw = sw->outer) f(sw->left_sp, sw->left_hi, ctx);
  }
  pthread_mutex_unlock(&suspended_lock);
}
