/* Control.Monad.RWS.Class: the MonadRWS record and the exports of the
 * module (quon/brevon.h); the code is in Class.cpp. */
#include "quon/brevon.h"

/* Qualifies each exported name with the package and module prefix. */
#define S(name) "brevon-2.3.1-aaec:Control.Monad.RWS.Class." name

RT_CON_INFO(MonadRWSRecord_con, S("C:MonadRWS"), 0, 1, BV_RWS_FIELDS, 0);

/* Constructor row: its four arguments become the monoid, reader, writer and state fields, in that
   order; in each row the letter string has one letter per argument, matching the count. */
QM_EXPORT(MonadRWSCon, S("C:MonadRWS"), "pppp", 4);
/* The numbered selectors take fields in constructor order: 1 the Monoid, 2 the reader, 3 the
   writer, 4 the state record. */
QM_EXPORT(MonadRWSField1, S("$p1MonadRWS"), "p", 1);
QM_EXPORT(MonadRWSField2, S("$p2MonadRWS"), "p", 1);
QM_EXPORT(MonadRWSField3, S("$p3MonadRWS"), "p", 1);
QM_EXPORT(MonadRWSField4, S("$p4MonadRWS"), "p", 1);
/* RWST instances take two arguments, the output's Monoid record w and the inner monad m. */
QM_EXPORT(MonadRWSLazyRWST, S("MonadRWS@Lazy.RWST"), "pp", 2);
QM_EXPORT(MonadRWSStrictRWST, S("MonadRWS@Strict.RWST"), "pp", 2);
QM_EXPORT(MonadRWSCPSRWST, S("MonadRWS@CPS.RWST"), "pp", 2);
/* Lifted instances take the inner MonadRWS record alone; the next three rows build its reader,
   writer and state records on first demand. */
QM_EXPORT(MonadRWSExceptT, S("MonadRWS@ExceptT"), "p", 1);
QM_EXPORT(rwsReaderExceptT, S("$p2MonadRWS@ExceptT"), "p", 1);
QM_EXPORT(rwsWriterExceptT, S("$p3MonadRWS@ExceptT"), "p", 1);
QM_EXPORT(rwsStateExceptT, S("$p4MonadRWS@ExceptT"), "p", 1);
QM_EXPORT(MonadRWSIdentityT, S("MonadRWS@IdentityT"), "p", 1);
QM_EXPORT(rwsReaderIdentityT, S("$p2MonadRWS@IdentityT"), "p", 1);
QM_EXPORT(rwsWriterIdentityT, S("$p3MonadRWS@IdentityT"), "p", 1);
QM_EXPORT(rwsStateIdentityT, S("$p4MonadRWS@IdentityT"), "p", 1);
QM_EXPORT(MonadRWSMaybeT, S("MonadRWS@MaybeT"), "p", 1);
QM_EXPORT(rwsReaderMaybeT, S("$p2MonadRWS@MaybeT"), "p", 1);
QM_EXPORT(rwsWriterMaybeT, S("$p3MonadRWS@MaybeT"), "p", 1);
QM_EXPORT(rwsStateMaybeT, S("$p4MonadRWS@MaybeT"), "p", 1);
