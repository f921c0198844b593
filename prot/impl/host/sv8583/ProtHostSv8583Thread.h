// The worker of one ISO 8583 relay: runs the link's relay and keeps any
// exception inside.
#pragma once

#include "prot/impl/host/svhyper/HostLinkThread.h"

namespace prot::impl::host::sv8583 {

class ProtHostSv8583;

class ProtHostSv8583Thread : public svhyper::HostLinkThread<ProtHostSv8583> {
public:
    static constexpr const char CLASS_NAME[] = "ProtHostSv8583Thread";
    const char* getClassName() const override { return CLASS_NAME; }

    using HostLinkThread::HostLinkThread;
};

} // namespace prot::impl::host::sv8583
