// Quon.Compact: the handle on a compact region, with its lock.  Every
// operation that writes to or measures a region runs in the region's
// locked section (support.h); reading the root and the membership tests
// take no lock.
#include "quon-compact/support.h"
#include "quon/internal-mvar.h"
#include "quon/rt/compact.h"
#include "quon/rt/mvar.h"
#include "quon/rt/core.h"

namespace {

// The three fields of an evaluated Compact, copied out so the region and lock can be used without
// re-reading the handle.
struct Handle {
  rt_word region, root, lock;
};
// Evaluates the handle once; the root is read as stored and stays unevaluated.
Handle open(rt_regs *R, rt_word c) {
  c = rt_eval(R, c);
  return {rt_field(c, QC_REGION), rt_field(c, QC_ROOT), rt_field(c, QC_LOCK)};
}

// Copies v into the existing region under its lock and returns a new handle sharing region and
// lock, so the old handle keeps its old root.
rt_word add(rt_regs *R, rt_word c, rt_word v, rt_fn copy) {
  Handle h = open(R, c);
  return qc_locked(R, h.lock, [&](rt_regs *R) {
    rt_word root = copy(R, h.region, v, 0, 0, 0);
    return qc_handle(R, h.region, root, h.lock);
  });
}

// Takes no lock: the new region is reachable from no handle until qc_handle returns, and the new
// lock is made last.
rt_word new_handle(rt_regs *R, rt_word size, rt_word share, rt_word v) {
  rt_word region = rt_compactNew(R, size, 0, 0, 0, 0);
  rt_fn copy = qp_is_true(rt_eval(R, share)) ? rt_compactAddWithSharing : rt_compactAdd;
  rt_word root = copy(R, region, v, 0, 0, 0);
  return qc_handle(R, region, root, qc_new_lock(R));
}

constexpr rt_word kDefaultBlock = 31268;

}  // namespace

extern "C" {

// The lock starts full with (), which support.h defines as no thread holding it.
rt_word qc_new_lock(rt_regs *R) {
  rt_word lock = rt_newMVar(R, 0, 0, 0, 0, 0);
  rt_putMVar(R, lock, qp_unit(), 0, 0, 0);
  return lock;
}

RT_ENTRY(Compact_fn) {
  return qc_handle(R, a0, a1, a2);
}

// Reuses the lock cell inside an existing boxed MVar instead of making a new one.
RT_ENTRY(WCompact_fn) {
  rt_word region = a0, root = a1;
  return qc_handle(R, region, root, qi_mvar_cell(rt_eval(R, a2)));
}

RT_ENTRY(mkCompact_fn) {
  rt_word region = a0, root = a1;
  return qc_handle(R, region, root, qc_new_lock(R));
}

RT_ENTRY(compactSized_fn) {
  rt_word share = a1, v = a2;
  return new_handle(R, qc_unbox(R, a0), share, v);
}

RT_ENTRY(compact_fn) {
  return new_handle(R, kDefaultBlock, qp_false(), a0);
}

RT_ENTRY(compactWithSharing_fn) {
  return new_handle(R, kDefaultBlock, qp_true(), a0);
}

RT_ENTRY(getCompact_fn) {
  return rt_eval(R, open(R, a0).root);
}

RT_ENTRY(compactAdd_fn) {
  return add(R, a0, a1, rt_compactAdd);
}

RT_ENTRY(compactAddWithSharing_fn) {
  return add(R, a0, a1, rt_compactAddWithSharing);
}

RT_ENTRY(compactSize_fn) {
  Handle h = open(R, a0);
  return qc_locked(R, h.lock, [&](rt_regs *R) { return qp_box_word(R, rt_compactSize(R, h.region, 0, 0, 0, 0)); });
}

RT_ENTRY(compactResize_fn) {
  rt_word n = a1;
  Handle h = open(R, a0);
  // The size is unboxed before the lock is taken, so evaluating it, or its raising, happens
  // outside the locked section.
  rt_word size = qc_unbox(R, n);
  return qc_locked(R, h.lock, [&](rt_regs *R) {
    rt_compactResize(R, h.region, size, 0, 0, 0);
    return qp_unit();
  });
}

RT_ENTRY(inCompact_fn) {
  rt_word v = a1;
  Handle h = open(R, a0);
  // The value is evaluated first, so membership is tested on the object the value is, not on a
  // suspension of it.
  v = rt_eval(R, v);
  return qp_bool(rt_compactContains(R, h.region, v, 0, 0, 0) != 0);
}

RT_ENTRY(isCompact_fn) {
  return qp_bool(rt_compactContainsAny(R, rt_eval(R, a0), 0, 0, 0, 0) != 0);
}

}  // extern "C"
