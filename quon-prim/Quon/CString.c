/* Quon.CString: static data and descriptors.  The code is in CString.cpp. */
#include "quon/rt.h"
#include "Quon/CString.syms.h"

#define Q(name) "quon-prim:Quon.CString." name
#define HIDDEN __attribute__((visibility("hidden")))

/* ---- Bytes: the length of a UTF-8 sequence.  The decoders branch on the
 * lead byte and never build these. */
RT_CON_INFO(BytesOne_con, Q("One"), 0, 4, 0, 0);
RT_CON_INFO(BytesTwo_con, Q("Two"), 1, 4, 0, 0);
RT_CON_INFO(BytesThree_con, Q("Three"), 2, 4, 0, 0);
RT_CON_INFO(BytesFour_con, Q("Four"), 3, 4, 0, 0);
RT_STATIC0(BytesOne_val, BytesOne_con);
RT_STATIC0(BytesTwo_val, BytesTwo_con);
RT_STATIC0(BytesThree_val, BytesThree_con);
RT_STATIC0(BytesFour_val, BytesFour_con);
const rt_word Bytes_tbl[4] = {RT_SREF(BytesOne_val, 1), RT_SREF(BytesTwo_val, 2), RT_SREF(BytesThree_val, 3),
                              RT_SREF(BytesFour_val, 4)};

/* ---- exported functions: descriptor and static function value. */
#define FUNCTION(base, name, kinds, arity)                                      \
  RT_ENTRY(base##_fn);                                                         \
  RT_FUN_INFO(base##_info, base##_fn, Q(name), kinds, arity, 0);               \
  RT_STATIC0(base##_val, base##_info)

FUNCTION(unpack, "unpackCString#", "w", 1);
FUNCTION(append, "unpackAppendCString#", "wp", 2);
FUNCTION(foldr, "unpackFoldrCString#", "wpp", 3);
FUNCTION(nbytes, "unpackNBytes#", "ww", 2);
FUNCTION(unpack8, "unpackCStringUtf8#", "w", 1);
FUNCTION(append8, "unpackAppendCStringUtf8#", "wp", 2);
FUNCTION(foldr8, "unpackFoldrCStringUtf8#", "wpp", 3);
FUNCTION(length, "cstringLength#", "w", 1);
FUNCTION(cstrlen, "c_strlen", "w", 1);

/* ---- the suspended rest of each producing function.  Free variables,
 * references first: list forms (address), append forms (rest, address),
 * folds (f, z, address).  The address is that of the next sequence. */
#define REST(base, name, ptrs)                                                  \
  HIDDEN RT_ENTRY(base##_rest_entry);                                          \
  HIDDEN const rt_info base##_rest_info = {base##_rest_entry, Q(name " rest"), 0, ptrs, 1, \
                                           RT_THUNK, 0, 0, 0, 0}

REST(unpack, "unpackCString#", 0);
REST(append, "unpackAppendCString#", 1);
REST(foldr, "unpackFoldrCString#", 2);
REST(unpack8, "unpackCStringUtf8#", 0);
REST(append8, "unpackAppendCStringUtf8#", 1);
REST(foldr8, "unpackFoldrCStringUtf8#", 2);
