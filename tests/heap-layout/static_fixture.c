/* Static objects for the layout tests: C lays them out at link time. */
#include "quon/rt.h"

RT_CAF_INFO(layout_caf_info, 0, "quon-test:Layout.caf");
RT_STATIC_CAF(layout_caf, layout_caf_info);
