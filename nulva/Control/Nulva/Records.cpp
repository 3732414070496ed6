// Control.Nulva: exit codes, source locations, call stacks and versions
// walked field by field; type representations handed to the internal
// layer.  Every walk is a loop over its lists and its stack, so the native
// stack does not grow with their length.
#include <initializer_list>

#include "Control/Nulva.h"
#include "Control/Nulva/Records.syms.h"
#include "quon/base-internal.h"
#include "quon/internal-generics.h"
#include "quon/internal-monoid.h"
#include "quon/internal-typeable.h"
#include "quon/internal-void.h"

namespace {

using nv::evaluate_all;

// The four numbers first, then package, module and file name.
void walk_srcloc(rt_regs *R, rt_word loc) {
  rt_word v = rt_eval(R, loc);
  for (unsigned k : {QI_LOC_START_LINE, QI_LOC_START_COL, QI_LOC_END_LINE, QI_LOC_END_COL})
    rt_eval(R, rt_field(v, k));
  for (unsigned k : {QI_LOC_PACKAGE, QI_LOC_MODULE, QI_LOC_FILE}) evaluate_all(R, rt_field(v, k));
}

#define TAIL_CALL(f) [[clang::musttail]] return f(R, self, a0, 0, 0, 0)

}  // namespace

extern "C" {

RT_ENTRY(nfExitCode_fn) {
  rt_word v = rt_eval(R, a0);
  if (rt_con_tag(v) == 1) rt_eval(R, rt_field(v, QI_EXIT_FAILURE_CODE));
  return NV_UNIT;
}

RT_ENTRY(nfSrcLoc_fn) {
  walk_srcloc(R, a0);
  return NV_UNIT;
}

// EmptyCallStack ends the loop; the frozen stack (tag 2) continues with the
// stack it wraps; a pushed entry is its name, its location, then the rest.
RT_ENTRY(nfCallStack_fn) {
  for (rt_word s = a0;;) {
    rt_word v = rt_eval(R, s);
    switch (rt_con_tag(v)) {
      case 0:
        return NV_UNIT;
      case 1:
        evaluate_all(R, rt_field(v, QI_PUSH_NAME));
        walk_srcloc(R, rt_field(v, QI_PUSH_LOC));
        s = rt_field(v, QI_PUSH_REST);
        break;
      default:
        s = rt_field(v, QI_FROZEN_STACK);
        break;
    }
  }
}

// The numbers, then each tag completely before the next cell.
RT_ENTRY(nfVersion_fn) {
  rt_word v = rt_eval(R, a0);
  rt_word tags = rt_field(v, QI_VERSION_TAGS);
  evaluate_all(R, rt_field(v, QI_VERSION_BRANCH));
  for (rt_word l = rt_eval(R, tags); !qp_is_nil(l); l = rt_eval(R, qp_tail(l)))
    evaluate_all(R, qp_head(l));
  return NV_UNIT;
}

RT_ENTRY(nfSomeTypeRep_fn) { TAIL_CALL(rnfSomeTypeRep_fn); }
RT_ENTRY(nfTypeRep_fn) { TAIL_CALL(rnfTypeRep_fn); }
RT_ENTRY(nfTyCon_fn) { TAIL_CALL(rnfTyCon_fn); }
RT_ENTRY(nfModule_fn) { TAIL_CALL(rnfModule_fn); }

}  // extern "C"
