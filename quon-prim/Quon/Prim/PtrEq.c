/* Quon.Prim.PtrEq: identity of references.  One operation under fourteen
 * types: the two words are compared whole, tag bits included, and nothing
 * is evaluated or followed.  The result is an Int#, 1 or 0. */
#include "quon/rt/core.h"
#include "Quon/Prim/PtrEq.syms.h"

#define PTR_EQ(base)                                                            \
  RT_ENTRY(base##_fn) {                                                        \
    return a0 == a1;                                                           \
  }

PTR_EQ(reallyUnsafePtrEquality)
PTR_EQ(unsafePtrEquality)
PTR_EQ(sameArray)
PTR_EQ(sameMutableArray)
PTR_EQ(sameSmallArray)
PTR_EQ(sameSmallMutableArray)
PTR_EQ(sameByteArray)
PTR_EQ(sameMutableByteArray)
PTR_EQ(sameMutVar)
PTR_EQ(sameTVar)
PTR_EQ(sameMVar)
PTR_EQ(sameIOPort)
PTR_EQ(samePromptTag)
PTR_EQ(eqStableName)
