/* Control.Monad.Reader.Class: the MonadReader record, the static record of
 * functions, and the exports of the module (quon/brevon.h); the code is in
 * Class.cpp. */
#include "quon/brevon.h"

#define S(name) "brevon-2.3.1-aaec:Control.Monad.Reader.Class." name

RT_CON_INFO(MonadReaderRecord_con, S("C:MonadReader"), 0, 1, BV_READER_FIELDS, 0);

/* Functions from the environment: ask and reader are id, local f m is m . f. */
QM_HIDDEN RT_ENTRY(localFunction_fn);
static RT_FUN_INFO(localFunction_info, localFunction_fn, S("$clocal@->"), "ppp", 3, 0);
static RT_STATIC0(localFunction_val, localFunction_info);
rt_obj MonadReaderFunction_val = {RT_DESC(MonadReaderRecord_con), RT_CCS_DONT_CARE,
                                  {RT_SREF(MonadFunction_val, 1), RT_SREF(id_val, 1),
                                   RT_SREF(localFunction_val, 3), RT_SREF(id_val, 1)}};

QM_EXPORT(MonadReaderCon, S("C:MonadReader"), "pppp", 4);
QM_EXPORT(MonadReaderSuper, S("$p1MonadReader"), "p", 1);
QM_EXPORT(ask, S("ask"), "p", 1);
QM_EXPORT(local, S("local"), "p", 1);
QM_EXPORT(reader, S("reader"), "p", 1);
QM_EXPORT(defaultAsk, S("$defaultask"), "p", 1);
QM_EXPORT(defaultReader, S("$defaultreader"), "pp", 2);
QM_EXPORT(asks, S("asks"), "p", 1);
QM_EXPORT(MonadReaderReaderT, S("MonadReader@ReaderT"), "p", 1);
QM_EXPORT(MonadReaderCPSRWST, S("MonadReader@CPS.RWST"), "p", 1);
QM_EXPORT(MonadReaderLazyRWST, S("MonadReader@Lazy.RWST"), "pp", 2);
QM_EXPORT(MonadReaderStrictRWST, S("MonadReader@Strict.RWST"), "pp", 2);
QM_EXPORT(askCPSRWST, S("askCPSRWST"), "pppp", 4);
QM_EXPORT(askLazyRWST, S("askLazyRWST"), "pppp", 4);
QM_EXPORT(askStrictRWST, S("askStrictRWST"), "pppp", 4);
QM_EXPORT(readerLazyRWST, S("readerLazyRWST"), "ppppp", 5);
QM_EXPORT(readerStrictRWST, S("readerStrictRWST"), "ppppp", 5);
QM_EXPORT(MonadReaderContT, S("MonadReader@ContT"), "p", 1);
QM_EXPORT(readerSuperContT, S("$p1MonadReader@ContT"), "p", 1);
QM_EXPORT(askContT, S("askContT"), "p", 1);
QM_EXPORT(localContT, S("localContT"), "ppp", 3);
QM_EXPORT(readerContT, S("readerContT"), "pp", 2);
QM_EXPORT(MonadReaderExceptT, S("MonadReader@ExceptT"), "p", 1);
QM_EXPORT(readerSuperExceptT, S("$p1MonadReader@ExceptT"), "p", 1);
QM_EXPORT(askExceptT, S("askExceptT"), "p", 1);
QM_EXPORT(localExceptT, S("localExceptT"), "ppp", 3);
QM_EXPORT(readerExceptT, S("readerExceptT"), "pp", 2);
QM_EXPORT(MonadReaderIdentityT, S("MonadReader@IdentityT"), "p", 1);
QM_EXPORT(readerSuperIdentityT, S("$p1MonadReader@IdentityT"), "p", 1);
QM_EXPORT(askIdentityT, S("askIdentityT"), "p", 1);
QM_EXPORT(localIdentityT, S("localIdentityT"), "ppp", 3);
QM_EXPORT(readerIdentityT, S("readerIdentityT"), "pp", 2);
QM_EXPORT(MonadReaderMaybeT, S("MonadReader@MaybeT"), "p", 1);
QM_EXPORT(readerSuperMaybeT, S("$p1MonadReader@MaybeT"), "p", 1);
QM_EXPORT(askMaybeT, S("askMaybeT"), "p", 1);
QM_EXPORT(localMaybeT, S("localMaybeT"), "ppp", 3);
QM_EXPORT(readerMaybeT, S("readerMaybeT"), "pp", 2);
QM_EXPORT(MonadReaderLazyStateT, S("MonadReader@Lazy.StateT"), "p", 1);
QM_EXPORT(readerSuperLazyStateT, S("$p1MonadReader@Lazy.StateT"), "p", 1);
QM_EXPORT(askLazyStateT, S("askLazyStateT"), "p", 1);
QM_EXPORT(localLazyStateT, S("localLazyStateT"), "ppp", 3);
QM_EXPORT(readerLazyStateT, S("readerLazyStateT"), "pp", 2);
QM_EXPORT(MonadReaderStrictStateT, S("MonadReader@Strict.StateT"), "p", 1);
QM_EXPORT(readerSuperStrictStateT, S("$p1MonadReader@Strict.StateT"), "p", 1);
QM_EXPORT(askStrictStateT, S("askStrictStateT"), "p", 1);
QM_EXPORT(localStrictStateT, S("localStrictStateT"), "ppp", 3);
QM_EXPORT(readerStrictStateT, S("readerStrictStateT"), "pp", 2);
QM_EXPORT(MonadReaderSelectT, S("MonadReader@SelectT"), "p", 1);
QM_EXPORT(readerSuperSelectT, S("$p1MonadReader@SelectT"), "p", 1);
QM_EXPORT(askSelectT, S("askSelectT"), "p", 1);
QM_EXPORT(localSelectT, S("localSelectT"), "ppp", 3);
QM_EXPORT(readerSelectT, S("readerSelectT"), "pp", 2);
QM_EXPORT(MonadReaderLazyWriterT, S("MonadReader@Lazy.WriterT"), "pp", 2);
QM_EXPORT(readerSuperLazyWriterT, S("$p1MonadReader@Lazy.WriterT"), "pp", 2);
QM_EXPORT(askLazyWriterT, S("askLazyWriterT"), "pp", 2);
QM_EXPORT(localLazyWriterT, S("localLazyWriterT"), "pppp", 4);
QM_EXPORT(readerLazyWriterT, S("readerLazyWriterT"), "ppp", 3);
QM_EXPORT(MonadReaderStrictWriterT, S("MonadReader@Strict.WriterT"), "pp", 2);
QM_EXPORT(readerSuperStrictWriterT, S("$p1MonadReader@Strict.WriterT"), "pp", 2);
QM_EXPORT(askStrictWriterT, S("askStrictWriterT"), "pp", 2);
QM_EXPORT(localStrictWriterT, S("localStrictWriterT"), "pppp", 4);
QM_EXPORT(readerStrictWriterT, S("readerStrictWriterT"), "ppp", 3);
QM_EXPORT(MonadReaderCPSWriterT, S("MonadReader@CPS.WriterT"), "pp", 2);
QM_EXPORT(readerSuperCPSWriterT, S("$p1MonadReader@CPS.WriterT"), "pp", 2);
QM_EXPORT(askCPSWriterT, S("askCPSWriterT"), "pp", 2);
QM_EXPORT(localCPSWriterT, S("localCPSWriterT"), "pppp", 4);
QM_EXPORT(readerCPSWriterT, S("readerCPSWriterT"), "ppp", 3);
QM_EXPORT(MonadReaderAccumT, S("MonadReader@AccumT"), "pp", 2);
QM_EXPORT(readerSuperAccumT, S("$p1MonadReader@AccumT"), "pp", 2);
QM_EXPORT(askAccumT, S("askAccumT"), "pp", 2);
QM_EXPORT(localAccumT, S("localAccumT"), "pppp", 4);
QM_EXPORT(readerAccumT, S("readerAccumT"), "ppp", 3);
