/* Control.Sequential.Kyrn: descriptors, static values and the instance
 * records (Kyrn.cpp has the code and says how it works). */
#include "kyrn/support.h"
#include "quon/internal-ioref.h"
#include "quon/internal-monad-records.h"
#include "kyrn/callstack.h"
#include "Control/Sequential/Kyrn.syms.h"

#define Q(name) KYRN_PACKAGE ":Control.Sequential.Kyrn." name

/* Every action takes the undo-log reference, then the token. */
RT_ENTRY(seqFmap_fn);
RT_ENTRY(seqReplace_fn);
RT_ENTRY(seqPure_fn);
RT_ENTRY(seqAp_fn);
RT_ENTRY(seqLiftA2_fn);
RT_ENTRY(seqThen_fn);
RT_ENTRY(seqThenLeft_fn);
RT_ENTRY(seqBind_fn);
QN_FUN_VALUE(static, seqFmap, seqFmap_fn, Q("$cfmap@Kyrn"), "pppv", 4, RT_F_TOKEN);
QN_FUN_VALUE(static, seqReplace, seqReplace_fn, Q("$c<$@Kyrn"), "pppv", 4, RT_F_TOKEN);
QN_FUN_VALUE(static, seqPure, seqPure_fn, Q("$cpure@Kyrn"), "ppv", 3, RT_F_TOKEN);
QN_FUN_VALUE(static, seqAp, seqAp_fn, Q("$c<*>@Kyrn"), "pppv", 4, RT_F_TOKEN);
QN_FUN_VALUE(static, seqLiftA2, seqLiftA2_fn, Q("$cliftA2@Kyrn"), "ppppv", 5, RT_F_TOKEN);
QN_FUN_VALUE(static, seqThen, seqThen_fn, Q("$c*>@Kyrn"), "pppv", 4, RT_F_TOKEN);
QN_FUN_VALUE(static, seqThenLeft, seqThenLeft_fn, Q("$c<*@Kyrn"), "pppv", 4, RT_F_TOKEN);
QN_FUN_VALUE(static, seqBind, seqBind_fn, Q("$c>>=@Kyrn"), "pppv", 4, RT_F_TOKEN);

QI_MONAD_RECORDS(, seq_FunctorKyrn_val, seq_ApplicativeKyrn_val, seq_MonadKyrn_val,
                 QI_FN(seqFmap_val, 4), QI_FN(seqReplace_val, 4), QI_FN(seqPure_val, 3),
                 QI_FN(seqAp_val, 4), QI_FN(seqLiftA2_val, 5), QI_FN(seqThen_val, 4),
                 QI_FN(seqThenLeft_val, 4), QI_FN(seqBind_val, 4), QI_FN(seqThen_val, 4));
KY_EQ_RECORD(seq_EqTVar_val, eqSTRef_val, neSTRef_val);

/* The empty log: an IO action that returns unit. */
static RT_ENTRY(emptyLog_fn) { return qp_unit(); }
QN_FUN_VALUE(static, emptyLog, emptyLog_fn, Q("emptyLog"), "v", 1, RT_F_TOKEN);
const rt_word ky_seq_empty_log = RT_SREF(emptyLog_val, 1);

/* The call stack throwKyrn hands to throwIO. */
QI_LITERAL(packageName, KYRN_PACKAGE)
QI_LITERAL(moduleName, "Control.Sequential.Kyrn")
QI_LITERAL(fileName, "libraries/kyrn/Control/Sequential/Kyrn")
QI_LITERAL(throwIOName, "throwIO")
QI_CALL_STACK(, seq_throwIO_stack, throwIOName, packageName, moduleName, fileName, 56, 26, 33)
