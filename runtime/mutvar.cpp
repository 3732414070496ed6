// Mutable variables (MutVar#): creation, the dirty mark, and the atomic
// read-modify-write entries.  Plain reads and writes are done inline by the
// wrappers; this file is the runtime's side of their write rule.
//
//   MutVar# object   rt_mutvar_obj: value, the current contents, stored as written
//
// A new variable carries rt_MUT_VAR_CLEAN_info.  The first write that finds
// it clean (looking before it stores: the write rule of quon/rt/mutvar.h)
// reports itself through dirty_MUT_VAR, which marks it dirty and,
// when the variable is old, remembers it (rt_remember) for the next minor
// collection; the collection returns the variables it reads and leaves old
// to clean, so their next write reports again.
#include "base.h"
#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/barrier.h"
#include "quon/rt/eval.h"
#include "quon/rt/mutvar.h"

namespace {

rt_obj *mutvar(rt_word v) { return rt_obj_of(v); }
std::atomic<rt_word> &contents(rt_word v) { return rt::atom(rt_mutvar_of(v)->value); }

// A suspended selection of the first field of a pair computed by another
// suspended computation: its one free variable, the pair.
RT_ENTRY(first_of_entry) {
  rt_word pair = rt_eval(R, rt_thunk_of(self)->fv[0]);
  return rt_eval(R, rt_field(pair, 0));
}
const rt_info first_of_info = {first_of_entry, "quon-rt:Rt.firstOf", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};

}  // namespace

extern "C" {

void dirty_MUT_VAR(rt_regs *R, rt_word v, rt_word replaced) {
  // The generational steps are idempotent, so several writers may report
  // one variable at once (each found it clean before its store): the
  // barrier logs it once (the list of dirtied variables may take it more
  // than once).  While marking is open, the value each write replaced is
  // recorded, the snapshot's among them: the first store since the
  // snapshot is a reporting one (a variable dirty then had its contents
  // marked).  The dirty mark is released after the writer's store, which a
  // writer that finds it dirty then follows (rt_mutvar_clean).
  rt::overwrite_barrier(R, replaced);
  std::atomic<rt_word> &info = rt::atom(mutvar(v)->info);
  if (info.load(std::memory_order_relaxed) != RT_DESC(rt_MUT_VAR_DIRTY_info)) {
    info.store(RT_DESC(rt_MUT_VAR_DIRTY_info), std::memory_order_release);
    rt::note_dirtied(R, mutvar(v));
  }
  rt_remember(R, mutvar(v));
}

RT_ENTRY(rt_newMutVar) {
  auto *o = reinterpret_cast<rt_mutvar_obj *>(rt_alloc(R, sizeof(rt_mutvar_obj) / sizeof(rt_word)));
  o->info = RT_DESC(rt_MUT_VAR_CLEAN_info);
  o->ccs = rt::ccs(R);
  o->value = self;
  return rt_ref(o, 0);
}

// atomicModifyMutVar2# v f: the contents x become a suspended `first (f x)`;
// results: x, and the suspended `f x` itself.
RT_ENTRY(rt_atomicModifyMutVar2) {
  rt_word f = a0;
  for (;;) {
    rt_word x = contents(self).load();
    rt_word fx = rt_ap_thunk(R, f, &x, 1);
    rt_word first = rt_thunk(R, &first_of_info, &fx, 1);
    const bool clean = rt_mutvar_clean(self);  // after the allocations, which may collect
    if (contents(self).compare_exchange_strong(x, first)) {
      if (clean) dirty_MUT_VAR(R, self, x);
      R->ret[1] = fx;
      return x;
    }
  }
}

// atomicModifyMutVar_# v f: the contents x become a suspended `f x`;
// results: x and the new contents.
RT_ENTRY(rt_atomicModifyMutVar_) {
  rt_word f = a0;
  for (;;) {
    rt_word x = contents(self).load();
    rt_word fx = rt_ap_thunk(R, f, &x, 1);
    const bool clean = rt_mutvar_clean(self);  // after the allocation, which may collect
    if (contents(self).compare_exchange_strong(x, fx)) {
      if (clean) dirty_MUT_VAR(R, self, x);
      R->ret[1] = fx;
      return x;
    }
  }
}

// casMutVar# v expected new: (0, new) when the contents were `expected`
// (compared as references) and are now `new`; (1, the contents found)
// otherwise.
RT_ENTRY(rt_casMutVar) {
  rt_word expected = a0, desired = a1;
  const bool clean = rt_mutvar_clean(self);
  if (contents(self).compare_exchange_strong(expected, desired)) {
    if (clean) dirty_MUT_VAR(R, self, a0);
    R->ret[1] = desired;
    return 0;
  }
  R->ret[1] = expected;
  return 1;
}

}  // extern "C"
