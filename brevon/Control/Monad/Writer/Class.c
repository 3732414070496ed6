/* Control.Monad.Writer.Class: the MonadWriter record, the static pair
 * (Nothing, id) and the exports of the module (quon/brevon.h); the code is
 * in Class.cpp. */
#include "quon/brevon.h"

#define S(name) "brevon-2.3.1-aaec:Control.Monad.Writer.Class." name

RT_CON_INFO(MonadWriterRecord_con, S("C:MonadWriter"), 0, 1, BV_WRITER_FIELDS, 0);

/* What pass through MaybeT returns for Nothing: the output unchanged. */
extern const rt_info qn_quon_2dprim__Quon_2eTuple___28_2c_29__con;
QM_HIDDEN rt_obj bv_nothing_id = {RT_DESC(qn_quon_2dprim__Quon_2eTuple___28_2c_29__con), RT_CCS_DONT_CARE,
                                  {RT_SREF(Nothing_val, 1), RT_SREF(id_val, 1)}};

QM_EXPORT(MonadWriterCon, S("C:MonadWriter"), "pppppp", 6);
QM_EXPORT(MonadWriterMonoid, S("$p1MonadWriter"), "p", 1);
QM_EXPORT(MonadWriterMonad, S("$p2MonadWriter"), "p", 1);
QM_EXPORT(writer, S("writer"), "p", 1);
QM_EXPORT(tell, S("tell"), "p", 1);
QM_EXPORT(listen, S("listen"), "p", 1);
QM_EXPORT(pass, S("pass"), "p", 1);
QM_EXPORT(defaultTell, S("$defaulttell"), "pp", 2);
QM_EXPORT(defaultWriter, S("$defaultwriter"), "pp", 2);
QM_EXPORT(listens, S("listens"), "ppp", 3);
QM_EXPORT(censor, S("censor"), "ppp", 3);
QM_EXPORT(MonadWriterPair, S("MonadWriter@(,)"), "p", 1);
QM_EXPORT(writerPair, S("writerPair"), "p", 1);
QM_EXPORT(tellPair, S("tellPair"), "p", 1);
QM_EXPORT(listenPair, S("listenPair"), "pp", 2);
QM_EXPORT(passPair, S("passPair"), "pp", 2);
QM_EXPORT(MonadWriterLazyWriterT, S("MonadWriter@Lazy.WriterT"), "pp", 2);
QM_EXPORT(MonadWriterStrictWriterT, S("MonadWriter@Strict.WriterT"), "pp", 2);
QM_EXPORT(MonadWriterCPSWriterT, S("MonadWriter@CPS.WriterT"), "pp", 2);
QM_EXPORT(MonadWriterLazyRWST, S("MonadWriter@Lazy.RWST"), "pp", 2);
QM_EXPORT(MonadWriterStrictRWST, S("MonadWriter@Strict.RWST"), "pp", 2);
QM_EXPORT(MonadWriterCPSRWST, S("MonadWriter@CPS.RWST"), "pp", 2);
QM_EXPORT(writerLazyWriterT, S("writerLazyWriterT"), "ppp", 3);
QM_EXPORT(writerStrictWriterT, S("writerStrictWriterT"), "ppp", 3);
QM_EXPORT(writerCPSWriterT, S("writerCPSWriterT"), "pppp", 4);
QM_EXPORT(tellCPSWriterT, S("tellCPSWriterT"), "pppp", 4);
QM_EXPORT(listenCPSWriterT, S("listenCPSWriterT"), "pppp", 4);
QM_EXPORT(passCPSWriterT, S("passCPSWriterT"), "pppp", 4);
QM_EXPORT(writerCPSRWST, S("writerCPSRWST"), "pppppp", 6);
QM_EXPORT(tellCPSRWST, S("tellCPSRWST"), "pppppp", 6);
QM_EXPORT(listenCPSRWST, S("listenCPSRWST"), "pppppp", 6);
QM_EXPORT(passCPSRWST, S("passCPSRWST"), "pppppp", 6);
QM_EXPORT(MonadWriterExceptT, S("MonadWriter@ExceptT"), "p", 1);
QM_EXPORT(writerSuperExceptT, S("$p2MonadWriter@ExceptT"), "p", 1);
QM_EXPORT(writerExceptT, S("writerExceptT"), "pp", 2);
QM_EXPORT(tellExceptT, S("tellExceptT"), "pp", 2);
QM_EXPORT(listenExceptT, S("listenExceptT"), "pp", 2);
QM_EXPORT(passExceptT, S("passExceptT"), "pp", 2);
QM_EXPORT(MonadWriterIdentityT, S("MonadWriter@IdentityT"), "p", 1);
QM_EXPORT(writerSuperIdentityT, S("$p2MonadWriter@IdentityT"), "p", 1);
QM_EXPORT(writerIdentityT, S("writerIdentityT"), "pp", 2);
QM_EXPORT(tellIdentityT, S("tellIdentityT"), "pp", 2);
QM_EXPORT(listenIdentityT, S("listenIdentityT"), "pp", 2);
QM_EXPORT(passIdentityT, S("passIdentityT"), "pp", 2);
QM_EXPORT(MonadWriterMaybeT, S("MonadWriter@MaybeT"), "p", 1);
QM_EXPORT(writerSuperMaybeT, S("$p2MonadWriter@MaybeT"), "p", 1);
QM_EXPORT(writerMaybeT, S("writerMaybeT"), "pp", 2);
QM_EXPORT(tellMaybeT, S("tellMaybeT"), "pp", 2);
QM_EXPORT(listenMaybeT, S("listenMaybeT"), "pp", 2);
QM_EXPORT(passMaybeT, S("passMaybeT"), "pp", 2);
QM_EXPORT(MonadWriterReaderT, S("MonadWriter@ReaderT"), "p", 1);
QM_EXPORT(writerSuperReaderT, S("$p2MonadWriter@ReaderT"), "p", 1);
QM_EXPORT(writerReaderT, S("writerReaderT"), "pp", 2);
QM_EXPORT(tellReaderT, S("tellReaderT"), "pp", 2);
QM_EXPORT(listenReaderT, S("listenReaderT"), "pp", 2);
QM_EXPORT(passReaderT, S("passReaderT"), "pp", 2);
QM_EXPORT(MonadWriterLazyStateT, S("MonadWriter@Lazy.StateT"), "p", 1);
QM_EXPORT(writerSuperLazyStateT, S("$p2MonadWriter@Lazy.StateT"), "p", 1);
QM_EXPORT(writerLazyStateT, S("writerLazyStateT"), "pp", 2);
QM_EXPORT(tellLazyStateT, S("tellLazyStateT"), "pp", 2);
QM_EXPORT(listenLazyStateT, S("listenLazyStateT"), "pp", 2);
QM_EXPORT(passLazyStateT, S("passLazyStateT"), "pp", 2);
QM_EXPORT(MonadWriterStrictStateT, S("MonadWriter@Strict.StateT"), "p", 1);
QM_EXPORT(writerSuperStrictStateT, S("$p2MonadWriter@Strict.StateT"), "p", 1);
QM_EXPORT(writerStrictStateT, S("writerStrictStateT"), "pp", 2);
QM_EXPORT(tellStrictStateT, S("tellStrictStateT"), "pp", 2);
QM_EXPORT(listenStrictStateT, S("listenStrictStateT"), "pp", 2);
QM_EXPORT(passStrictStateT, S("passStrictStateT"), "pp", 2);
QM_EXPORT(MonadWriterAccumT, S("MonadWriter@AccumT"), "pp", 2);
QM_EXPORT(writerSuperAccumT, S("$p2MonadWriter@AccumT"), "pp", 2);
QM_EXPORT(writerAccumT, S("writerAccumT"), "ppp", 3);
QM_EXPORT(tellAccumT, S("tellAccumT"), "ppp", 3);
QM_EXPORT(listenAccumT, S("listenAccumT"), "ppp", 3);
QM_EXPORT(passAccumT, S("passAccumT"), "ppp", 3);
