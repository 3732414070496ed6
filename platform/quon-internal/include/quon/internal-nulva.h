/*
 * quon/internal-nulva.h -- the pieces of the base library's internal layer
 * that deep evaluation (nulva) reads or builds: package "quon-internal".
 *
 * Class records (one constructor, tag 0, so evaluated references carry tag
 * bits 1; superclass records first, then the methods in declaration order;
 * the monad hierarchy is quon/internal-monad-records.h).  nulva only reads
 * the records it is given; the field indices are:
 *   Num          +, -, *, negate, abs, signum, fromInteger
 *   Real         Num, Ord, toRational
 *   Integral     Real, Enum, quot, rem, div, mod, quotRem, divMod, toInteger
 *   Generic      from, to         Generic1   from1, to1
 * The Semigroup and Monoid records are quon/internal-monad.h's.
 *
 * Non-empty lists (Quon.Internal.Monoid): one constructor :| with the head,
 * then the tail (an ordinary list).
 *
 * Generic representations (Quon.Internal.Generics):
 *   U1        tag 0, no fields (one static value)
 *   :*:       tag 0, the left part, then the right part
 *   L1, R1    tags 0 and 1 of the sum :+:, one field each
 *   K1, M1, Par1, Rec1, :.:   no run-time form: a value is the wrapped value
 *   URec      one constructor per machine type, holding the machine value
 *
 * The containers nulva walks, read by constructor tag and field (reference
 * fields first, then machine words):
 *   Maybe      Nothing (tag 0), Just (tag 1, one field)
 *   Either     Left (tag 0), Right (tag 1), one field each; the functor Sum
 *              likewise (InL, InR)
 *   Arg, Complex, Ratio, the functor Product    one constructor, two fields
 *   Array      p[0] lower bound, p[1] upper bound, p[2] the elements (an
 *              Array# in index order), p[3] the element count (a word)
 *   ZipList, First and Last of Maybe, Identity, Down, Dual, Sum, Product,
 *   Min, Max, First and Last of a value, WrappedMonoid, Const, Compose:
 *              no run-time form
 *
 * Type representations (Quon.Internal.Typeable); fingerprints are the two
 * trailing machine words:
 *   TrTyCon      tag 0: the TyCon (quon-prim's), the kind arguments (a list
 *                of SomeTypeRep)
 *   TrApp        tag 1: the function's TypeRep, the argument's TypeRep
 *   TrFun        tag 2: the argument's TypeRep, the result's TypeRep
 *   SomeTypeRep  one field, a TypeRep
 * rnfTypeRep, rnfSomeTypeRep, rnfTyCon, rnfModule evaluate one completely
 * (names, kinds, kind arguments) and return unit.
 *
 * Base records deep evaluation walks (quon/base-internal.h has SrcLoc):
 *   ExitCode     ExitSuccess (tag 0), ExitFailure (tag 1, an Int)
 *   CallStack    EmptyCallStack (tag 0), PushCallStack (tag 1), and tag 2,
 *                a frozen stack wrapping one inner stack
 *   Version      one constructor: a list of Int, a list of Strings
 *
 * absurd (Quon.Internal.Void): evaluates its argument, a value of the empty
 * type, which can only raise.
 * errorWithoutStackTrace (Quon.Internal.ErrorCall): raises the error
 * exception whose message is the given character list, with no call stack.
 */
#ifndef QUON_INTERNAL_NULVA_H
#define QUON_INTERNAL_NULVA_H

#include "quon/rt.h"
#include "Quon/Internal/ErrorCall.syms.h"
#include "Quon/Internal/Generics.syms.h"
#include "Quon/Internal/Monoid.syms.h"
#include "Quon/Internal/Typeable.syms.h"
#include "Quon/Internal/Void.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum qi_num_field {
  QI_NUM_PLUS, QI_NUM_MINUS, QI_NUM_TIMES, QI_NUM_NEGATE, QI_NUM_ABS, QI_NUM_SIGNUM,
  QI_NUM_FROMINTEGER, QI_NUM_FIELDS
};
enum qi_real_field { QI_REAL_NUM, QI_REAL_ORD, QI_REAL_TORATIONAL, QI_REAL_FIELDS };
enum qi_integral_field {
  QI_INTEGRAL_REAL, QI_INTEGRAL_ENUM, QI_INTEGRAL_QUOT, QI_INTEGRAL_REM, QI_INTEGRAL_DIV,
  QI_INTEGRAL_MOD, QI_INTEGRAL_QUOTREM, QI_INTEGRAL_DIVMOD, QI_INTEGRAL_TOINTEGER, QI_INTEGRAL_FIELDS
};
enum qi_generic_field { QI_GENERIC_FROM, QI_GENERIC_TO, QI_GENERIC_FIELDS };

extern const rt_info NonEmpty_con;
extern const rt_info U1_con, Product_con, L1_con, R1_con;
extern rt_obj U1_val;

extern const rt_info TrTyCon_con, TrApp_con, TrFun_con, SomeTypeRep_con;
extern rt_obj rnfTypeRep_val, rnfSomeTypeRep_val, rnfTyCon_val, rnfModule_val;
RT_ENTRY(rnfTypeRep_fn);
RT_ENTRY(rnfSomeTypeRep_fn);
RT_ENTRY(rnfTyCon_fn);
RT_ENTRY(rnfModule_fn);

extern const rt_info absurd_info, errorWithoutStackTrace_info;
extern rt_obj absurd_val, errorWithoutStackTrace_val;
RT_ENTRY(absurd_fn);
RT_ENTRY(errorWithoutStackTrace_fn);

#ifdef __cplusplus
}
#endif

#endif
