// Second serial implementation (device type 3), over GSerComWin32.
#pragma once

#include "framework/base/string_new.h"
#include "framework/io/rs232/AGSerDevice.h"
#include "framework/io/rs232/GSerComWin32.h"

namespace basalt::impl::simple::io::rs232 {

class GSerDeviceImplGx1 : public basalt::io::rs232::AGSerDevice {
public:
    static constexpr const char CLASS_NAME[] = "GSerDeviceImplGx1";

    explicit GSerDeviceImplGx1(const LoggerRef& logger);
    ~GSerDeviceImplGx1() override;

    const char* getClassName() const override;

    // A text without "tty" names "\\.\COM<text>"; one with it is the path.
    bool Open(const char* port, int baudRate, int byteSize, char parity, int stopBits, int timeout) override;
    void Close() override;
    bool isOpened() override;
    int Send(const char* data, int length, int t) override;
    // A size of 0 or less delivers nothing and leaves the buffer alone.
    int Recv(char* out, int size, int t) override;
    int SendByte(int byte, int t) override;
    // A time-out records error 5, other failures error 4.
    int RecvByte(int t) override;
    void PutBackByte(int byte) override;

    int handleError(int code, const char* text);

    static basalt::base::string_new<char> devicePath(const char* port);
    const char* getPath() const { return m_sPath.c_str(); }
    GSerComWin32& getPort() { return m_cSerialComm; }

private:
    GSerComWin32 m_cSerialComm;
    basalt::base::string_new<char> m_sPath;
    int m_nLastLoggedError = 0;
    int m_nPutBack = -1;
};

} // namespace basalt::impl::simple::io::rs232
