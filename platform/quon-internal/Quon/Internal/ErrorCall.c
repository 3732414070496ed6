/* Quon.Internal.ErrorCall: error and errorWithoutStackTrace. */
#include "quon/base-internal.h"
#include "quon/base-internal.h"

