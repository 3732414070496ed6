/* Control.Monad.Catch: the static data (quon/exceptions.h). */
#include "quon/exceptions.h"

#define Q(name) "exceptions:Control.Monad.Catch." name

RT_STATIC0(ExitCaseAbort_val, ExitCaseAbort_con);


/* A native action: p[0] the code to run, p[1] its context (plain words). */
static RT_ENTRY(native_action_fn) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return ((qx_run)rt_field(self, 0))(R, (void *)rt_field(self, 1));
}
static const rt_info native_action_info = {native_action_fn, Q("<native action>"), "v", 0, 2,
                                           RT_FUN, RT_FUN_PTAG(1), 1, RT_F_TOKEN, 0};

rt_word qx_action(rt_regs *R, qx_run run, void *ctx) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 2);
  o->info = RT_DESC(native_action_info);
  o->ccs = R->cur_ccs;
  o->p[0] = (rt_word)run;
  o->p[1] = (rt_word)ctx;
  return rt_ref(o, RT_FUN_PTAG(1));
}
