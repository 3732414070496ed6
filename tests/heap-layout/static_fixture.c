/* Static objects for the layout tests: C lays them out at link time. */
#include "quon/rt/core.h"

RT_CAF_INFO(layout_caf_info, 0, "quon-test:Layout.caf");
RT_STATIC_CAF(layout_caf, layout_caf_info);

/* A constant whose value is a fresh heap object. */
#include "quon/abi.h"
static RT_ENTRY(answer_entry) {
  return quon_mk_int(42);
}
RT_CAF_INFO(layout_answer_info, answer_entry, "quon-test:Layout.answer");
RT_STATIC_CAF(layout_answer, layout_answer_info);
