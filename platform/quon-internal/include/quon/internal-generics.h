/*
 * quon/internal-generics.h -- Quon.Internal.Generics of the base library's
 * internal layer (package "quon-internal"): generic representations.
 *
 * The Generic and Generic1 class records (one constructor, tag 0, so
 * evaluated references carry tag bits 1) hold from, to (from1, to1).
 *
 * Representations:
 *   U1        tag 0, no fields (one static value)
 *   :*:       tag 0, the left part, then the right part
 *   L1, R1    tags 0 and 1 of the sum :+:, one field each
 *   K1, M1, Par1, Rec1, :.:   no run-time form: a value is the wrapped value
 *   URec      one constructor per machine type, holding the machine value
 */
#ifndef QUON_INTERNAL_GENERICS_H
#define QUON_INTERNAL_GENERICS_H

#include "Quon/Internal/Generics.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum qi_generic_field { QI_GENERIC_FROM, QI_GENERIC_TO, QI_GENERIC_FIELDS };
/* The fields of :*: and of L1 and R1. */
enum qi_rep_product_field { QI_REP_LEFT, QI_REP_RIGHT, QI_REP_PRODUCT_FIELDS };
enum qi_rep_sum_field { QI_REP_SUM_VALUE, QI_REP_SUM_FIELDS };

#ifdef __cplusplus
}
#endif

#endif
