// Keeps one handle of each named lock that the protocol objects of a request
// take: the protocol mutex of every driver and host link and the two locks of
// the state object. A request makes and ends these objects, and with them
// their lock handles; while a keeper lives the names stay mapped in the
// process, so those handles neither create nor remove the system objects nor
// map and unmap them every request. The keeper lives as long as the runtime.
#pragma once

#include "framework/base/GMutex.h"

namespace prot::base {

class ProtLockKeeper {
public:
    ProtLockKeeper();
    ProtLockKeeper(const ProtLockKeeper&) = delete;
    ProtLockKeeper& operator=(const ProtLockKeeper&) = delete;

private:
    basalt::base::GMutex m_prot;
    basalt::base::GMutex m_state;
    basalt::base::GMutex m_stateFile;
};

} // namespace prot::base
