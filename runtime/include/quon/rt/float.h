/*
 * quon/rt/float.h -- the decoding of floating-point numbers.
 *
 * Owns the runtime entries that split a Double# or a Float# into mantissa
 * and exponent (decodeDouble_2Int#, decodeDouble_Int64#,
 * decodeFloat_Int#).  How a Float# or Double# travels in a word is the
 * calling convention's (quon/rt/call.h).
 */
#ifndef QUON_RT_FLOAT_H
#define QUON_RT_FLOAT_H

#include "quon/rt/call.h"
#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* Floating-point decoding (docs/architecture.md); self: the value. */
RT_ENTRY_HASH(rt_decodeDouble_2Int);
RT_ENTRY_HASH(rt_decodeDouble_Int64);
RT_ENTRY_HASH(rt_decodeFloat_Int);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
