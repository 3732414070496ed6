/* Quon.Internal.IO: the monad records of IO, whose actions are functions
 * of the state token like those of Kyrn, and so share their methods. */
#include "quon/internal-kyrn.h"
#include "quon/internal-monad-records.h"
#include "Quon/Internal/IO.syms.h"

QI_TOKEN_MONAD_RECORDS(FunctorIO_val, ApplicativeIO_val, MonadIO_val)
