/* Quon.Magic.Dict: the selector of WithDict, a class whose record is its one
 * method: it evaluates the record and hands it back. */
#include "quon/rt/core.h"
#include "Quon/Magic/Dict.syms.h"

RT_ENTRY(withDict_fn) {
  if (rt_tag_bits(a0)) return a0;
  __attribute__((musttail)) return rt_ap_0_fast(R, a0, 0, 0, 0, 0);
}
