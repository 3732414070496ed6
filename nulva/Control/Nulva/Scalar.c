/* Control.Nulva: the instances of types whose values have no lazily
 * evaluated parts, or whose parts are not followed (references, pointers,
 * functions, identifiers): complete evaluation is evaluation to weak head
 * normal form.  Every record is static; the NFData records share the code of
 * rwhnf, each under its own descriptor. */
#include "Control/Nulva.h"
#include "Control/Nulva/Scalar.syms.h"
#include "quon/base-internal.h"
#include "quon/internal-generics.h"
#include "quon/internal-monoid.h"
#include "quon/internal-typeable.h"
#include "quon/internal-void.h"
#include "quon/rt/core.h"

/* The weak-head family: local name, type as instance names write it. */
#define NV_WHNF_TYPES(X)                                                        \
  X(Int, "Int") X(Word, "Word") X(Char, "Char") X(Float, "Float")                 \
  X(Double, "Double") X(Bool, "Bool") X(Ordering, "Ordering")                     \
  X(Integer, "Integer") X(Natural, "Natural")                                     \
  X(Int8, "Int8") X(Int16, "Int16") X(Int32, "Int32") X(Int64, "Int64")           \
  X(Word8, "Word8") X(Word16, "Word16") X(Word32, "Word32") X(Word64, "Word64")   \
  X(CChar, "CChar") X(CSChar, "CSChar") X(CUChar, "CUChar") X(CShort, "CShort")   \
  X(CUShort, "CUShort") X(CInt, "CInt") X(CUInt, "CUInt") X(CLong, "CLong")       \
  X(CULong, "CULong") X(CPtrdiff, "CPtrdiff") X(CSize, "CSize")                   \
  X(CWchar, "CWchar") X(CSigAtomic, "CSigAtomic") X(CLLong, "CLLong")             \
  X(CULLong, "CULLong") X(CBool, "CBool") X(CIntPtr, "CIntPtr")                   \
  X(CUIntPtr, "CUIntPtr") X(CIntMax, "CIntMax") X(CUIntMax, "CUIntMax")           \
  X(CClock, "CClock") X(CTime, "CTime") X(CUSeconds, "CUSeconds")                 \
  X(CSUSeconds, "CSUSeconds") X(CFloat, "CFloat") X(CDouble, "CDouble")           \
  X(CFile, "CFile") X(CFpos, "CFpos") X(CJmpBuf, "CJmpBuf")                       \
  X(IORef, "IORef") X(STRef, "STRef") X(MVar, "MVar") X(Ptr, "Ptr")               \
  X(FunPtr, "FunPtr") X(StableName, "StableName")                                 \
  X(ThreadId, "ThreadId") X(Unique, "Unique") X(Fixed, "Fixed")                   \
  X(Refl, ":~:") X(HRefl, ":~~:") X(MaskingState, "MaskingState")                 \
  X(Function, "(->)")

#define NV_WHNF_RECORD(T, name)                                                 \
  QN_FUN_VALUE(, nf##T, rwhnf_fn, NV_NAME("NFData@" name), "p", 1, 0);
NV_WHNF_TYPES(NV_WHNF_RECORD)

/* The same effect through a body function of their own. */
#define NV_BODY_TYPES(X)                                                        \
  X(All, "All") X(Any, "Any") X(Fingerprint, "Fingerprint")                       \
  X(ByteArray, "ByteArray") X(MutableByteArray, "MutableByteArray") X(Proxy, "Proxy")
#define NV_BODY_RECORD(T, name) NV_LOCAL_FUNCTION(rnfBody##T, "$crnf@" name, 1);
NV_BODY_TYPES(NV_BODY_RECORD)

/* Unit returns the evaluated value itself; Void is absurd. */
QN_FUN_VALUE(, nfVoid, absurd_fn, NV_NAME("NFData@Void"), "p", 1, 0);

/* NFData1 of the reference-like type constructors: the element type is
 * never touched. */
NV_LOCAL_FUNCTION(whnfIgnoring1, "$crnf ignoring the element", 2);
NV_LOCAL_FUNCTION(proxySuper, "$p0NFData1@Proxy", 2);
NV_LIFTED_RECORD(nf1Proxy_val, NFData1Record_con, proxySuper_val, 2, whnfIgnoring1_val, 2);
#define NV_REF1_TYPES(X)                                                        \
  X(Refl) X(HRefl) X(STRef) X(IORef) X(MVar) X(Ptr) X(FunPtr) X(StableName) X(Fixed)
#define NV_REF1_RECORD(T)                                                       \
  NV_LIFTED_RECORD(nf1##T##_val, NFData1Record_con, whnfIgnoring1_val, 2, whnfIgnoring1_val, 2);
NV_REF1_TYPES(NV_REF1_RECORD)

/* NFData2: the superclass field returns the static NFData1 record. */
NV_LOCAL_FUNCTION(whnfIgnoring2, "liftRnf2 ignoring the elements", 3);
#define NV_REF2_TYPES(X) X(STRef, "STRef") X(Refl, ":~:") X(HRefl, ":~~:")
#define NV_REF2_RECORD(T, name)                                                 \
  RT_ENTRY(nf2##T##Super_fn);                                         \
  QN_FUN_VALUE(, nf2##T##Super, nf2##T##Super_fn, NV_NAME("$p0NFData2@" name), "p", 1, 0); \
  RT_ENTRY(nf2##T##Super_fn) {                                                  \
    return RT_SREF(nf1##T##_val, 1);                                            \
  }                                                                             \
  NV_LIFTED_RECORD(nf2##T##_val, NFData2Record_con, nf2##T##Super_val, 1, whnfIgnoring2_val, 3);
NV_REF2_TYPES(NV_REF2_RECORD)

/* ---- code */

#define NV_BODY_CODE(T, name)                                                   \
  RT_ENTRY(rnfBody##T##_fn) {                                                   \
    __attribute__((musttail)) return rwhnf_fn(R, self, a0, a1, a2, a3);         \
  }                                                                             \
  RT_ENTRY(nf##T##_fn) {                                                        \
    __attribute__((musttail)) return rnfBody##T##_fn(R, self, a0, a1, a2, a3);  \
  }
NV_BODY_TYPES(NV_BODY_CODE)

RT_ENTRY(nfUnit_fn) {
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}
/* a0 the element's record or function (ignored), a1 the value. */
RT_ENTRY(whnfIgnoring1_fn) {
  __attribute__((musttail)) return rwhnf_fn(R, self, a1, 0, 0, 0);
}
RT_ENTRY(proxySuper_fn) {
  __attribute__((musttail)) return rnfBodyProxy_fn(R, self, a1, 0, 0, 0);
}
RT_ENTRY(whnfIgnoring2_fn) {
  __attribute__((musttail)) return rwhnf_fn(R, self, a2, 0, 0, 0);
}
