/* Quon.Compact: static data (descriptors, static function values); the
 * code is in Compact.cpp. */
#include "quon-compact/support.h"
#include "Quon/Compact.syms.h"

#define Q(name) QC_PACKAGE ":Quon.Compact." name

RT_CON_INFO(Compact_con, Q("Compact"), 0, 1, 3, 0);

/* The action closures of the locked section (support.h). */
static RT_ENTRY(action_entry) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return ((qc_code)rt_obj_of(self)->p[0])(R, (void *)rt_obj_of(self)->p[1]);
}
const rt_info qc_action_info = {action_entry, Q("locked-action"), "v", 0, 2, RT_FUN, 1, 1, RT_F_TOKEN, 0};

QC_FUNCTION(Compact, "Compact", "ppp", 3, 0)
QC_FUNCTION(WCompact, "$WCompact", "ppp", 3, 0)
QC_FUNCTION(mkCompact, "mkCompact", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(compactSized, "compactSized", "pppv", 4, RT_F_TOKEN)
QC_FUNCTION(compact, "compact", "pv", 2, RT_F_TOKEN)
QC_FUNCTION(compactWithSharing, "compactWithSharing", "pv", 2, RT_F_TOKEN)
QC_FUNCTION(getCompact, "getCompact", "p", 1, 0)
QC_FUNCTION(compactAdd, "compactAdd", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(compactAddWithSharing, "compactAddWithSharing", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(compactSize, "compactSize", "pv", 2, RT_F_TOKEN)
QC_FUNCTION(compactResize, "compactResize", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(inCompact, "inCompact", "ppv", 3, RT_F_TOKEN)
QC_FUNCTION(isCompact, "isCompact", "pv", 2, RT_F_TOKEN)
