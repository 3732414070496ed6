/*
 * Quon.Profiling.Eras: reading, setting and advancing the runtime's user
 * profiling era.  Each action evaluates its Word (if it has one) before the
 * foreign call, so an argument that raises never reaches the runtime, and
 * boxes a word result in a new W#.  The era itself is the runtime's
 * (runtime/eras.cpp); nothing is kept here.
 *
 * The foreign calls are safe ones: our runtime has no lock that a thread
 * holds while it runs language code (the collector stops threads by
 * itself), so there is nothing to release around them, and they are not
 * points where an asynchronous exception is delivered.
 */
#include "quon/prim.h"
#include "Quon/Profiling/Eras.syms.h"
#include "quon/rt/services.h"
#include "quon/rt/core.h"

static inline rt_word word_of(rt_regs *R, rt_word boxed) { return qp_word(rt_eval(R, boxed)); }
static inline rt_word box_word(rt_regs *R, rt_word w) { return rt_con(R, &qp_W_con, &w, 1); }

/* a0 the Word, then the state token. */
RT_ENTRY(setUserEra_fn) {
  setUserEra(word_of(R, a0));
  return qp_unit();
}

/* The state token only. */
RT_ENTRY(getUserEra_fn) {
  return box_word(R, getUserEra());
}

/* a0 the Word to advance by, then the state token. */
RT_ENTRY(incrementUserEra_fn) {
  return box_word(R, incrementUserEra(word_of(R, a0)));
}
