// The serial device of device types 2 and 3.
#pragma once

#include "framework/io/rs232/ADevRs232.h"

namespace basalt::impl::simple::io::rs232 {

class DevRs232Simple : public basalt::io::rs232::ADevRs232 {
public:
    static constexpr const char CLASS_NAME[] = "DevRs232Simple";

    // implFlag false: GSerDeviceImplGx (type 2); true: GSerDeviceImplGx1 (type 3).
    DevRs232Simple(const LoggerRef& logger, bool implFlag);
    // Close, then the implementation is released.
    ~DevRs232Simple() override;

    const char* getClassName() const override;
    bool initInstance() override;

    bool getImplFlag() const { return m_bImplFlag; }

private:
    bool m_bImplFlag;
};

} // namespace basalt::impl::simple::io::rs232
