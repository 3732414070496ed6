/* Quon.Compact.Serialized: static data; the code is in Serialized.cpp. */
#include "quon-compact/support.h"
#include "Quon/Compact/Serialized.syms.h"

#define Q(name) QC_PACKAGE ":Quon.Compact.Serialized." name



/* The fill action of the byte-string import: a function of a block's Ptr,
 * its size and the token, over the mutable reference holding the strings
 * not yet copied. */
RT_ENTRY(qc_fill_strings_fn);
const rt_info qc_fill_strings_info = {qc_fill_strings_fn, Q("importCompactByteStrings.fill"), "ppv", 1, 0,
                                      RT_FUN, 3, 3, RT_F_TOKEN, 0};
