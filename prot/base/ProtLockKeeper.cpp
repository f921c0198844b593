/*
 * Builds both mutexes from the name constants of AProtObj and AState, so the names cannot drift
 * apart.
 */
#include "prot/base/ProtLockKeeper.h"

#include "prot/base/AProtObj.h"
#include "prot/base/AState.h"

namespace prot::base {

ProtLockKeeper::ProtLockKeeper()
    : m_prot(AProtObj::PROT_MUTEX_NAME, basalt::base::GMutex::Scope::Process),
      m_state(AState::STATE_LOCK_NAME, basalt::base::GMutex::Scope::Process) {}

} // namespace prot::base
