/*
 * quon/rt/compact.h -- compact regions (Compact#).
 */
#ifndef QUON_RT_COMPACT_H
#define QUON_RT_COMPACT_H

#include "quon/rt/object.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rt_compact_obj {
  rt_word info, ccs;
  rt_word first, last; /* rt_compact_block references (tag 0) */
  rt_word block_size;  /* bytes of the blocks opened from now on */
  rt_word bytes;       /* bytes of all blocks */
} rt_compact_obj;

/* A block of a compact region.  Its header is one word, not two: word 1 is
 * already the chain.  The exported part (from `self`) is what an export
 * writes out and an import reads back. */
QN_FLEXIBLE_BEGIN
typedef struct rt_compact_block {
  rt_word info;                  /* RT_DESC(rt_compact_block_info) */
  struct rt_compact_block *next; /* the next block of the chain, or null */
  rt_word owner;                 /* the region (rt_compact_obj), 0 until joined */
  rt_word capacity;              /* bytes of the exported part */
  rt_word self;                  /* exported part: its own address when written */
  rt_word used;                  /* bytes used, these two words included */
  rt_word data[];                /* the copied objects, back to back */
} rt_compact_block;
QN_FLEXIBLE_END

static inline rt_compact_obj *rt_compact_of(rt_word r) { return (rt_compact_obj *)(r & ~RT_TAG_MASK); }

/* --------------------------------------------------------- compact regions */

/* Compact#: a chain of blocks into which values are copied deeply
 * (runtime/compact*.cpp; docs/architecture.md draws the blocks).  Copying
 * evaluates each object first and refuses functions, mutable objects and
 * constructors whose plain words hold an address inside a heap object (a
 * byte string's start address) with an error exception; a block size the heap can never hold (beyond
 * its large-object space or its limit, and anything beyond 2^40) raises
 * heap overflow: asked of compactNew# or compactAllocateBlock#, or when a
 * region opens a block of it (compactResize# refuses only what passes
 * 2^40 at once).
 *   rt_compactNew#(block size) -> Compact#
 *   rt_compactAdd#(c, value) -> the copy;  rt_compactAddWithSharing# keeps
 *                       the sharing inside the value
 *   rt_compactSize#(c) -> bytes of all blocks
 *   rt_compactResize#(c, block size)      size of the blocks opened from now
 *   rt_compactContains#(c, value), rt_compactContainsAny#(value) -> 0 | 1
 *   rt_compactGetFirstBlock#(c), rt_compactGetNextBlock#(c, block)
 *                       -> block (0 after the last), ret[1] its size
 *   rt_compactAllocateBlock#(size, previous block or 0) -> block
 *   rt_compactFixupPointers#(first block, old root) -> Compact#, ret[1]
 *                       the root (0, and no region, when the fix-up fails)
 * Writers of one region must not run at the same time.
 * What an accepted import guarantees: the region is structurally sound,
 * as sound as one this process made: every object has a descriptor of a
 * kind a region holds (of an object file loaded here, of the same build)
 * and fits its block, and every reference lands on the start of such an
 * object with the tag bits its references carry.  Nothing checks the
 * contents against the type the program reads the root as: an image of
 * another value of the same shapes is accepted, and the program sees what
 * it holds.  The fix-up is the only validation. */
extern const rt_info rt_compact_info;
RT_ENTRY_HASH(rt_compactNew);
RT_ENTRY_HASH(rt_compactAdd);
RT_ENTRY_HASH(rt_compactAddWithSharing);
RT_ENTRY_HASH(rt_compactSize);
RT_ENTRY_HASH(rt_compactResize);
RT_ENTRY_HASH(rt_compactContains);
RT_ENTRY_HASH(rt_compactContainsAny);
RT_ENTRY_HASH(rt_compactGetFirstBlock);
RT_ENTRY_HASH(rt_compactGetNextBlock);
RT_ENTRY_HASH(rt_compactAllocateBlock);
RT_ENTRY_HASH(rt_compactFixupPointers);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
