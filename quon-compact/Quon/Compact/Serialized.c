/* Quon.Compact.Serialized: static data; the code is in Serialized.cpp. */
#include "quon-compact/support.h"
#include "Quon/Compact/Serialized.syms.h"

#define Q(name) QC_PACKAGE ":Quon.Compact.Serialized." name

RT_CON_INFO(SerializedCompact_con, Q("SerializedCompact"), 0, 1, 2, 0);

QC_FUNCTION(SerializedCompact, "SerializedCompact", "pp", 2, 0)
QC_FUNCTION(blockList, "serializedCompactBlockList", "p", 1, 0)
QC_FUNCTION(root, "serializedCompactRoot", "p", 1, 0)
QC_FUNCTION(withSerialized, "withSerializedCompact", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(import, "importCompact", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(importBS, "importCompactByteStrings", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(importBSgo, "importCompactByteStrings_go", "pp", 2, 0)

/* The fill action of the byte-string import: a function of a block's Ptr,
 * its size and the token, over the mutable reference holding the strings
 * not yet copied. */
QC_INTERNAL RT_ENTRY(qc_fill_strings_fn);
QC_INTERNAL const rt_info qc_fill_strings_info = {qc_fill_strings_fn, Q("importCompactByteStrings.fill"), "ppv", 1, 0,
                                      RT_FUN, 3, 3, RT_F_TOKEN, 0};
