/* Control.Monad.Catch: the static data (quon/exceptions.h). */
#include "quon/exceptions.h"

#define Q(name) "exceptions:Control.Monad.Catch." name

RT_CON_INFO(ExitCaseSuccess_con, Q("ExitCaseSuccess"), 0, 3, 1, 0);
RT_CON_INFO(ExitCaseException_con, Q("ExitCaseException"), 1, 3, 1, 0);
RT_CON_INFO(ExitCaseAbort_con, Q("ExitCaseAbort"), 2, 3, 0, 0);
RT_STATIC0(ExitCaseAbort_val, ExitCaseAbort_con);

RT_FUN_INFO(try_info, try_fn, Q("try"), "ppv", 3, RT_F_TOKEN);
RT_STATIC0(try_val, try_info);
RT_FUN_INFO(throwM_info, throwM_fn, Q("throwM"), "ppv", 3, RT_F_TOKEN);
RT_STATIC0(throwM_val, throwM_info);
RT_FUN_INFO(generalBracket_info, generalBracket_fn, Q("generalBracket"), "ppppv", 5, RT_F_TOKEN);
RT_STATIC0(generalBracket_val, generalBracket_info);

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
