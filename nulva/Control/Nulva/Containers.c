/* Control.Nulva: containers, functor combinators and wrappers.  An NFData
 * instance is a function of its constraint records, then the value; static
 * NFData1 and NFData2 records exist for the type constructors without
 * constraints, and building functions make fresh ones for the others.  The
 * code is in Containers.cpp and List.cpp. */
#include "Control/Nulva.h"
#include "Control/Nulva/Containers.syms.h"
#include "Control/Nulva/List.syms.h"

/* Walks of one element function; both fields of the NFData1 record hold the
 * walk, since the walk applied to an element record is the container's
 * record.  Maybe and its two wrappers share one code. */
QN_FUN_VALUE(, nfFirstMaybe, nfMaybe_fn, NV_NAME("NFData@Data.Monoid.First"), "pp", 2, 0);
QN_FUN_VALUE(, nfLastMaybe, nfMaybe_fn, NV_NAME("NFData@Data.Monoid.Last"), "pp", 2, 0);
#define NV_ONE_WALK(X)                                                          \
  X(NonEmpty, nfNonEmpty) X(ZipList, nfZipList) X(Maybe, nfMaybe)                 \
  X(FirstMaybe, nfFirstMaybe) X(LastMaybe, nfLastMaybe) X(Ratio, nfRatio)
#define NV_ONE_WALK_RECORD(T, walk)                                             \
  NV_LIFTED_RECORD(nf1##T##_val, NFData1Record_con, walk##_val, 2, walk##_val, 2);
NV_ONE_WALK(NV_ONE_WALK_RECORD)


/* Wrappers without run-time form: the value is the wrapped value. */
#define NV_WRAPPERS(X)                                                          \
  X(Identity, "Identity") X(Down, "Down") X(Dual, "Dual")                         \
  X(SumMonoid, "Data.Monoid.Sum") X(ProductMonoid, "Data.Monoid.Product")         \
  X(Min, "Min") X(Max, "Max") X(FirstValue, "Data.Semigroup.First")               \
  X(LastValue, "Data.Semigroup.Last") X(WrappedMonoid, "WrappedMonoid")
NV_LOCAL_FUNCTION(wrapperSuper, "$p0NFData1 of a wrapper", 2);
NV_LOCAL_FUNCTION(wrapperLift, "liftRnf of a wrapper", 2);
#define NV_WRAPPER_RECORDS(T, name)                                             \
  QN_FUN_VALUE(, nf##T, wrapper_fn, NV_NAME("NFData@" name), "pp", 2, 0);       \
  NV_LIFTED_RECORD(nf1##T##_val, NFData1Record_con, wrapperSuper_val, 2, wrapperLift_val, 2);
RT_ENTRY(wrapper_fn);
NV_WRAPPERS(NV_WRAPPER_RECORDS)
QN_FUN_VALUE(, nfConst, wrapper_fn, NV_NAME("NFData@Const"), "pp", 2, 0);
QN_FUN_VALUE(, nfCompose, wrapper_fn, NV_NAME("NFData@Compose"), "pp", 2, 0);

/* Two-function walks: NFData (two records), the NFData1 building function
 * (the first record) and the static NFData2 record. */
#define NV_TWO_WALKS(X) X(Either, "Either") X(Arg, "Arg") X(Array, "Array")
#define NV_TWO_WALK_RECORDS(T, name)                                            \
  NV_LIFTED_RECORD(nf2##T##_val, NFData2Record_con, nf1##T##_val, 1, nf##T##_val, 3);
NV_TWO_WALKS(NV_TWO_WALK_RECORDS)

/* Const: the first record on the value, the element never used. */
NV_LOCAL_FUNCTION(constLift2, "liftRnf2@Const", 3);
NV_LIFTED_RECORD(nf2Const_val, NFData2Record_con, nf1Const_val, 1, constLift2_val, 3);

/* Compose and the functor Sum and Product over two NFData1 records. */
NV_LOCAL_FUNCTION(composeSuper, "$p0NFData1@Compose", 3);
NV_LOCAL_FUNCTION(composeLift, "liftRnf@Compose", 3);
NV_LOCAL_FUNCTION(sumSuper, "$p0NFData1@Data.Functor.Sum.Sum", 3);
NV_LOCAL_FUNCTION(sumLift, "liftRnf@Data.Functor.Sum.Sum", 4);
NV_LOCAL_FUNCTION(productSuper, "$p0NFData1@Data.Functor.Product.Product", 3);
NV_LOCAL_FUNCTION(productLift, "liftRnf@Data.Functor.Product.Product", 4);
