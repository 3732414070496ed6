/* Control.Monad.Error.Class: the static records of IO, Maybe and Either; the
 * module's exports are its table's rows, the code is in Class.cpp. */
#include "quon/base-internal.h"
#include "quon/brevon.h"
#include "quon/prim.h"

rt_obj MonadErrorMaybe_val = {RT_DESC(MonadErrorRecord_con), RT_CCS_DONT_CARE,
                              {RT_SREF(MonadMaybe_val, 1), RT_SREF(throwErrorMaybe_val, 1),
                               RT_SREF(catchErrorMaybe_val, 2)}};
rt_obj MonadErrorEither_val = {RT_DESC(MonadErrorRecord_con), RT_CCS_DONT_CARE,
                               {RT_SREF(MonadEither_val, 1), RT_SREF(throwErrorEither_val, 1),
                                RT_SREF(catchErrorEither_val, 2)}};

/* IO, errors of type IOException: throwError raises through ioError with
 * the call stack below; catchError catches IOExceptions only. */
rt_obj MonadErrorIO_val = {RT_DESC(MonadErrorRecord_con), RT_CCS_DONT_CARE,
                           {RT_SREF(MonadIO_val, 1), RT_SREF(throwErrorIO_val, 2),
                            RT_SREF(catchErrorIO_val, 3)}};

/* Right as a function value, for tryError (a hidden row of the table). */
rt_word bv_wrap_right = RT_SREF(wrapRight_val, 1);

/* The call stack that throwError of the IO instance hands to ioError:
 * "ioError" at 126:18-126:25 of the module's file. */
#define Q(name) "brevon-2.3.1-aaec:Control.Monad.Error.Class." name
QI_LITERAL(packageName, "brevon-2.3.1-aaec")
QI_LITERAL(moduleName, "Control.Monad.Error.Class")
QI_LITERAL(fileName, "libraries/brevon/Control/Monad/Error/Class")
QI_LITERAL(ioErrorName, "ioError")
QI_CALL_STACK(, throwErrorIOCallStack_val, ioErrorName, packageName, moduleName, fileName, 126, 18, 25)
