/* Control.Monad.Error.Class: the MonadError record, the static records of
 * Maybe and Either, and the exports of the module (quon/brevon.h); the code
 * is in Class.cpp. */
#include "quon/base-internal.h"
#include "quon/brevon.h"
#include "Quon/CString.syms.h"
#include "Quon/Types.syms.h"

extern const rt_info I_con;
extern rt_obj unpack_val;
RT_ENTRY(unpack_fn);

#define S(name) "brevon-2.3.1-aaec:Control.Monad.Error.Class." name

RT_CON_INFO(MonadErrorRecord_con, S("C:MonadError"), 0, 1, BV_ERROR_FIELDS, 0);

QM_EXPORT(MonadErrorCon, S("C:MonadError"), "ppp", 3);
QM_EXPORT(MonadErrorSuper, S("$p1MonadError"), "p", 1);
QM_EXPORT(throwError, S("throwError"), "p", 1);
QM_EXPORT(catchError, S("catchError"), "p", 1);
QM_EXPORT(liftEither, S("liftEither"), "pp", 2);
QM_EXPORT(tryError, S("tryError"), "pp", 2);
QM_EXPORT(withError, S("withError"), "ppp", 3);
QM_EXPORT(handleError, S("handleError"), "ppp", 3);
QM_EXPORT(mapError, S("mapError"), "pppp", 4);
QM_EXPORT(modifyError, S("modifyError"), "ppp", 3);
QM_EXPORT(throwErrorMaybe, S("throwErrorMaybe"), "p", 1);
QM_EXPORT(catchErrorMaybe, S("catchErrorMaybe"), "pp", 2);
QM_EXPORT(throwErrorEither, S("throwErrorEither"), "p", 1);
QM_EXPORT(catchErrorEither, S("catchErrorEither"), "pp", 2);
QM_EXPORT(MonadErrorExceptT, S("MonadError@ExceptT"), "p", 1);
QM_EXPORT(throwErrorExceptT, S("throwErrorExceptT"), "pp", 2);
QM_EXPORT(MonadErrorIdentityT, S("MonadError@IdentityT"), "p", 1);
QM_EXPORT(errorSuperIdentityT, S("$p1MonadError@IdentityT"), "p", 1);
QM_EXPORT(throwErrorIdentityT, S("throwErrorIdentityT"), "pp", 2);
QM_EXPORT(catchErrorIdentityT, S("catchErrorIdentityT"), "ppp", 3);
QM_EXPORT(MonadErrorMaybeT, S("MonadError@MaybeT"), "p", 1);
QM_EXPORT(errorSuperMaybeT, S("$p1MonadError@MaybeT"), "p", 1);
QM_EXPORT(throwErrorMaybeT, S("throwErrorMaybeT"), "pp", 2);
QM_EXPORT(catchErrorMaybeT, S("catchErrorMaybeT"), "ppp", 3);
QM_EXPORT(MonadErrorReaderT, S("MonadError@ReaderT"), "p", 1);
QM_EXPORT(errorSuperReaderT, S("$p1MonadError@ReaderT"), "p", 1);
QM_EXPORT(throwErrorReaderT, S("throwErrorReaderT"), "pp", 2);
QM_EXPORT(catchErrorReaderT, S("catchErrorReaderT"), "pppp", 4);
QM_EXPORT(MonadErrorLazyStateT, S("MonadError@Lazy.StateT"), "p", 1);
QM_EXPORT(errorSuperLazyStateT, S("$p1MonadError@Lazy.StateT"), "p", 1);
QM_EXPORT(throwErrorLazyStateT, S("throwErrorLazyStateT"), "pp", 2);
QM_EXPORT(catchErrorLazyStateT, S("catchErrorLazyStateT"), "pppp", 4);
QM_EXPORT(MonadErrorStrictStateT, S("MonadError@Strict.StateT"), "p", 1);
QM_EXPORT(errorSuperStrictStateT, S("$p1MonadError@Strict.StateT"), "p", 1);
QM_EXPORT(throwErrorStrictStateT, S("throwErrorStrictStateT"), "pp", 2);
QM_EXPORT(catchErrorStrictStateT, S("catchErrorStrictStateT"), "pppp", 4);
QM_EXPORT(MonadErrorLazyWriterT, S("MonadError@Lazy.WriterT"), "pp", 2);
QM_EXPORT(errorSuperLazyWriterT, S("$p1MonadError@Lazy.WriterT"), "pp", 2);
QM_EXPORT(throwErrorLazyWriterT, S("throwErrorLazyWriterT"), "ppp", 3);
QM_EXPORT(catchErrorLazyWriterT, S("catchErrorLazyWriterT"), "pppp", 4);
QM_EXPORT(MonadErrorStrictWriterT, S("MonadError@Strict.WriterT"), "pp", 2);
QM_EXPORT(errorSuperStrictWriterT, S("$p1MonadError@Strict.WriterT"), "pp", 2);
QM_EXPORT(throwErrorStrictWriterT, S("throwErrorStrictWriterT"), "ppp", 3);
QM_EXPORT(catchErrorStrictWriterT, S("catchErrorStrictWriterT"), "pppp", 4);
QM_EXPORT(MonadErrorCPSWriterT, S("MonadError@CPS.WriterT"), "pp", 2);
QM_EXPORT(errorSuperCPSWriterT, S("$p1MonadError@CPS.WriterT"), "pp", 2);
QM_EXPORT(throwErrorCPSWriterT, S("throwErrorCPSWriterT"), "ppp", 3);
QM_EXPORT(catchErrorCPSWriterT, S("catchErrorCPSWriterT"), "ppppp", 5);
QM_EXPORT(MonadErrorLazyRWST, S("MonadError@Lazy.RWST"), "pp", 2);
QM_EXPORT(errorSuperLazyRWST, S("$p1MonadError@Lazy.RWST"), "pp", 2);
QM_EXPORT(throwErrorLazyRWST, S("throwErrorLazyRWST"), "ppp", 3);
QM_EXPORT(catchErrorLazyRWST, S("catchErrorLazyRWST"), "pppppp", 6);
QM_EXPORT(MonadErrorStrictRWST, S("MonadError@Strict.RWST"), "pp", 2);
QM_EXPORT(errorSuperStrictRWST, S("$p1MonadError@Strict.RWST"), "pp", 2);
QM_EXPORT(throwErrorStrictRWST, S("throwErrorStrictRWST"), "ppp", 3);
QM_EXPORT(catchErrorStrictRWST, S("catchErrorStrictRWST"), "pppppp", 6);
QM_EXPORT(MonadErrorCPSRWST, S("MonadError@CPS.RWST"), "pp", 2);
QM_EXPORT(errorSuperCPSRWST, S("$p1MonadError@CPS.RWST"), "pp", 2);
QM_EXPORT(throwErrorCPSRWST, S("throwErrorCPSRWST"), "ppp", 3);
QM_EXPORT(catchErrorCPSRWST, S("catchErrorCPSRWST"), "ppppppp", 7);
QM_EXPORT(MonadErrorAccumT, S("MonadError@AccumT"), "pp", 2);
QM_EXPORT(errorSuperAccumT, S("$p1MonadError@AccumT"), "pp", 2);
QM_EXPORT(throwErrorAccumT, S("throwErrorAccumT"), "ppp", 3);
QM_EXPORT(catchErrorAccumT, S("catchErrorAccumT"), "ppppp", 5);

rt_obj MonadErrorMaybe_val = {RT_DESC(MonadErrorRecord_con), RT_CCS_DONT_CARE,
                              {RT_SREF(MonadMaybe_val, 1), RT_SREF(throwErrorMaybe_val, 1),
                               RT_SREF(catchErrorMaybe_val, 2)}};
rt_obj MonadErrorEither_val = {RT_DESC(MonadErrorRecord_con), RT_CCS_DONT_CARE,
                               {RT_SREF(MonadEither_val, 1), RT_SREF(throwErrorEither_val, 1),
                                RT_SREF(catchErrorEither_val, 2)}};

/* Right as a function value, for tryError. */
QM_HIDDEN RT_ENTRY(wrapRight_fn);
static RT_FUN_INFO(wrapRight_info, wrapRight_fn, S("Right"), "p", 1, 0);
static RT_STATIC0(wrapRight_val, wrapRight_info);
QM_HIDDEN rt_word bv_wrap_right = RT_SREF(wrapRight_val, 1);

/* The call stack that throwError of the IO instance hands to ioError. */
#define Q S
QI_LITERAL(packageName, "brevon-2.3.1-aaec")
QI_LITERAL(moduleName, "Control.Monad.Error.Class")
QI_LITERAL(fileName, "libraries/brevon/Control/Monad/Error/Class")
QI_LITERAL(ioErrorName, "ioError")
QI_CALL_STACK(, throwErrorIOCallStack_val, ioErrorName, packageName, moduleName, fileName, 126, 18, 25)
