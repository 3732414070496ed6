/* Quon.Prim.PtrEq: identity of references.  One operation under fourteen
 * types: the two words are compared whole, tag bits included, and nothing
 * is evaluated or followed.  The result is an Int#, 1 or 0. */
#include "quon/rt.h"
#include "Quon/Prim/PtrEq.syms.h"

#define PTR_EQ(base, name)                                                      \
  RT_ENTRY(base##_fn) {                                                        \
    (void)R, (void)self, (void)a2, (void)a3;                                   \
    return a0 == a1;                                                           \
  }                                                                            \
  RT_FUN_INFO(base##_info, base##_fn, "quon-prim:Quon.Prim.PtrEq." name, "pp", 2, 0); \
  RT_STATIC0(base##_val, base##_info);

PTR_EQ(reallyUnsafePtrEquality, "reallyUnsafePtrEquality")
PTR_EQ(unsafePtrEquality, "unsafePtrEquality#")
PTR_EQ(sameArray, "sameArray#")
PTR_EQ(sameMutableArray, "sameMutableArray#")
PTR_EQ(sameSmallArray, "sameSmallArray#")
PTR_EQ(sameSmallMutableArray, "sameSmallMutableArray#")
PTR_EQ(sameByteArray, "sameByteArray#")
PTR_EQ(sameMutableByteArray, "sameMutableByteArray#")
PTR_EQ(sameMutVar, "sameMutVar#")
PTR_EQ(sameTVar, "sameTVar#")
PTR_EQ(sameMVar, "sameMVar#")
PTR_EQ(sameIOPort, "sameIOPort#")
PTR_EQ(samePromptTag, "samePromptTag#")
PTR_EQ(eqStableName, "eqStableName#")
