/* Quon.CString: the static values of Bytes, the shared boxes of the first
 * 256 characters and the descriptors of the suspended rests.  The code is
 * in CString.cpp. */
#include "quon/rt/core.h"
#include "Quon/CString.syms.h"
#include "Quon/Types.syms.h"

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
 * fresh cells, so they are repeatable (never claimed; see quon/rt/core.h);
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

/* ---- the C# boxes of U+0000..U+00FF (header, code point), shared by every
 * cell and fold step of those characters: a box is immutable, so a fresh
 * one per character would only cost an allocation. */
#define BOX(c) {RT_DESC(C_con), RT_CCS_DONT_CARE, (c)}
#define BOX4(c) BOX(c), BOX(c + 1), BOX(c + 2), BOX(c + 3)
#define BOX16(c) BOX4(c), BOX4(c + 4), BOX4(c + 8), BOX4(c + 12)
#define BOX64(c) BOX16(c), BOX16(c + 16), BOX16(c + 32), BOX16(c + 48)
const rt_word latin1_boxes[256][RT_HDR_WORDS + 1] = {BOX64(0), BOX64(64), BOX64(128), BOX64(192)};
