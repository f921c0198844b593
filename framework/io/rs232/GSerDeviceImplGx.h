// First serial implementation (device type 2), over gxSerialComm.
#pragma once

#include "framework/base/string_new.h"
#include "framework/io/rs232/AGSerDevice.h"
#include "framework/io/rs232/gxSerialComm.h"

namespace basalt::impl::simple::io::rs232 {

class GSerDeviceImplGx : public basalt::io::rs232::AGSerDevice {
public:
    static constexpr const char CLASS_NAME[] = "GSerDeviceImplGx";

    explicit GSerDeviceImplGx(const LoggerRef& logger);
    ~GSerDeviceImplGx() override;

    const char* getClassName() const override;

    // A number names "\\.\COM<n>"; any other text is the path itself.
    bool Open(const char* port, int baudRate, int byteSize, char parity, int stopBits, int timeout) override;
    void Close() override;
    bool isOpened() override;
    int Send(const char* data, int length, int t) override;
    // A size of 0 or less delivers nothing and leaves the buffer alone.
    int Recv(char* out, int size, int t) override;
    int SendByte(int byte, int t) override;
    int RecvByte(int t) override;
    void PutBackByte(int byte) override;

    // Stores code and text with the port's code and text as extended error.
    int handleError(int code, const char* text);

    // Device path of a port text.
    static basalt::base::string_new<char> devicePath(const char* port);
    const char* getPath() const { return m_sPath.c_str(); }
    gxSerialComm& getPort() { return m_cSerialComm; }

private:
    basalt::base::string_new<char> m_sPath;
    gxSerialComm m_cSerialComm;
    int m_nLastLoggedError = 0;
    int m_nPutBack = -1;
};

} // namespace basalt::impl::simple::io::rs232
