/* Quon.Internal.ErrorCall: error and errorWithoutStackTrace. */
#include "quon/base-internal.h"
#include "quon/internal-nulva.h"

RT_FUN_INFO(errorWithoutStackTrace_info, errorWithoutStackTrace_fn,
            "quon-internal:Quon.Internal.ErrorCall.errorWithoutStackTrace", "p", 1, 0);
RT_STATIC0(errorWithoutStackTrace_val, errorWithoutStackTrace_info);
RT_FUN_INFO(qi_error_info, qi_error_fn, "quon-internal:Quon.Internal.ErrorCall.error", "pp", 2, 0);
RT_STATIC0(qi_error_val, qi_error_info);
