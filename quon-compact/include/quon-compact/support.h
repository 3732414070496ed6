/*
 * quon-compact/support.h -- what the modules of quon-compact share: the
 * handle's layout, actions backed by
 * C++ code, and the region's locked section.
 *
 * Compact (tag 0): the region (Compact#), the root (lazy), the lock (MVar#,
 * full with () while no thread holds it).
 */
#ifndef QUON_COMPACT_SUPPORT_H
#define QUON_COMPACT_SUPPORT_H

#include "quon/prim.h"
#include "Quon/Compact.syms.h"
#include "quon/rt/mvar.h"
#include "quon/rt/core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QC_PACKAGE "quon-compact-0.1.0.0-d225"

/* The word inside a W# or I#, evaluating the box. */
static inline rt_word qc_unbox(rt_regs *R, rt_word box) { return qp_word(rt_eval(R, box)); }

/* The handle's fields, and a fresh handle. */
enum qc_handle_field { QC_REGION, QC_ROOT, QC_LOCK, QC_HANDLE_FIELDS };
static inline rt_word qc_handle(rt_regs *R, rt_word region, rt_word root, rt_word lock) {
  rt_word f[QC_HANDLE_FIELDS];
  f[QC_REGION] = region;
  f[QC_ROOT] = root;
  f[QC_LOCK] = lock;
  return rt_con(R, &Compact_con, f, QC_HANDLE_FIELDS);
}
/* A new full lock: a mailbox holding (). */
rt_word qc_new_lock(rt_regs *R);

/* An action closure running code(R, ctx): code and ctx are its two words. */
extern const rt_info qc_action_info;
typedef rt_word (*qc_code)(rt_regs *R, void *ctx);
enum qc_action_word { QC_ACTION_CODE, QC_ACTION_CTX, QC_ACTION_WORDS };

#ifdef __cplusplus
}

/* Runs f(R) as the action of a runtime entry that takes an action (the
 * masking entries, keepAlive#'s second operand given separately). */
template <class F>
rt_word qc_action(rt_regs *R, F &f) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + QC_ACTION_WORDS);
  o->info = RT_DESC(qc_action_info);
  o->ccs = R->cur_ccs;
  qc_code code = [](rt_regs *R, void *ctx) -> rt_word { return (*static_cast<F *>(ctx))(R); };
  o->p[QC_ACTION_CODE] = reinterpret_cast<rt_word>(code);
  o->p[QC_ACTION_CTX] = reinterpret_cast<rt_word>(&f);
  return rt_ref(o, 1);
}

/* The locked section of a region's lock: take and return the lock with
 * asynchronous exceptions masked, run the work in the caller's own masking
 * state, and return the lock on every exit of the work. */
template <class W>
rt_word qc_locked(rt_regs *R, rt_word lock, W &&work) {
  rt_word s = rt_getMaskingState(R, 0, 0, 0, 0, 0);
  rt_fn restore = s == RT_UNMASKED                ? rt_unmaskAsyncExceptions
                  : s == RT_MASKED_UNINTERRUPTIBLE ? rt_maskUninterruptible
                                                   : rt_maskAsyncExceptions;
  auto section = [&](rt_regs *R) -> rt_word {
    rt_word v = rt_takeMVar(R, lock, 0, 0, 0, 0);
    rt_word r;
    try {
      r = restore(R, qc_action(R, work), 0, 0, 0, 0);
    } catch (rt::Raise &) {
      rt_putMVar(R, lock, v, 0, 0, 0);
      throw;
    }
    rt_putMVar(R, lock, v, 0, 0, 0);
    return r;
  };
  if (s == RT_UNMASKED) return rt_maskAsyncExceptions(R, qc_action(R, section), 0, 0, 0, 0);
  return section(R);
}
#endif

#endif
