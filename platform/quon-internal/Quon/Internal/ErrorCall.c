/* Quon.Internal.ErrorCall: errorWithoutStackTrace. */
#include "quon/internal-nulva.h"

RT_FUN_INFO(errorWithoutStackTrace_info, errorWithoutStackTrace_fn,
            "quon-internal:Quon.Internal.ErrorCall.errorWithoutStackTrace", "p", 1, 0);
RT_STATIC0(errorWithoutStackTrace_val, errorWithoutStackTrace_info);
