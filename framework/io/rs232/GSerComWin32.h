// Serial port of the second serial implementation (device type 3).
#pragma once

#include "framework/io/rs232/GSerCom.h"

namespace basalt::impl::simple::io::rs232 {

class GSerComWin32 : public basalt::io::rs232::GSerCom {
public:
    explicit GSerComWin32(const LoggerRef& logger);
    // Runs Close.
    ~GSerComWin32() override;

    // 0 on success, -1 on failure (error -10; the handle is then invalid).
    int OpenSerialPort(const char* path) override;
    // Time-outs and line settings from the stored values: 0, or -1.
    int InitSerialPort() override;
    void Close() override;

    // A read ends at untilMs (monotonic milliseconds) at the latest; -1:
    // under the port's time-outs only.
    int RawRead(void* buf, int n, int64_t untilMs = -1);
    int RawWrite(const void* buf, int n);
    // n bytes one at a time, within t ms from the call; -1 with -13 when the
    // time-out passes, whatever came before.
    int Recv(char* out, int n, int t);
    int Send(const char* data, int n, int t);
};

} // namespace basalt::impl::simple::io::rs232
