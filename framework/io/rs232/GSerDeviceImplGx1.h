// Second serial implementation (device type 3), over GSerComWin32.
#pragma once

#include "framework/base/string_new.h"
#include "framework/io/rs232/GSerComWin32.h"
#include "framework/io/rs232/GSerPortDevice.h"

namespace basalt::impl::simple::io::rs232 {

class GSerDeviceImplGx1 : public GSerPortDevice<GSerComWin32> {
public:
    static constexpr const char CLASS_NAME[] = "GSerDeviceImplGx1";

    explicit GSerDeviceImplGx1(const LoggerRef& logger);
    ~GSerDeviceImplGx1() override;

    const char* getClassName() const override;

    // A time-out records error 5, other failures error 4.
    int RecvByte(int t) override;

    // Logs a new code: a receive time-out at level 5, others at level 6.
    int handleError(int code, const char* text) override;

    // Device path of a port text: a text without "tty" names
    // "\\.\COM<text>"; one with it is the path.
    static basalt::base::string_new<char> devicePath(const char* port);

private:
    basalt::base::string_new<char> portPath(const char* port) const override { return devicePath(port); }
};

} // namespace basalt::impl::simple::io::rs232
