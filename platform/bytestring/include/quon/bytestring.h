/*
 * quon/bytestring.h -- a byte string as its library lays it out
 * (Data.ByteString.Internal).
 *   BS   tag 0; p[0] the storage object holding the bytes (kept alive
 *        while they are read), p[1] the start address (Addr#), p[2] the
 *        length in bytes (Int#)
 */
#ifndef QUON_BYTESTRING_H
#define QUON_BYTESTRING_H

#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "Data/ByteString/Internal.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const rt_info BS_con;

static inline rt_word qb_bytestring(rt_regs *R, rt_word storage, rt_word addr, rt_word length) {
  rt_word f[3] = {storage, addr, length};
  return rt_con(R, &BS_con, f, 3);
}
static inline rt_word qb_storage(rt_word evaluated) { return rt_field(evaluated, 0); }
static inline rt_word qb_addr(rt_word evaluated) { return rt_field(evaluated, 1); }
static inline rt_word qb_length(rt_word evaluated) { return rt_field(evaluated, 2); }

#ifdef __cplusplus
}
#endif

#endif
