// First serial implementation (device type 2), over gxSerialComm.
#pragma once

#include "framework/base/string_new.h"
#include "framework/io/rs232/GSerPortDevice.h"
#include "framework/io/rs232/gxSerialComm.h"

namespace basalt::impl::simple::io::rs232 {

class GSerDeviceImplGx : public GSerPortDevice<gxSerialComm> {
public:
    static constexpr const char CLASS_NAME[] = "GSerDeviceImplGx";

    explicit GSerDeviceImplGx(const LoggerRef& logger);
    ~GSerDeviceImplGx() override;

    const char* getClassName() const override;

    int RecvByte(int t) override;

    // Logs a new code at level 6 (5 for a receive time-out of the port).
    int handleError(int code, const char* text) override;

    // Device path of a port text: a number names "\\.\COM<n>"; any other
    // text is the path itself.
    static basalt::base::string_new<char> devicePath(const char* port);

private:
    basalt::base::string_new<char> portPath(const char* port) const override { return devicePath(port); }
};

} // namespace basalt::impl::simple::io::rs232
