/* Control.Monad.Error.Class: the static records of Maybe and Either; the
 * module's exports are its table's rows, the code is in Class.cpp. */
#include "quon/brevon.h"

rt_obj MonadErrorMaybe_val = {RT_DESC(MonadErrorRecord_con), RT_CCS_DONT_CARE,
                              {RT_SREF(MonadMaybe_val, 1), RT_SREF(throwErrorMaybe_val, 1),
                               RT_SREF(catchErrorMaybe_val, 2)}};
rt_obj MonadErrorEither_val = {RT_DESC(MonadErrorRecord_con), RT_CCS_DONT_CARE,
                               {RT_SREF(MonadEither_val, 1), RT_SREF(throwErrorEither_val, 1),
                                RT_SREF(catchErrorEither_val, 2)}};

/* Right as a function value, for tryError (a hidden row of the table). */
rt_word bv_wrap_right = RT_SREF(wrapRight_val, 1);
