/*
 * quon/brevon.h -- brevon's class records (package "brevon-2.3.1-aaec").
 *
 * C:MonadState (Control.Monad.State.Class): the Monad record of the
 * carrier, get, put, state.  Instances are built by the MonadState@<carrier>
 * functions from the records of their constraints, fresh on every call.
 */
#ifndef QUON_BREVON_H
#define QUON_BREVON_H

#include "quon/transformers.h"
#include "Control/Monad/State/Class.syms.h"

#ifdef __cplusplus
extern "C" {
#endif

enum bv_state_field { BV_STATE_MONAD, BV_STATE_GET, BV_STATE_PUT, BV_STATE_STATE, BV_STATE_FIELDS };
extern const rt_info MonadStateRecord_con;
/* Exports of Control.Monad.State.Class: descriptor, static value, code. */
#define BV_DECLARE(local) RT_ENTRY(local##_fn); extern const rt_info local##_info; extern rt_obj local##_val;
BV_DECLARE(MonadStateCon) BV_DECLARE(MonadStateSuper) BV_DECLARE(get) BV_DECLARE(put)
BV_DECLARE(state) BV_DECLARE(defaultGet) BV_DECLARE(defaultPut) BV_DECLARE(defaultState)
BV_DECLARE(modify) BV_DECLARE(modifyStrict) BV_DECLARE(gets) BV_DECLARE(MonadStateLazyStateT)
BV_DECLARE(MonadStateStrictStateT) BV_DECLARE(MonadStateLazyRWST)
BV_DECLARE(MonadStateStrictRWST) BV_DECLARE(MonadStateCPSRWST) BV_DECLARE(getStateT)
BV_DECLARE(putLazyStateT) BV_DECLARE(stateLazyStateT) BV_DECLARE(getStateT2)
BV_DECLARE(putStrictStateT) BV_DECLARE(stateStrictStateT) BV_DECLARE(getRWST)
BV_DECLARE(putRWST) BV_DECLARE(stateLazyRWST) BV_DECLARE(getRWST2) BV_DECLARE(putRWST2)
BV_DECLARE(stateStrictRWST) BV_DECLARE(getCPSRWST) BV_DECLARE(putCPSRWST)
BV_DECLARE(stateCPSRWST) BV_DECLARE(MonadStateContT) BV_DECLARE(superContT)
BV_DECLARE(getContT) BV_DECLARE(putContT) BV_DECLARE(stateContT) BV_DECLARE(MonadStateExceptT)
BV_DECLARE(superExceptT) BV_DECLARE(getExceptT) BV_DECLARE(putExceptT)
BV_DECLARE(stateExceptT) BV_DECLARE(MonadStateIdentityT) BV_DECLARE(superIdentityT)
BV_DECLARE(getIdentityT) BV_DECLARE(putIdentityT) BV_DECLARE(stateIdentityT)
BV_DECLARE(MonadStateMaybeT) BV_DECLARE(superMaybeT) BV_DECLARE(getMaybeT)
BV_DECLARE(putMaybeT) BV_DECLARE(stateMaybeT) BV_DECLARE(MonadStateReaderT)
BV_DECLARE(superReaderT) BV_DECLARE(getReaderT) BV_DECLARE(putReaderT)
BV_DECLARE(stateReaderT) BV_DECLARE(MonadStateSelectT) BV_DECLARE(superSelectT)
BV_DECLARE(getSelectT) BV_DECLARE(putSelectT) BV_DECLARE(stateSelectT)
BV_DECLARE(MonadStateLazyWriterT) BV_DECLARE(superLazyWriterT) BV_DECLARE(getLazyWriterT)
BV_DECLARE(putLazyWriterT) BV_DECLARE(stateLazyWriterT) BV_DECLARE(MonadStateStrictWriterT)
BV_DECLARE(superStrictWriterT) BV_DECLARE(getStrictWriterT) BV_DECLARE(putStrictWriterT)
BV_DECLARE(stateStrictWriterT) BV_DECLARE(MonadStateCPSWriterT) BV_DECLARE(superCPSWriterT)
BV_DECLARE(getCPSWriterT) BV_DECLARE(putCPSWriterT) BV_DECLARE(stateCPSWriterT)
BV_DECLARE(MonadStateAccumT) BV_DECLARE(superAccumT) BV_DECLARE(getAccumT)
BV_DECLARE(putAccumT) BV_DECLARE(stateAccumT)

#ifdef __cplusplus
}
#endif

#endif
