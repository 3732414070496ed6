/* Control.Monad.Cont.Class: the MonadCont record, the static record of
 * ContT and the exports of the module (quon/brevon.h); the code is in
 * Class.cpp. */
#include "quon/brevon.h"

#define S(name) "brevon-2.3.1-aaec:Control.Monad.Cont.Class." name

RT_CON_INFO(MonadContRecord_con, S("C:MonadCont"), 0, 1, BV_CONT_FIELDS, 0);
rt_obj MonadContContT_val = {RT_DESC(MonadContRecord_con), RT_CCS_DONT_CARE,
                             {RT_SREF(ContMonad_val, 1), RT_SREF(ContCallCC_val, 2)}};

QM_EXPORT(MonadContCon, S("C:MonadCont"), "pp", 2);
QM_EXPORT(MonadContSuper, S("$p1MonadCont"), "p", 1);
QM_EXPORT(callCC, S("callCC"), "p", 1);
QM_EXPORT(label, S("label"), "pp", 2);
QM_EXPORT(labelUnit, S("label_"), "p", 1);
QM_EXPORT(MonadContExceptT, S("MonadCont@ExceptT"), "p", 1);
QM_EXPORT(contSuperExceptT, S("$p1MonadCont@ExceptT"), "p", 1);
QM_EXPORT(callCCExceptT, S("callCCExceptT"), "pp", 2);
QM_EXPORT(MonadContIdentityT, S("MonadCont@IdentityT"), "p", 1);
QM_EXPORT(contSuperIdentityT, S("$p1MonadCont@IdentityT"), "p", 1);
QM_EXPORT(callCCIdentityT, S("callCCIdentityT"), "pp", 2);
QM_EXPORT(MonadContMaybeT, S("MonadCont@MaybeT"), "p", 1);
QM_EXPORT(contSuperMaybeT, S("$p1MonadCont@MaybeT"), "p", 1);
QM_EXPORT(callCCMaybeT, S("callCCMaybeT"), "pp", 2);
QM_EXPORT(MonadContReaderT, S("MonadCont@ReaderT"), "p", 1);
QM_EXPORT(contSuperReaderT, S("$p1MonadCont@ReaderT"), "p", 1);
QM_EXPORT(callCCReaderT, S("callCCReaderT"), "ppp", 3);
QM_EXPORT(MonadContLazyStateT, S("MonadCont@Lazy.StateT"), "p", 1);
QM_EXPORT(contSuperLazyStateT, S("$p1MonadCont@Lazy.StateT"), "p", 1);
QM_EXPORT(callCCLazyStateT, S("callCCLazyStateT"), "ppp", 3);
QM_EXPORT(MonadContStrictStateT, S("MonadCont@Strict.StateT"), "p", 1);
QM_EXPORT(contSuperStrictStateT, S("$p1MonadCont@Strict.StateT"), "p", 1);
QM_EXPORT(callCCStrictStateT, S("callCCStrictStateT"), "ppp", 3);
QM_EXPORT(MonadContLazyWriterT, S("MonadCont@Lazy.WriterT"), "pp", 2);
QM_EXPORT(contSuperLazyWriterT, S("$p1MonadCont@Lazy.WriterT"), "pp", 2);
QM_EXPORT(callCCLazyWriterT, S("callCCLazyWriterT"), "ppp", 3);
QM_EXPORT(MonadContStrictWriterT, S("MonadCont@Strict.WriterT"), "pp", 2);
QM_EXPORT(contSuperStrictWriterT, S("$p1MonadCont@Strict.WriterT"), "pp", 2);
QM_EXPORT(callCCStrictWriterT, S("callCCStrictWriterT"), "ppp", 3);
QM_EXPORT(MonadContCPSWriterT, S("MonadCont@CPS.WriterT"), "pp", 2);
QM_EXPORT(contSuperCPSWriterT, S("$p1MonadCont@CPS.WriterT"), "pp", 2);
QM_EXPORT(callCCCPSWriterT, S("callCCCPSWriterT"), "pppp", 4);
QM_EXPORT(MonadContLazyRWST, S("MonadCont@Lazy.RWST"), "pp", 2);
QM_EXPORT(contSuperLazyRWST, S("$p1MonadCont@Lazy.RWST"), "pp", 2);
QM_EXPORT(callCCLazyRWST, S("callCCLazyRWST"), "ppppp", 5);
QM_EXPORT(MonadContStrictRWST, S("MonadCont@Strict.RWST"), "pp", 2);
QM_EXPORT(contSuperStrictRWST, S("$p1MonadCont@Strict.RWST"), "pp", 2);
QM_EXPORT(callCCStrictRWST, S("callCCStrictRWST"), "ppppp", 5);
QM_EXPORT(MonadContCPSRWST, S("MonadCont@CPS.RWST"), "pp", 2);
QM_EXPORT(contSuperCPSRWST, S("$p1MonadCont@CPS.RWST"), "pp", 2);
QM_EXPORT(callCCCPSRWST, S("callCCCPSRWST"), "pppppp", 6);
QM_EXPORT(MonadContAccumT, S("MonadCont@AccumT"), "pp", 2);
QM_EXPORT(contSuperAccumT, S("$p1MonadCont@AccumT"), "pp", 2);
QM_EXPORT(callCCAccumT, S("callCCAccumT"), "pppp", 4);
