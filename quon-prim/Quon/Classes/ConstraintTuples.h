/* Constraint tuples of Quon.Classes: the two pieces of code that the
 * generated ConstraintTuples.c instantiates for every size and member.
 *
 * The record of a constraint tuple of n members is one constructor (tag 0)
 * with n reference fields, field k holding member k's record exactly as it
 * was passed.  Records are only ever handed out evaluated, tag bits 1. */
#ifndef QUON_CLASSES_CONSTRAINT_TUPLES_H
#define QUON_CLASSES_CONSTRAINT_TUPLES_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/eval.h"

#define CT_MAX_MEMBERS 64

/* Builds a record of the n-member constructor con from the members in
 * a0..a3 and R->args[4..n): one allocation, nothing evaluated.  Members
 * beyond the fourth are copied out of the register table before the
 * allocation, as the calling convention asks of every callee. */
static inline rt_word ct_build(rt_regs *R, const rt_info *con, unsigned n, rt_word a0,
                               rt_word a1, rt_word a2, rt_word a3) {
  rt_word rest[CT_MAX_MEMBERS];
  if (n > 4) memcpy(rest, &R->args[4], (n - 4) * sizeof(rt_word));
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + n);
  o->info = RT_DESC(*con);
  o->ccs = R->cur_ccs;
  rt_word first[4] = {a0, a1, a2, a3};
  memcpy(o->p, first, (n < 4 ? n : 4) * sizeof(rt_word));
  if (n > 4) memcpy(&o->p[4], rest, (n - 4) * sizeof(rt_word));
  return rt_ref(o, 1);
}

/* The code of an n-member constructor function (and of the instance, which
 * builds the same record). */
#define CT_BUILDER(name, con, n)                                               \
  RT_ENTRY(name) {                                                             \
    return ct_build(R, &(con), (n), a0, a1, a2, a3);                           \
  }

/* The code of the selectors of member k, for every size of tuple: evaluate
 * the record only if its reference is untagged, read field k through the
 * tag-1 reference, and evaluate the member as a tail call, so the member's
 * value returns straight to the selector's caller. */
#define CT_SELECTOR(name, k)                                                   \
  RT_ENTRY(name) {                                                             \
    rt_word r = a0;                                                            \
    if (rt_tag_bits(r) == 0) r = rt_ap_0_fast(R, r, 0, 0, 0, 0);               \
    rt_word member = *(const rt_word *)(r - 1 + sizeof(rt_word) * (RT_HDR_WORDS + (k))); \
    __attribute__((musttail)) return rt_ap_0_fast(R, member, 0, 0, 0, 0);       \
  }

#endif
