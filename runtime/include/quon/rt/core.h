/*
 * quon/rt/core.h -- the core of the runtime's interface.
 *
 * The contract between the runtime (runtime/), the libraries built on it
 * (quon-prim, ...) and compiled code.  Its subjects have a header each,
 * and this one includes them all:
 *
 *   quon/rt/call.h       the calling convention: rt_word, rt_fn, RT_ENTRY,
 *                        Float# and Double# in a word
 *   quon/rt/object.h     references and tag bits, descriptors, the kinds of
 *                        object (RT_KINDS), the layouts of the language's
 *                        values
 *   quon/rt/regs.h       the register table, attaching a thread, safe points
 *   quon/rt/alloc.h      allocation (the inline fast path, the object map)
 *                        and building objects
 *   quon/rt/barrier.h    the generational write barrier, the snapshot
 *                        barrier's flag
 *   quon/rt/eval.h       the states of suspended computations, forcing,
 *                        generic and known application
 *   quon/rt/exception.h  raising, catching and masking, rt::Raise
 *   quon/rt/float.h      decoding floating-point numbers
 *
 * Code may include the subjects it uses instead.  Each of the runtime's
 * other subjects has a header of its own beside these (quon/rt/threads.h,
 * quon/rt/stm.h, ...); quon/rt.h includes every one.  docs/architecture.md
 * says why things are the way they are; these files say what they are.
 */
#ifndef QUON_RT_CORE_H
#define QUON_RT_CORE_H

#include "quon/rt/call.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/barrier.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "quon/rt/float.h"

#endif
