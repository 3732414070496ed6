/*
 * quon/internal-box.h -- the helpers of quon-internal's constructors of one
 * field, written once: the boxes of runtime objects (quon/internal-mvar.h,
 * quon/internal-ptr.h, quon/internal-weak.h, quon/internal-kyrn.h) and
 * Just, Left and Right (quon/internal-maybe.h, quon/internal-either.h).
 * Each macro defines an inline function under the name given.
 */
#ifndef QUON_INTERNAL_BOX_H
#define QUON_INTERNAL_BOX_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"

/* name(R, x): a fresh value of the constructor con holding x, as given. */
#define QI_BOX(name, con)                                                        \
  static inline rt_word name(rt_regs *R, rt_word x) { return rt_con(R, &(con), &x, 1); }
/* name(v): the field of v, an evaluated value of such a constructor. */
#define QI_UNBOX(name)                                                           \
  static inline rt_word name(rt_word evaluated) { return rt_field(evaluated, 0); }
/* name(v): whether v, an evaluated value of a type of two constructors,
 * the first without fields or failing (Nothing, Left), is the second. */
#define QI_IS_SECOND(name)                                                       \
  static inline int name(rt_word evaluated) { return rt_tag_bits(evaluated) == 2; }

#endif
