/* Quon.CString: the static values of Bytes and the descriptors of the
 * suspended rests.  The code is in CString.cpp. */
#include "quon/rt/core.h"
#include "Quon/CString.syms.h"

#define Q(name) "quon-prim:Quon.CString." name

/* ---- Bytes: the length of a UTF-8 sequence.  The decoders branch on the
 * lead byte and never build these. */
RT_STATIC0(BytesOne_val, BytesOne_con);
RT_STATIC0(BytesTwo_val, BytesTwo_con);
RT_STATIC0(BytesThree_val, BytesThree_con);
RT_STATIC0(BytesFour_val, BytesFour_con);
const rt_word Bytes_tbl[4] = {RT_SREF(BytesOne_val, 1), RT_SREF(BytesTwo_val, 2), RT_SREF(BytesThree_val, 3),
                              RT_SREF(BytesFour_val, 4)};

/* ---- the suspended rest of each producing function.  Free variables,
 * references first: list forms (address), append forms (rest, address),
 * folds (f, z, address).  The address is that of the next sequence.  The
 * rests of the list and append forms only read immutable bytes and build
 * fresh cells, so they are repeatable (never claimed; see quon/rt/eval.h);
 * a fold's rest applies the caller's function and is an ordinary one. */
#define REST(base, name, ptrs, flags)                                           \
  RT_ENTRY(base##_rest_entry);                                                 \
  const rt_info base##_rest_info = {base##_rest_entry, Q(name " rest"), 0, ptrs, 1, \
                                    RT_THUNK, 0, 0, flags, 0}

REST(unpack, "unpackCString#", 0, RT_F_REPEATABLE);
REST(append, "unpackAppendCString#", 1, RT_F_REPEATABLE);
REST(foldr, "unpackFoldrCString#", 2, 0);
REST(unpack8, "unpackCStringUtf8#", 0, RT_F_REPEATABLE);
REST(append8, "unpackAppendCStringUtf8#", 1, RT_F_REPEATABLE);
REST(foldr8, "unpackFoldrCStringUtf8#", 2, 0);
