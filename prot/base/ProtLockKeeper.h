// Keeps one handle of each named lock of the process that the protocol
// objects of a request take: the protocol mutex of every driver and host
// link and the state lock of the state object. A request makes and ends
// these objects, and with them their lock handles; while a keeper lives the
// names stay known in the process, so those handles never make and free
// their locks every request. The keeper lives as long as the runtime.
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
};

} // namespace prot::base
