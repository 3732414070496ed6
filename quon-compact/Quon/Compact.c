/* Quon.Compact: static data (descriptors, static function values); the
 * code is in Compact.cpp. */
#include "quon-compact/support.h"
#include "Quon/Compact.syms.h"

#define Q(name) QC_PACKAGE ":Quon.Compact." name


/* The action closures of the locked section (support.h). */
static RT_ENTRY(action_entry) {
  rt_obj *o = rt_obj_of(self);
  return ((qc_code)o->p[QC_ACTION_CODE])(R, (void *)o->p[QC_ACTION_CTX]);
}
const rt_info qc_action_info = {action_entry, Q("locked-action"), "v", 0, QC_ACTION_WORDS, RT_FUN, 1, 1,
                                RT_F_TOKEN, 0};

