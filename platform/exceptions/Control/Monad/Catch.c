/* Control.Monad.Catch: the static data (quon/exceptions.h). */
#include "quon/exceptions.h"
#include "quon/rt/core.h"

#define Q(name) "exceptions:Control.Monad.Catch." name

RT_STATIC0(ExitCaseAbort_val, ExitCaseAbort_con);


/* A native action: the code to run and its context (plain words). */
enum { NATIVE_RUN, NATIVE_CONTEXT, NATIVE_FIELDS };
static RT_ENTRY(native_action_fn) {
  return ((qx_run)rt_field(self, NATIVE_RUN))(R, (void *)rt_field(self, NATIVE_CONTEXT));
}
static const rt_info native_action_info = {native_action_fn, Q("<native action>"), "v", 0, NATIVE_FIELDS,
                                           RT_FUN, RT_FUN_PTAG(1), 1, RT_F_TOKEN, 0};

rt_word qx_action(rt_regs *R, qx_run run, void *ctx) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + NATIVE_FIELDS);
  o->info = RT_DESC(native_action_info);
  o->ccs = R->cur_ccs;
  o->p[NATIVE_RUN] = (rt_word)run;
  o->p[NATIVE_CONTEXT] = (rt_word)ctx;
  return rt_ref(o, RT_FUN_PTAG(1));
}
