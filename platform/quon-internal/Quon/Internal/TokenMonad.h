/* The methods shared by the monad records of Kyrn (Kyrn.c) and IO (IO.c),
 * both functions of the state token; private to quon-internal. */
#ifndef QUON_INTERNAL_TOKEN_MONAD_H
#define QUON_INTERNAL_TOKEN_MONAD_H

#include "quon/internal-kyrn.h"
#include "quon/internal-monad-records.h"

/* The static records of a state-token monad built from them. */
extern rt_obj fmapKyrn_val, replaceKyrn_val, pureKyrn_val, apKyrn_val, liftA2Kyrn_val,
    thenKyrn_val, thenLeftKyrn_val, bindKyrn_val;
#define QI_TOKEN_MONAD_RECORDS(F, A, M)                                         \
  QI_MONAD_RECORDS(, F, A, M, QI_FN(fmapKyrn_val, 3), QI_FN(replaceKyrn_val, 3),   \
                   QI_FN(pureKyrn_val, 2), QI_FN(apKyrn_val, 3), QI_FN(liftA2Kyrn_val, 4), \
                   QI_FN(thenKyrn_val, 3), QI_FN(thenLeftKyrn_val, 3), QI_FN(bindKyrn_val, 3), \
                   QI_FN(thenKyrn_val, 3));

#endif
