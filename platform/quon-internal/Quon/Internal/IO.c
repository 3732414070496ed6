/* Quon.Internal.IO: the monad records of IO, whose actions are functions
 * of the state token like those of Kyrn, and so share their methods. */
#include "quon/internal-io.h"
#include "TokenMonad.h"
#include "quon/internal-monad-records.h"
#include "Quon/Internal/IO.syms.h"

QI_TOKEN_MONAD_RECORDS(FunctorIO_val, ApplicativeIO_val, MonadIO_val)

/* catch2: the handler of a caught exception raised a second one; the
 * second goes on, the same object.  Nothing is kept of the first. */
#include "quon/base-internal.h"
#include "quon/rt/core.h"
RT_ENTRY(catch2_fn) {  /* first, second, token */
  rt_raise(R, a1);
}
