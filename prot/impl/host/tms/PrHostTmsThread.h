// The worker of one terminal-management relay: runs the link's relay and
// keeps any exception inside.
#pragma once

#include "prot/impl/host/svhyper/HostLinkThread.h"

namespace prot::impl::host::tms {

class PrHostTms;

class PrHostTmsThread : public svhyper::HostLinkThread<PrHostTms> {
public:
    static constexpr const char CLASS_NAME[] = "PrHostTmsThread";
    const char* getClassName() const override { return CLASS_NAME; }

    using HostLinkThread::HostLinkThread;
};

} // namespace prot::impl::host::tms
