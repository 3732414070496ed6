// evaluation.h: the records of the evaluations of suspended computations
// (rt::Evaluation) that each thread keeps on its stack, and claiming them
// (runtime/eval.cpp).  The states of the computations are drawn in
// quon/rt/eval.h.
#pragma once

#include <cstdint>

#include "base.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"

namespace rt {

// The record of one evaluation of a suspended computation, on the stack of
// the thread evaluating it, linked from its register table (R->evaluating,
// innermost first).  The states it moves through are drawn in
// quon/rt/eval.h; runtime/eval.cpp keeps the records.
struct Evaluation {
  Evaluation *outer;
  rt_obj *obj;
  const rt_info *info;  // obj's descriptor when the evaluation began
  uintptr_t how;        // kUnclaimed, kClaimed, ... below, and kWalked
  uintptr_t mask;       // the masking state it began in, for noDuplicate#
};
enum : uint32_t {
  kUnclaimed = 0,  // entered without a claim
  kClaimed = 1,    // this thread's claim is in the state word
  kShared = 2,     // a claim attempt found another thread's claim or a value
  kAgain = 3,      // one found this thread's claim: evaluated inside itself
  kHow = 3,
  kWalked = 4,     // a claim walk has passed it (and everything outside it)
  kOwned = 8,      // noDuplicate# found it, and everything outside it, this
                   // thread's alone
};
// Claims every unclaimed evaluation of the calling thread, innermost
// first, down to the first record an earlier walk passed.  One test while
// there is none.
void claim_walk(rt_regs *R);
inline bool evaluations_claimed(const rt_regs *R) {
  auto *e = static_cast<const Evaluation *>(R->evaluating);
  return !e || (e->how & kWalked);
}
inline void claim_evaluations(rt_regs *R) {
  if (RT_UNLIKELY(!evaluations_claimed(R))) claim_walk(R);
}
// Unwinds to the evaluation `to` (noDuplicate#, runtime/eval.cpp), which
// then waits for the outcome another thread gives the computation.  Not a
// language exception: no handler of the language sees it; everything it
// passes is abandoned as for an asynchronous exception.
struct Abandon {
  Evaluation *to;
};
// With the world stopped (a collection's hooks): f(e) for each evaluation
// of each attached thread (threads.cpp) and of each captured continuation
// nobody has applied yet (stack.cpp).
void for_each_thread_evaluation(void (*f)(Evaluation *, void *), void *ctx);
void for_each_suspended_evaluation(void (*f)(Evaluation *, void *), void *ctx);

}  // namespace rt
