/*
 * quon/rt.h -- the whole interface of the runtime.
 *
 * Includes every header of quon/rt/: quon/rt/core.h, which includes the
 * core's subjects (the calling convention, the object model, the register
 * table, allocation, the write barrier, evaluation and application,
 * exceptions), and one header per other subject beside it.  Code
 * inside the tree includes the headers it uses; programs may include this
 * one.
 */
#ifndef QUON_RT_H
#define QUON_RT_H

#include "quon/rt/core.h"
#include "quon/rt/heap.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/array.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/mvar.h"
#include "quon/rt/stm.h"
#include "quon/rt/threads.h"
#include "quon/rt/stable.h"
#include "quon/rt/weak.h"
#include "quon/rt/compact.h"
#include "quon/rt/continuation.h"
#include "quon/rt/bco.h"
#include "quon/rt/services.h"
#include "quon/rt/symbols.h"

#endif
