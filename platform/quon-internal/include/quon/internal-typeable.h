/*
 * quon/internal-typeable.h -- Quon.Internal.Typeable of the base library's
 * internal layer (package "quon-internal"): type representations and their
 * complete evaluation.
 *
 * Representations; fingerprints are the two trailing machine words:
 *   TrTyCon      tag 0: the TyCon (quon-prim's), the kind arguments (a list
 *                of SomeTypeRep)
 *   TrApp        tag 1: the function's TypeRep, the argument's TypeRep
 *   TrFun        tag 2: the argument's TypeRep, the result's TypeRep
 *   SomeTypeRep  one field, a TypeRep
 * rnfTypeRep, rnfSomeTypeRep, rnfTyCon, rnfModule evaluate one completely
 * (names, kinds, kind arguments) and return unit.
 */
#ifndef QUON_INTERNAL_TYPEABLE_H
#define QUON_INTERNAL_TYPEABLE_H

#include "Quon/Internal/Typeable.syms.h"

/* Constructors of TypeRep, and the fields of each. */
enum qi_typerep_con { QI_TR_TYCON, QI_TR_APP, QI_TR_FUN };
enum qi_trtycon_field { QI_TRTYCON_TYCON, QI_TRTYCON_KINDS };
enum qi_trapp_field { QI_TRAPP_FUN, QI_TRAPP_ARG };
enum qi_trfun_field { QI_TRFUN_ARG, QI_TRFUN_RES };
enum qi_sometyperep_field { QI_SOMETYPEREP_REP };

#endif
