// The worker of one terminal-management relay: runs the link's relay and
// keeps any exception inside.
#pragma once

#include "framework/base/GThread.h"
#include "framework/logger/ALogger.h"

namespace prot::impl::host::tms {

class PrHostTms;

class PrHostTmsThread : public basalt::base::GThread {
public:
    static constexpr const char CLASS_NAME[] = "PrHostTmsThread";
    const char* getClassName() const override { return CLASS_NAME; }

    // The link is not owned; it outlives its worker.
    PrHostTmsThread(PrHostTms* link, const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    ~PrHostTmsThread() override;

    void run() override;

private:
    PrHostTms* m_pLink;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
};

} // namespace prot::impl::host::tms
