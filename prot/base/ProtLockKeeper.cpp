#include "prot/base/ProtLockKeeper.h"

#include "prot/base/AProtObj.h"
#include "prot/base/AState.h"

namespace prot::base {

ProtLockKeeper::ProtLockKeeper()
    : m_prot(AProtObj::PROT_MUTEX_NAME), m_state(AState::STATE_LOCK_NAME), m_stateFile(AState::FILE_LOCK_NAME) {}

} // namespace prot::base
