// The worker of one ISO 8583 relay: runs the link's relay and keeps any
// exception inside.
#pragma once

#include "framework/base/GThread.h"
#include "framework/logger/ALogger.h"

namespace prot::impl::host::sv8583 {

class ProtHostSv8583;

class ProtHostSv8583Thread : public basalt::base::GThread {
public:
    static constexpr const char CLASS_NAME[] = "ProtHostSv8583Thread";
    const char* getClassName() const override { return CLASS_NAME; }

    // The link is not owned; it outlives its worker.
    ProtHostSv8583Thread(ProtHostSv8583* link, const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    ~ProtHostSv8583Thread() override;

    void run() override;

private:
    ProtHostSv8583* m_pLink;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
};

} // namespace prot::impl::host::sv8583
