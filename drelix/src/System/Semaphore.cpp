// System.Semaphore: the code.  Every operation on the operating-system
// object goes through the unix layer; catching, raising again and the
// bracket through the exceptions layer.
#include <cerrno>
#include <climits>
#include <cstdint>

#include <initializer_list>

#include "System/Semaphore.h"

#include "quon/base-internal.h"
#include "quon/exceptions.h"
#include "quon/internal-conc.h"
#include "quon/internal-either.h"
#include "quon/internal-list.h"
#include "quon/unix.h"
#include "quon/prim.h"
#include "quon/rt/threads.h"

namespace {

// Keeps a reference in a register up to this point.
inline void keep_alive(rt_word r) { __asm__ volatile("" ::"r"(r) : "memory"); }

rt_word fn_ref(rt_obj &val, unsigned arity) { return rt_ref(&val, RT_FUN_PTAG(arity)); }
rt_word stack(rt_obj &s) { return rt_ref(&s, rt_info_of(&s)->ptag); }
rt_word int_box(rt_regs *R, int64_t v) {
  rt_word w = static_cast<rt_word>(v);
  return rt_con(R, &qp_I_con, &w, 1);
}
int64_t int_of(rt_regs *R, rt_word boxed) { return qp_int(rt_eval(R, boxed)); }
// Free variable i of the entered suspended computation or function value.
rt_word thunk_fv(rt_word self, unsigned i) { return rt_thunk_of(self)->fv[i]; }
rt_word closure_fv(rt_word self, unsigned i) { return rt_con_of(self)->field[i]; }

rt_word run_io(rt_regs *R, rt_word action) {
  rt_word token = 0;
  return rt_apply(R, action, 1, &token);
}
// A function value of the given descriptor over its n free variables.
rt_word closure(rt_regs *R, const rt_info &info, const rt_word *fv, size_t n) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + n);
  o->info = RT_DESC(info);
  o->ccs = R->cur_ccs;
  for (size_t i = 0; i < n; i++) o->p[i] = fv[i];
  return rt_ref(o, info.ptag);
}

// The suffix for v >= 0: base 62, most significant digit first, built from
// its end.
rt_word base62(rt_regs *R, uint64_t v) {
  rt_word text = qp_nil();
  for (;;) {
    rt_word digit = static_cast<rt_word>(drelix_alphabet[v % 62]);
    rt_word cell[2] = {rt_con(R, &qp_C_con, &digit, 1), text};
    text = rt_con(R, &qp_Cons_con, cell, 2);
    if (v < 62) return text;
    v /= 62;
  }
}

// Candidate v of the fresh names: the smallest Int counts as the largest.
rt_word candidate(rt_regs *R, int64_t v) {
  uint64_t magnitude = v == INT64_MIN ? uint64_t(INT64_MAX) : uint64_t(v < 0 ? -v : v);
  return base62(R, magnitude);
}

// The Semaphore of a name and a handle, built when first used.
rt_word suspended_semaphore(rt_regs *R, rt_word name, rt_word handle) {
  rt_word args[2] = {name, handle};
  return rt_ap_thunk(R, fn_ref(WSemaphore_val, 2), args, 2);
}

// One open under try.  An asynchronous exception (a kill) says nothing
// about the name, so it must never count as a taken name.  The attempt
// runs masked uninterruptibly, and only the open itself in the caller's
// masking state: a kill is received either inside the open, where it is
// noted here as what it is, or once the attempt is over, where it is raised
// as it is; never in try's own steps around the open, where it would become
// a Left like any failure of the open.
struct Attempt {
  rt_word open;
  uint32_t mask;  // the caller's masking state
  bool async;
};
rt_word run_attempt(rt_regs *R, void *ctx) {
  auto *at = static_cast<Attempt *>(ctx);
  try {
    R->mask = at->mask;
    if (at->mask == RT_UNMASKED) rt_safePoint(R);  // a kill that came meanwhile
    rt_word handle = run_io(R, at->open);
    R->mask = RT_MASKED_UNINTERRUPTIBLE;
    return handle;
  } catch (rt::Raise &e) {
    R->mask = RT_MASKED_UNINTERRUPTIBLE;
    at->async = e.async;
    throw;
  }
}

// Opens the name exclusively under try: Left of an action raising the
// failure again, or Right of the semaphore.  A kill during the attempt is
// raised at once, still asynchronous, so that computations it cut short
// are abandoned rather than poisoned.
rt_word create_sem(rt_regs *R, rt_word name, rt_word count) {
  rt_word open_args[4] = {name, rt_ref(&drelix_create_flags, 1), rt_ref(&stdFileMode_val, 1), count};
  Attempt at{rt_apply(R, fn_ref(semOpen_val, 5), 4, open_args), R->mask, false};
  rt_word attempt = qx_action(R, run_attempt, &at);
  rt_word outcome;
  R->mask = RT_MASKED_UNINTERRUPTIBLE;
  try {
    outcome = rt_eval(R, try_fn(R, fn_ref(try_val, 3), stack(drelix_stack_create_try), attempt, 0, 0));
  } catch (...) {
    R->mask = at.mask;
    throw;
  }
  R->mask = at.mask;
  rt_word inner = qi_either_value(outcome);
  if (at.async) {
    R->in_flight = inner;
    throw rt::Raise{inner, true};
  }
  if (at.mask == RT_UNMASKED) rt_safePoint(R);  // a kill that came after the open
  if (qi_is_right(outcome)) return qi_right(R, suspended_semaphore(R, name, inner));
  rt_word again_args[2] = {stack(drelix_stack_create_throw), inner};
  return qi_left(R, rt_apply(R, fn_ref(throwM_val, 3), 2, again_args));
}

rt_word handle_of(rt_regs *R, rt_word sem) { return rt_field(rt_eval(R, sem), SEM_HANDLE); }

// The posts of releaseSemaphore, n >= 1 of them, on the evaluated handle.
// They run masked, so that an asynchronous exception cannot cut the
// release short between two.
__attribute__((noinline)) rt_word post_masked(rt_regs *R, rt_word handle, int64_t n) {
  return qx_masked(R, [&](rt_regs *R2) {
    void *sem = unix_sem_of(handle);
    for (int64_t i = 0; i < n; i++) {
      int r;
      while (__builtin_expect((r = unix_c_sem_post(R2, sem)) == -1, 0) && errno == EINTR) {
      }
      keep_alive(handle);
      if (r == -1) unix_throw_errno(R2, "semPost", errno);
    }
    return qp_unit();
  });
}

// One post that failed, made from the unmasked state while masked: the
// state back, then the failure raised, or the post again from the start
// for EINTR.  No safe point lies between, so the post runs masked as
// before.
__attribute__((noinline, cold)) rt_word post_failed(rt_regs *R, rt_word handle) {
  int err = errno;
  R->mask = RT_UNMASKED;
  if (err != EINTR) unix_throw_errno(R, "semPost", err);
  return post_masked(R, handle, 1);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- records

RT_ENTRY(getSemaphoreName_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}

// The name, then the handle, is evaluated before the record is built.
RT_ENTRY(Semaphore_fn) {
  rt_word f[SEM_FIELDS] = {rt_eval(R, a0), 0};
  f[SEM_HANDLE] = rt_eval(R, a1);
  return rt_con(R, &Semaphore_con, f, SEM_FIELDS);
}
RT_ENTRY(WSemaphore_fn) { __attribute__((musttail)) return Semaphore_fn(R, self, a0, a1, a2, a3); }

RT_ENTRY(semaphoreName_fn) {
  return rt_field(rt_eval(R, a0), SEM_NAME);
}
RT_ENTRY(semaphore_fn) {
  return rt_field(rt_eval(R, a0), SEM_HANDLE);
}

RT_ENTRY(WaitId_fn) {
  rt_word f[WAITID_FIELDS];
  f[WAITID_THREAD] = a0;
  return rt_con(R, &WaitId_con, f, WAITID_FIELDS);
}
RT_ENTRY(waitingThreadId_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, rt_field(rt_eval(R, a0), 0), 0, 0, 0, 0);
}

RT_ENTRY(AbstractSem_fn) {
  rt_word f[ABS_FIELDS] = {a0, a1};
  return rt_con(R, &AbstractSem_con, f, ABS_FIELDS);
}
RT_ENTRY(acquireSem_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, rt_field(rt_eval(R, a0), ABS_ACQUIRE), 0, 0, 0, 0);
}
RT_ENTRY(releaseSem_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, rt_field(rt_eval(R, a0), ABS_RELEASE), 0, 0, 0, 0);
}

// ------------------------------------------------------------ fresh names

RT_ENTRY(iToBase62_fn) {
  return candidate(R, int_of(R, a0));
}

// Candidate k and the rest of the list.  The list ends after k = the
// largest Int.
RT_ENTRY(drelix_candidates_fn) {
  int64_t t = int_of(R, thunk_fv(self, CANDIDATES_SEED));
  int64_t k = int_of(R, thunk_fv(self, CANDIDATES_K));
  int64_t v = static_cast<int64_t>(static_cast<uint64_t>(t) + static_cast<uint64_t>(k));
  rt_word rest = qp_nil();
  if (k != INT64_MAX) {
    rt_word fv[CANDIDATES_FVS];
    fv[CANDIDATES_SEED] = thunk_fv(self, CANDIDATES_SEED);
    fv[CANDIDATES_K] = int_box(R, k + 1);
    rest = rt_thunk(R, &drelix_candidates_info, fv, CANDIDATES_FVS);
  }
  rt_word cell[2] = {candidate(R, v), rest};
  return rt_con(R, &qp_Cons_con, cell, 2);
}

// The seed: the system CPU time of the process times.
RT_ENTRY(drelix_seed_fn) {
  rt_word times = rt_eval(R, thunk_fv(self, SEED_TIMES));
  __attribute__((musttail)) return rt_ap_0_fast(R, rt_field(times, UNIX_TIMES_SYSTEM), 0, 0, 0, 0);
}

RT_ENTRY(random_strings_fn) {
  rt_word fv[CANDIDATES_FVS];
  fv[CANDIDATES_SEED] = a0;
  fv[CANDIDATES_K] = int_box(R, 0);
  return rt_thunk(R, &drelix_candidates_info, fv, CANDIDATES_FVS);
}

// a0 prefix, a1 count, then the token.
RT_ENTRY(freshSemaphore_fn) {
  rt_word times = run_io(R, fn_ref(getProcessTimes_val, 1));
  rt_word seed_fv[SEED_FVS];
  seed_fv[SEED_TIMES] = times;
  rt_word seed = rt_thunk(R, &drelix_seed_info, seed_fv, SEED_FVS);
  rt_word candidates = rt_apply(R, fn_ref(random_strings_val, 1), 1, &seed);
  for (int i = 0;; i++) {
    rt_word cell = rt_eval(R, candidates);
    rt_word suffix_args[2] = {reinterpret_cast<rt_word>(drelix_separator), qp_head(cell)};
    rt_word name_args[2] = {a0, rt_ap_thunk(R, fn_ref(qp_append_val, 2) /* unpackAppendCString# */, suffix_args, 2)};
    rt_word name = rt_ap_thunk(R, fn_ref(append_val, 2), name_args, 2);
    rt_word outcome = rt_eval(R, create_sem(R, name, a1));
    if (qi_is_right(outcome)) return qi_either_value(outcome);
    candidates = qp_tail(cell);
    if (i >= 32 || qp_is_nil(rt_eval(R, candidates))) return run_io(R, qi_either_value(outcome));
  }
}

// ------------------------------------------------------------- operations

// a0 name, a1 count, then the token.
RT_ENTRY(createSemaphore_fn) {
  rt_word outcome = rt_eval(R, create_sem(R, a0, a1));
  if (qi_is_right(outcome)) return qi_either_value(outcome);
  return run_io(R, qi_either_value(outcome));
}

// a0 name, then the token.
RT_ENTRY(openSemaphore_fn) {
  rt_word args[5] = {a0, rt_ref(&drelix_open_flags, 1), rt_ref(&stdFileMode_val, 1), int_box(R, 0), 0};
  rt_word handle = rt_apply(R, fn_ref(semOpen_val, 5), 5, args);
  return suspended_semaphore(R, a0, handle);
}

// a0 the semaphore, then the token (for each of the following).
// semThreadWait's code, inline: a count that is there is taken without a
// call into the unix layer.
RT_ENTRY(waitOnSemaphore_fn) {
  unix_sem_wait(R, handle_of(R, a0), "semThreadWait");
  return qp_unit();
}

RT_ENTRY(tryWaitOnSemaphore_fn) {
  rt_word handle = rt_eval(R, handle_of(R, a0));
  rt_word address = reinterpret_cast<rt_word>(unix_sem_of(handle));
  rt_word took = semTrywaitAddr_fn(R, fn_ref(semTrywaitAddr_val, 2), address, 0, 0, 0);
  keep_alive(handle);
  return took;
}

RT_ENTRY(getSemaphoreValue_fn) {
  __attribute__((musttail)) return semGetValue_fn(R, fn_ref(semGetValue_val, 2), handle_of(R, a0), 0, 0, 0);
}

RT_ENTRY(destroySemaphore_fn) {
  rt_word name = rt_field(rt_eval(R, a0), SEM_NAME);
  __attribute__((musttail)) return semUnlink_fn(R, fn_ref(semUnlink_val, 2), name, 0, 0, 0);
}

// a0 the semaphore, a1 the count, then the token.  A release of one from
// the unmasked state, the common one, is post_masked's steps written out,
// so that only R and the handle live across the post.
RT_ENTRY(releaseSemaphore_fn) {
  rt_word handle = rt_field(rt_eval(R, a0), SEM_HANDLE);  // strict: evaluated
  int64_t n = int_of(R, a1);
  if (n != 1 || R->mask != RT_UNMASKED) return n <= 0 ? qp_unit() : post_masked(R, handle, n);
  R->mask = RT_MASKED_INTERRUPTIBLE;
  int r = unix_c_sem_post(R, unix_sem_of(handle));
  keep_alive(handle);
  if (__builtin_expect(r == -1, 0)) return post_failed(R, handle);
  R->mask = RT_UNMASKED;
  if (__atomic_load_n(&R->pending, __ATOMIC_RELAXED)) rt_safePoint(R);
  return qp_unit();
}

// The waiting thread: the semaphore handle, the callback; the token.  It
// waits masked; the wait is its point of interruption.
RT_ENTRY(drelix_waiter_fn) {
  rt_word handle = closure_fv(self, WAITER_HANDLE), cb = closure_fv(self, WAITER_CALLBACK);
  return qx_masked(R, [&](rt_regs *R2) {
    rt_word wait = rt_apply(R2, fn_ref(semWaitInterruptible_val, 2), 1, &handle);
    rt_word outcome = try_fn(R2, fn_ref(try_val, 3), stack(drelix_stack_wait_try), wait, 0, 0);
    rt_word args[2] = {outcome, 0};
    rt_apply(R2, cb, 2, args);
    return qp_unit();
  });
}

// a0 the semaphore, a1 the callback, then the token.
RT_ENTRY(forkWaitOnSemaphoreInterruptible_fn) {
  rt_word handle = handle_of(R, a0);
  rt_word fv[WAITER_FVS];
  fv[WAITER_HANDLE] = handle;
  fv[WAITER_CALLBACK] = a1;
  rt_word waiter = closure(R, drelix_waiter_info, fv, WAITER_FVS);
  rt_word tid = rt_fork(R, waiter, 0, 0, 0, 0);
  rt_word thread[QI_THREADID_FIELDS];
  thread[QI_THREADID_TSO] = tid;
  rt_word wait_id[WAITID_FIELDS];
  wait_id[WAITID_THREAD] = rt_con(R, &ThreadId_con, thread, QI_THREADID_FIELDS);
  return rt_con(R, &WaitId_con, wait_id, WAITID_FIELDS);
}

// a0 the WaitId, then the token.
RT_ENTRY(interruptWaitOnSemaphore_fn) {
  rt_word tid = rt_eval(R, rt_field(rt_eval(R, a0), WAITID_THREAD));
  rt_killThread(R, rt_field(tid, QI_THREADID_TSO), RT_EXC(rt_exc_thread_killed), 0, 0, 0);
  return qp_unit();
}

// Release of withAbstractSem: runs the release action; resource, exit
// case, token.
RT_ENTRY(drelix_release_fn) {
  return run_io(R, closure_fv(self, RELEASE_ACTION));
}
// Body of withAbstractSem: runs the action; resource, token.
RT_ENTRY(drelix_body_fn) {
  return run_io(R, closure_fv(self, BODY_ACTION));
}
// The first component of the bracket's pair.
RT_ENTRY(drelix_fst_fn) {
  rt_word pair = rt_eval(R, thunk_fv(self, FST_PAIR));
  __attribute__((musttail)) return rt_ap_0_fast(R, qp_fst(pair), 0, 0, 0, 0);
}

// a0 the abstract semaphore, a1 the action, then the token.
RT_ENTRY(withAbstractSem_fn) {
  rt_word a = rt_eval(R, a0);
  rt_word acquire = rt_ap_thunk(R, fn_ref(acquireSem_val, 1), &a, 1);
  rt_word release_action = rt_ap_thunk(R, fn_ref(releaseSem_val, 1), &a, 1);
  rt_word release_fv[RELEASE_FVS];
  release_fv[RELEASE_ACTION] = release_action;
  rt_word release = closure(R, drelix_release_info, release_fv, RELEASE_FVS);
  rt_word body_fv[BODY_FVS];
  body_fv[BODY_ACTION] = a1;
  rt_word body = closure(R, drelix_body_info, body_fv, BODY_FVS);
  R->args[4] = 0;
  rt_word pair = generalBracket_fn(R, fn_ref(generalBracket_val, 5), stack(drelix_stack_bracket), acquire, release, body);
  rt_word fst_fv[FST_FVS];
  fst_fv[FST_PAIR] = pair;
  return rt_thunk(R, &drelix_fst_info, fst_fv, FST_FVS);
}

}  // extern "C"
